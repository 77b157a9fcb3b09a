#include "command/DeviceParameterMap.h"

namespace orvf {

const char* const DeviceParameterMap::kChannelNumber = "ChannelNumber";
const char* const DeviceParameterMap::kAddress = "485Address";
const char* const DeviceParameterMap::kModbusAddress = "ModbusAddress";
const char* const DeviceParameterMap::kManufacture = "Manufacture";
const char* const DeviceParameterMap::kModelName = "ModelName";
const char* const DeviceParameterMap::kModelVersion = "ModelVersion";

DeviceParameterMap::Map DeviceParameterMap::Build(const std::map<std::string, std::string>& parameters,
                                                  bool keep_empty) {
    const char* const keys[] = {kChannelNumber, kAddress, kModbusAddress, kManufacture, kModelName, kModelVersion};
    Map map;
    for (int i = 0; i < 6; ++i) {
        const auto found = parameters.find(std::to_string(i + 1));
        if (found == parameters.end() || (!keep_empty && found->second.empty())) continue;
        map[keys[i]] = found->second;
    }
    return map;
}

}  // namespace orvf
