#include "echonet/EchonetDeviceError.h"

#include "devicedef/Variableinformation.h"
#include "foundation/TimeStamp.h"
#include "rs485/ErrorInformation.h"

namespace orvf {

EchonetDeviceError::EchonetDeviceError() = default;

EchonetDeviceError::~EchonetDeviceError() = default;

void EchonetDeviceError::SetErr(EchonetDeviceController&, const std::shared_ptr<Variableinformation>&) {}

void EchonetDeviceError::ClearErr(EchonetDeviceController&, const std::shared_ptr<Variableinformation>&) {}

void EchonetDeviceError::RecoverAbsentErrors(EchonetDeviceController&, const std::shared_ptr<ErrorList>&) {}

bool EchonetDeviceError::OnAccessFailure(EchonetDeviceController&) { return false; }

bool EchonetDeviceError::OnAccessSuccess(EchonetDeviceController&) { return false; }

std::vector<std::string> EchonetDeviceError::GetErrorKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : error_entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace orvf
