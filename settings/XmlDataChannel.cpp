/*
 * Reads one "channel" element into its number, line settings and device addresses, and derives the
 * device definition file names from those addresses. Parse leaves the checking of an address to
 * XmlDataChannelAddress::Parse and keeps what that accepts, so a refused address does not cost the
 * channel.
 */
#include "settings/XmlDataChannel.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kDeviceSettingFileSuffix = ".xml";

void TakeInt(const std::string& text, std::int32_t& member) {
    // Empty text leaves the member as it was, which is 0 unless an earlier element of the same
    // name set it.
    if (!text.empty()) member = StringUtil::ToInt(text);
}

}  // namespace

XmlDataChannel::XmlDataChannel() = default;

XmlDataChannel::~XmlDataChannel() = default;

std::unique_ptr<XmlDataChannel> XmlDataChannel::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlChannel) return nullptr;
    std::unique_ptr<XmlDataChannel> channel(new XmlDataChannel());
    TakeInt(node->GetAttribute(kXmlChannelNo), channel->no_);
    if (!node->children_) return channel;
    for (const auto& child : *node->children_) {
        const std::string& name = child->name_;
        if (name == kXmlChannelBaudRate) {
            TakeInt(child->value_, channel->baud_rate_);
        } else if (name == kXmlChannelReceptionInterval) {
            TakeInt(child->value_, channel->reception_interval_);
        } else if (name == kXmlChannelIpAddressSubnetAddress) {
            channel->ip_address_subnet_address_ = child->value_;
        } else if (name == kXmlChannelAddressList) {
            // Ends the handling of this element only; later siblings are still read.
            if (!child->children_) continue;
            for (const auto& item : *child->children_) {
                auto address = XmlDataChannelAddress::Parse(item.get());
                // Null stands for a refused address. Dropping it here keeps address_list_ free of
                // null, which GetDeviceSettingFileNames relies on when it dereferences the
                // entries.
                if (address) channel->address_list_.push_back(std::move(address));
            }
        }
    }
    return channel;
}

std::set<std::string> XmlDataChannel::GetDeviceSettingFileNames() const {
    std::set<std::string> names;
    for (const auto& address : address_list_) {
        if (!address->GetDeviceSettingFile().empty()) {
            // Two addresses that both name "abc" yield a single "abc.xml", because the set merges
            // them.
            names.insert(address->GetDeviceSettingFile() + kDeviceSettingFileSuffix);
        }
    }
    return names;
}

}  // namespace orvf
