/*
 * Builds a map that holds each requested key whether or not the request has the parameter, so that
 * HasEmptyValue finds a missing parameter and an empty one with the same test.
 */
#include "command/EchonetParameterMap.h"

#include <algorithm>

#include "command/NumberedParameters.h"

namespace orvf {

const char* const EchonetParameterMap::kClassCode = "ClassCode";
const char* const EchonetParameterMap::kMakerCode = "MakerCode";
const char* const EchonetParameterMap::kSerial = "Serial";
const char* const EchonetParameterMap::kEpc = "EPC";
const char* const EchonetParameterMap::kWriteData = "WriteData";

EchonetParameterMap::Map EchonetParameterMap::Build(const std::map<std::string, std::string>& parameters,
                                                    int key_count) {
    const char* const keys[kWriteKeys] = {kClassCode, kMakerCode, kSerial, kEpc, kWriteData};
    // Held between 0 and 5 so that the array is not read past its end: 7 becomes 5 and -1 becomes
    // 0.
    const std::size_t count = static_cast<std::size_t>(std::max(0, std::min(key_count, kWriteKeys)));
    return NumberedParameters::ToKeys(parameters, keys, count, {true, true});
}

bool EchonetParameterMap::HasEmptyValue(const Map& map) {
    for (const auto& entry : map) {
        if (entry.second.empty()) return true;
    }
    return false;
}

}  // namespace orvf
