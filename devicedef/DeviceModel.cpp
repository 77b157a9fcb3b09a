/*
 * Keeps one model text and its version as given at construction and hands both out by const
 * reference.
 */
#include "devicedef/DeviceModel.h"

namespace orvf {

DeviceModel::DeviceModel(const std::string& model, const std::string& version) : model_(model), version_(version) {}

DeviceModel::~DeviceModel() = default;

const std::string& DeviceModel::GetModel() const { return model_; }

const std::string& DeviceModel::GetVersion() const { return version_; }

}  // namespace orvf
