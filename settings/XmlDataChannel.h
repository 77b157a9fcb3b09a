#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "settings/XmlDataChannelAddress.h"

namespace orvf {

class XmlNode;

// One communication channel of the logger and the addresses polled on it
// (element "channel"). Channel 4 holds the ECHONET Lite devices; it is read
// like any other.
class XmlDataChannel {
public:
    using AddressList = XmlDataChannelAddress::AddressList;

    virtual ~XmlDataChannel();

    // Empty for a null node or one not named "channel".
    static std::unique_ptr<XmlDataChannel> Parse(const XmlNode* node);

    std::int32_t GetNo() const { return no_; }
    std::int32_t GetBaudRate() const { return baud_rate_; }
    // Seconds.
    std::int32_t GetReceptionInterval() const { return reception_interval_; }
    const std::string& GetIpAddressSubnetAddress() const { return ip_address_subnet_address_; }
    const AddressList& GetAddressList() const { return address_list_; }

    bool HasAddress() const { return !address_list_.empty(); }
    // deviceSettingFile + ".xml" of every address that names one.
    std::set<std::string> GetDeviceSettingFileNames() const;

private:
    XmlDataChannel();

    std::int32_t no_ = 0;
    std::int32_t baud_rate_ = 0;
    std::int32_t reception_interval_ = 0;
    std::string ip_address_subnet_address_;
    AddressList address_list_;
};

}  // namespace orvf
