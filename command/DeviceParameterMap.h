#pragma once

#include <map>
#include <string>

namespace orvf {

// The device a probe or a serial read names: parameters "1" to "6" of the
// request under the keys the logging manager reads.
class DeviceParameterMap {
public:
    using Map = std::map<std::string, std::string>;

    static const char* const kChannelNumber;
    static const char* const kAddress;
    static const char* const kModbusAddress;
    static const char* const kManufacture;
    static const char* const kModelName;
    static const char* const kModelVersion;

    DeviceParameterMap() = delete;

    // Every parameter present, or (keep_empty false) only those with text.
    static Map Build(const std::map<std::string, std::string>& parameters, bool keep_empty);
};

}  // namespace orvf
