#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvf {

// Sets the process time zone for one scope and puts the previous one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const std::string& zone) {
        if (const char* current = std::getenv("TZ")) previous_ = current;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace orvf
