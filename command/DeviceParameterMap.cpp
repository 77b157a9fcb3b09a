/*
 * Gives numbered request parameters their named keys; NumberedParameters::ToKeys does the work,
 * and this class supplies the keys and their order.
 */
#include "command/DeviceParameterMap.h"

#include "command/NumberedParameters.h"

namespace orvf {

const char* const DeviceParameterMap::kChannelNumber = "ChannelNumber";
const char* const DeviceParameterMap::kAddress = "485Address";
const char* const DeviceParameterMap::kModbusAddress = "ModbusAddress";
const char* const DeviceParameterMap::kManufacture = "Manufacture";
const char* const DeviceParameterMap::kModelName = "ModelName";
const char* const DeviceParameterMap::kModelVersion = "ModelVersion";

DeviceParameterMap::Map DeviceParameterMap::Build(const std::map<std::string, std::string>& parameters,
                                                  bool keep_empty) {
    // Position is the rule: the first key takes parameter "1" and the last takes "6", so
    // reordering this array would put values under the wrong keys.
    const char* const keys[] = {kChannelNumber, kAddress, kModbusAddress, kManufacture, kModelName, kModelVersion};
    return NumberedParameters::ToKeys(parameters, keys, sizeof(keys) / sizeof(keys[0]), {false, keep_empty});
}

}  // namespace orvf
