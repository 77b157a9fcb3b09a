#include "command/SendDevicePurchaseMeterSettingCommand.h"

#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DateTime.h>

#include <cctype>

#include "command/CommandLifecycleLock.h"
#include "command/DeviceCommandFrame.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/CheckSum.h"
#include "foundation/Constants.h"
#include "foundation/HexUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TextCleaner.h"
#include "foundation/TimeStamp.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SndDevPurMetSettingCmd";
const char kSelector[] = "7";

// Written in this order by the full variant.
const std::vector<std::pair<std::string, std::string>>& FixedSettings() {
    static const std::vector<std::pair<std::string, std::string>> settings = {
        {"F013", "00000000"}, {"F021", "000005DC"}, {"F022", "00000000"}, {"F027", "00000000"}, {"F028", "00000000"},
        {"F029", "00000000"}, {"F041", "00000002"}, {"F043", "00000001"}, {"F044", "00000001"}};
    return settings;
}

// The registers whose values the settings file keeps.
const std::map<std::string, std::string>& RecordedSettings() {
    static const std::map<std::string, std::string> settings = {
        {"F000", kXmlPurchaseMeterControlApplicableCircuit},   {"F010", kXmlPurchaseMeterControlCtType},
        {"F002", kXmlPurchaseMeterControlRatedPrimaryCurrent}, {"F001", kXmlPurchaseMeterControlPrimaryVoltage},
        {"F081", kXmlPurchaseMeterControlSecondaryVoltage},    {"F027", kXmlPurchaseMeterControlAlarmLowerLimit},
    };
    return settings;
}

bool IsHexDigits(const std::string& text, std::size_t count) {
    if (text.size() != count) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

struct Meter {
    std::int32_t channel = -1;
    std::int32_t address = -1;
    std::int32_t modbus_address = -1;
    std::int32_t device_id = 0;
    std::string name;
};

// The devices the channel controllers would poll, in the settings' order.
std::vector<Meter> ConfiguredDevices(const XmlDataChannelList& channels) {
    std::vector<Meter> devices;
    for (const auto& entry : channels.GetChannels()) {
        if (!entry) continue;
        const std::unique_ptr<LoggingInfoChannel> channel = LoggingInfoChannel::Create(*entry);
        if (!channel) continue;
        for (const auto& device : channel->GetDevices()) {
            if (!device) continue;
            devices.push_back(Meter{entry->GetNo(), device->GetAddress(), device->GetModbusAddress(),
                                    device->GetDeviceNumber(), device->GetDeviceName()});
        }
    }
    return devices;
}

}  // namespace

