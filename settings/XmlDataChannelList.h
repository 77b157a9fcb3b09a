#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/XmlDataChannel.h"

namespace orvf {

class XmlNode;

// The communication channels of the logger (element "channelList"), in
// document order.
class XmlDataChannelList {
public:
    using Channels = std::vector<std::shared_ptr<const XmlDataChannel>>;

    virtual ~XmlDataChannelList();

    // Empty for a null node or one not named "channelList".
    static std::unique_ptr<XmlDataChannelList> Parse(const XmlNode* node);

    const Channels& GetChannels() const { return channels_; }
    // Attribute "maxDeviceId", 0 when absent.
    std::int32_t GetMaxDeviceId() const { return max_device_id_; }

    // True when at least one channel has at least one address.
    bool HasAnyAddress() const;
    // Union of the device definition file names of all channels.
    std::set<std::string> GetDeviceSettingFileNames() const;

private:
    XmlDataChannelList();

    Channels channels_;
    std::int32_t max_device_id_ = 0;
};

}  // namespace orvf
