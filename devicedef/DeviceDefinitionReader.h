#pragma once

#include <memory>
#include <string>

namespace orvf {

class DeviceOperation;
class XmlNode;

// Turns the element tree of a device definition file into a DeviceOperation.
// Elements are recognised by their qualified names ("lggrdev:Device"), so a
// file that binds the namespace to another prefix is not recognised;
// elements a reader does not know are skipped at every level.
//
// Every call builds a new definition with objects of its own; the factory
// calls it once per file and shares the result among the devices of that
// model, so nothing built here changes after the call.
class DeviceDefinitionReader {
public:
    DeviceDefinitionReader() = delete;

    // The first lggrdev:Device of a lggrdev:Devices root (later ones are
    // ignored); null for another root or without a device.
    static std::shared_ptr<DeviceOperation> ReadDevices(const std::string& device_key, const XmlNode& root);
    // One lggrdev:Device; null without lggrdev:DeviceInfo (with a warning).
    // Within each table a later element with the same id replaces an earlier
    // one; ids are keyed by their decimal text, so "03" is found as 3. The
    // error-code lists are attached to the variables that name them.
    static std::shared_ptr<DeviceOperation> ReadDevice(const std::string& device_key, const XmlNode& device);
};

}  // namespace orvf
