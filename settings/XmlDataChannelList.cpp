/*
 * Reads the "channelList" element into its channels and answers questions that span them, such as
 * whether an address exists and which device definition files are named. Parse hands each child to
 * XmlDataChannel::Parse, and the queries combine what the single channels report.
 */
#include "settings/XmlDataChannelList.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kXmlChannelListMaxDeviceId = "maxDeviceId";

}  // namespace

XmlDataChannelList::XmlDataChannelList() = default;

XmlDataChannelList::~XmlDataChannelList() = default;

std::unique_ptr<XmlDataChannelList> XmlDataChannelList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlChannelList) return nullptr;
    std::unique_ptr<XmlDataChannelList> list(new XmlDataChannelList());
    if (node->children_) {
        // The channel parser refuses children of another name.
        for (const auto& child : *node->children_) {
            auto channel = XmlDataChannel::Parse(child.get());
            // Null children results are dropped, so the loops below can dereference the channels
            // without a check.
            if (channel) list->channels_.push_back(std::move(channel));
        }
    }
    const std::string max_device_id = node->GetAttribute(kXmlChannelListMaxDeviceId);
    // Taken as given and not compared with the ids of the addresses read above.
    if (!max_device_id.empty()) list->max_device_id_ = StringUtil::ToInt(max_device_id);
    return list;
}

bool XmlDataChannelList::HasAnyAddress() const {
    for (const auto& channel : channels_) {
        if (channel->HasAddress()) return true;
    }
    return false;
}

std::set<std::string> XmlDataChannelList::GetDeviceSettingFileNames() const {
    std::set<std::string> names;
    for (const auto& channel : channels_) {
        // Kept in a variable because the getter returns a new set per call, and begin and end must
        // belong to the same one. A file named on two channels appears once in the union.
        std::set<std::string> channel_names = channel->GetDeviceSettingFileNames();
        names.insert(channel_names.begin(), channel_names.end());
    }
    return names;
}

}  // namespace orvf
