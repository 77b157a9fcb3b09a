#include "echonet/EchonetLoggingInfoDevice.h"

namespace orvf {

std::shared_ptr<EchonetLoggingInfoDevice> EchonetLoggingInfoDevice::CreateFromXmlDatAddr(
    const std::shared_ptr<const XmlDataChannel>&, const std::shared_ptr<const XmlDataChannelAddress>&) {
    return nullptr;
}

std::shared_ptr<EchonetLoggingInfoDevice> EchonetLoggingInfoDevice::CreateForVirtualPcs(
    const std::shared_ptr<const XmlDataChannelAddress>&) {
    return nullptr;
}

}  // namespace orvf
