#pragma once

#include <set>
#include <string>

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

// What the device definition file commands share: the files the settings in
// force use, and the writing of a definition a request carries.
class DeviceDefinitionFiles {
public:
    enum class WriteResult { kNoDefinition, kRefused, kWritten };

    DeviceDefinitionFiles() = delete;

    // The file names (".xml" included) the addresses of the settings in
    // force name; empty without a channel list.
    static std::set<std::string> InUse();
    // Writes the lggrdev:Devices element directly inside requestData, or,
    // when there is none and echonet_too is set, its
    // lggrdev:EchonetLiteDevices element. The file takes the old one's
    // place only when it reads back as a definition.
    static WriteResult Write(Poco::XML::Element* request_data, bool echonet_too);
    // Logging stops and starts again, so the channel controllers load the
    // definitions afresh.
    static void RestartLogging(const char* tag);
};

}  // namespace orvf
