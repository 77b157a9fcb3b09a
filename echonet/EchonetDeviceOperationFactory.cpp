#include "echonet/EchonetDeviceOperationFactory.h"

#include "foundation/XmlNode.h"

namespace orvf {

std::shared_ptr<XmlNode> EchonetDeviceOperationFactory::LoadDeviceXmlFile(const std::string&) { return nullptr; }

std::shared_ptr<XmlNode> EchonetDeviceOperationFactory::LoadDeviceXml(const std::string&) { return nullptr; }

std::shared_ptr<EchonetDeviceOperationFactory::EchonetDevice> EchonetDeviceOperationFactory::CreateENDev(
    const std::shared_ptr<XmlNode>&, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>&) {
    return nullptr;
}

bool EchonetDeviceOperationFactory::WriteDeviceXml(const XmlNode&, Poco::XML::Element*) { return false; }

std::int32_t EchonetDeviceOperationFactory::GetTargetScaleFactor(std::int32_t, const XmlNode&,
                                                                 const std::shared_ptr<EchonetLite::EchonetDeviceInfo>&) {
    return 0;
}

}  // namespace orvf