SendDevicePurchaseMeterSettingCommand::SendDevicePurchaseMeterSettingCommand(const std::string& id,
                                                                             const std::string& command_name,
                                                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SendDevicePurchaseMeterSettingCommand::~SendDevicePurchaseMeterSettingCommand() = default;

std::vector<SendDevicePurchaseMeterSettingCommand::Child> SendDevicePurchaseMeterSettingCommand::Children() const {
    std::vector<Child> children;
    if (request_data_ == nullptr) return children;
    for (Poco::XML::Node* node = request_data_->firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
        auto* element = static_cast<Poco::XML::Element*>(node);
        Child child;
        child.x = TextCleaner::Clean(element->getAttribute("x"));
        child.address = TextCleaner::Clean(element->getAttribute("address"));
        child.text = TextCleaner::Clean(element->innerText());
        LoggerLog::Debug(kTag, StringUtil::Format("Rq Cmd p:%s, addr:%s dat:%s", child.x.c_str(), child.address.c_str(),
                                                  child.text.c_str()));
        children.push_back(child);
    }
    return children;
}

bool SendDevicePurchaseMeterSettingCommand::CreateSetCommand(Block& block, std::int32_t size, const std::string& text) {
    LoggerLog::Debug(kTag, StringUtil::Format("create cmd  dat:%s, size:%d", text.c_str(), size));
    std::vector<std::uint8_t> frame;
    if (size < 4 || !DeviceCommandFrame::HexToBytes(text, frame) ||
        static_cast<std::int32_t>(frame.size()) != size - 4) {
        LoggerLog::Error(kTag, std::string("CreateSetCommand") + " Dat conv fail.");
        return false;
    }
    block.assign(static_cast<std::size_t>(size), 0);
    std::copy(frame.begin(), frame.end(), block.begin() + 2);
    AppendErrorCheck(block, size);
    block[0] = static_cast<std::uint8_t>((size - 2) & 0xFF);
    block[1] = static_cast<std::uint8_t>(((size - 2) >> 8) & 0xFF);
    return true;
}

void SendDevicePurchaseMeterSettingCommand::AppendErrorCheck(Block& block, std::int32_t size) {
    if (size < 4 || block.size() < static_cast<std::size_t>(size)) {
        LoggerLog::Error(kTag, StringUtil::Format("%s return dat null", "AppendErrorCheck"));
        return;
    }
    const std::uint16_t crc = CheckSum::Crc16ModbusValue(block.data() + 2, static_cast<std::uint32_t>(size - 4));
    block[static_cast<std::size_t>(size - 2)] = static_cast<std::uint8_t>(crc & 0xFF);
    block[static_cast<std::size_t>(size - 1)] = static_cast<std::uint8_t>(crc >> 8);
}

std::shared_ptr<SendReplyCommand> SendDevicePurchaseMeterSettingCommand::FailReply() const {
    LoggerLog::Debug(kTag, "Create fail reply");
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(false, id_, nullptr, nullptr));
}

std::shared_ptr<SendReplyCommand> SendDevicePurchaseMeterSettingCommand::SuccessReply() const {
    auto reply = std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(true, id_, nullptr, nullptr));
    LoggerLog::Debug(kTag, "Create success reply");
    return reply;
}

