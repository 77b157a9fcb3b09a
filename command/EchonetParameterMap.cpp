#include "command/EchonetParameterMap.h"

namespace orvf {

const char* const EchonetParameterMap::kClassCode = "ClassCode";
const char* const EchonetParameterMap::kMakerCode = "MakerCode";
const char* const EchonetParameterMap::kSerial = "Serial";
const char* const EchonetParameterMap::kEpc = "EPC";
const char* const EchonetParameterMap::kWriteData = "WriteData";

EchonetParameterMap::Map EchonetParameterMap::Build(const std::map<std::string, std::string>& parameters,
                                                    int key_count) {
    const char* const keys[kWriteKeys] = {kClassCode, kMakerCode, kSerial, kEpc, kWriteData};
    Map map;
    for (int i = 0; i < key_count && i < kWriteKeys; ++i) {
        const auto found = parameters.find(std::to_string(i + 1));
        map[keys[i]] = found == parameters.end() ? std::string() : found->second;
    }
    return map;
}

bool EchonetParameterMap::HasEmptyValue(const Map& map) {
    for (const auto& entry : map) {
        if (entry.second.empty()) return true;
    }
    return false;
}

}  // namespace orvf
