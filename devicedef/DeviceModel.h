#pragma once

#include <string>

namespace orvf {

// One lggrdev:Model of a definition: the model text and its "Version".
class DeviceModel {
public:
    DeviceModel(const std::string& model, const std::string& version);
    virtual ~DeviceModel();

    const std::string& GetModel() const;
    const std::string& GetVersion() const;

private:
    std::string model_;
    std::string version_;
};

}  // namespace orvf
