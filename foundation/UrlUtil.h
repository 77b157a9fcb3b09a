#pragma once

#include <string>

namespace orvf {

// The one rule for a cloud server address taken from outside (a settings
// file, a command, a received file) before anything is sent to it.
class UrlUtil {
public:
    UrlUtil() = delete;

    // True for an http or https URL (scheme in any case) with a host, made of
    // printable ASCII only: no space, control character or byte above 0x7E,
    // which a request line or a log line would carry along.
    static bool IsValidServerUrl(const std::string& url);
};

}  // namespace orvf