std::shared_ptr<SendReplyCommand> SendDevicePurchaseMeterSettingCommand::Execute() {
    const std::string execute = "Execute";
    const bool full = command_name_ == kCommandSendDevicePurchaseMeterSettingCommand;
    const std::vector<Child> children = Children();

    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const std::shared_ptr<const XmlDataGeneral> general = settings->GetGeneral();
    if (!general) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml general not exist");
        return FailReply();
    }
    const auto self_consumption = general->GetSelfConsumptionControl();
    std::vector<std::string> meter_ids;
    if (self_consumption) {
        // Unused slots of the list are empty.
        for (const auto& id : self_consumption->GetPurchaseMeterIds()) {
            if (!id.empty()) meter_ids.push_back(id);
        }
    }
    if (meter_ids.empty()) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml SCCtl not exist");
        return FailReply();
    }
    const std::shared_ptr<const XmlDataChannelList> channels = settings->GetChannelList();
    if (!channels) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml Ch List not exist");
        return FailReply();
    }
    const std::vector<Meter> devices = ConfiguredDevices(*channels);

    std::int32_t meter_id = 0;
    if (full) {
        for (const Child& child : children) {
            if (child.x != kSelector) continue;
            for (const Meter& device : devices) {
                if (device.name == child.text) {
                    meter_id = device.device_id;
                    break;
                }
            }
            if (meter_id != 0) break;
        }
    } else {
        meter_id = StringUtil::ToInt(meter_ids.front());
        for (const Child& child : children) {
            if (child.x != kSelector) continue;
            const std::int32_t k = StringUtil::ToInt(child.text);
            if (k >= 1 && k <= static_cast<std::int32_t>(meter_ids.size())) {
                meter_id = StringUtil::ToInt(meter_ids[static_cast<std::size_t>(k - 1)]);
            }
        }
    }
    LoggerLog::Debug(kTag, StringUtil::Format("%s met_id:%d", execute.c_str(), meter_id));
    Meter meter;
    if (meter_id != 0) {
        for (const Meter& device : devices) {
            if (device.device_id == meter_id) {
                meter = device;
                break;
            }
        }
    }
    if (meter_id == 0 || meter.channel == -1 || meter.address == -1 || meter.modbus_address == -1) {
        LoggerLog::Error(kTag, execute + " Snd Dev Setting cmd Dev Ch Not Exist");
        return FailReply();
    }

    const std::string aa = StringUtil::Format("%02x", meter.modbus_address & 0xFF);
    LoggerLifecycleControl::DataBlocks blocks;
    std::vector<std::int32_t> sizes;
    // Frames are built completely before anything is sent.
    const auto add = [&](const std::string& text) {
        const std::int32_t size = HexUtil::GetByteLength(text) + 4;
        Block block;
        if (!CreateSetCommand(block, size, text)) return false;
        blocks.push_back(std::move(block));
        sizes.push_back(size);
        return true;
    };
    if (!add(StringUtil::Format("%s0600000700", aa.c_str()))) {
        LoggerLog::Error(kTag, execute + " Start Dat conv fail.");
        return FailReply();
    }
    if (full) {
        for (const auto& setting : FixedSettings()) {
            if (!add(StringUtil::Format("%s10%s000204%s", aa.c_str(), setting.first.c_str(), setting.second.c_str()))) {
                LoggerLog::Error(kTag, execute + " Set Dat conv fail.");
                return FailReply();
            }
        }
        const Poco::DateTime now(TimeStamp::Now()->GetTimestamp());
        const std::string date = StringUtil::Format("00%02x%02x%02x", now.year() % 100, now.month(), now.day());
        const std::string time = StringUtil::Format("0000%02x%02x", now.hour(), now.minute());
        if (!add(StringUtil::Format("%s10FF00000408%s%s", aa.c_str(), date.c_str(), time.c_str()))) {
            LoggerLog::Error(kTag, execute + " Start Dat conv fail.");
            return FailReply();
        }
    }
    std::map<std::string, std::string> recorded;
    for (const Child& child : children) {
        if (child.x.empty() || child.address.empty() || child.text.empty()) continue;
        // Any other shape would not match the frame's two-register header:
        // the meter would take bytes of the next field as data.
        if (!IsHexDigits(child.address, 4) || !IsHexDigits(child.text, 8)) {
            LoggerLog::Error(kTag, execute + " Start Dat conv fail.");
            return CreateErrorReply(kStatusCode400,
                                    "Parameter error. [" + child.x + "] [" + child.address + "] [" + child.text + "]");
        }
        if (!add(StringUtil::Format("%s10%s000204%s", aa.c_str(), child.address.c_str(), child.text.c_str()))) {
            LoggerLog::Error(kTag, execute + " Start Dat conv fail.");
            return FailReply();
        }
        const auto name = RecordedSettings().find(child.address);
        if (name != RecordedSettings().end()) recorded[name->second] = child.text;
    }
    if (!add(StringUtil::Format("%s0600000400", aa.c_str()))) {
        LoggerLog::Error(kTag, execute + " End Dat conv fail.");
        return FailReply();
    }

    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) {
        LoggerLog::Error(kTag, execute + " Another command is running.");
        return FailReply();
    }
    const auto control = LoggerLifecycleControl::Get();
    const int ok = control ? control->SendDeviceSettingCommand(meter.channel, meter.address, blocks, sizes) : 0;
    LoggerLog::Debug(kTag, StringUtil::Format("%s", "ReleaseSendData"));
    blocks.clear();
    sizes.clear();
    if (ok != 1) {
        LoggerLog::Error(kTag, execute + "Snd Dev Setting cmd fail.");
        return FailReply();
    }
    LoggerLog::Debug(kTag, "Ud SystemSetting.xml <deviceList/pulseElectricityMeterList/pulseElectricityMeter>");
    if (full) recorded[kXmlPurchaseMeterControlAlarmLowerLimit] = "00000000";
    settings->SetPurchaseMeterControl(meter.name, recorded);
    return SuccessReply();
}

}  // namespace orvf
