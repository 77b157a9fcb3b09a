/*
 * Builds a series of Modbus write frames for one meter and sends them as a batch through running
 * logging. Execute goes through FindMeter, BuildFrames and SendFrames, and a failure in one ends
 * the command. Nothing is sent until all frames are built, and the settings learn the new values
 * only after the send succeeded. Two variants share this path: the full one picks the meter by
 * name and adds fixed values and the clock, the single one picks it by list position.
 */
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
    // Each value is eight hexadecimal digits, the two registers WriteTwoRegisters expects: "F021"
    // gets 000005DC, which is 1500.
    static const std::vector<std::pair<std::string, std::string>> settings = {
        {"F013", "00000000"}, {"F021", "000005DC"}, {"F022", "00000000"}, {"F027", "00000000"}, {"F028", "00000000"},
        {"F029", "00000000"}, {"F041", "00000002"}, {"F043", "00000001"}, {"F044", "00000001"}};
    return settings;
}

// The registers whose values the settings file keeps.
const std::map<std::string, std::string>& RecordedSettings() {
    // Keyed by register address. A register not listed here can still be written, but its value is
    // not recorded.
    static const std::map<std::string, std::string> settings = {
        {"F000", kXmlPurchaseMeterControlApplicableCircuit},   {"F010", kXmlPurchaseMeterControlCtType},
        {"F002", kXmlPurchaseMeterControlRatedPrimaryCurrent}, {"F001", kXmlPurchaseMeterControlPrimaryVoltage},
        {"F081", kXmlPurchaseMeterControlSecondaryVoltage},    {"F027", kXmlPurchaseMeterControlAlarmLowerLimit},
    };
    return settings;
}

// The count is exact: 4 digits for a register address, 8 for the contents of two registers.
bool IsHexDigits(const std::string& text, std::size_t count) {
    if (text.size() != count) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

const char kExecute[] = "Execute";

// The devices the channel controllers would poll, in the settings' order.
template <class Meter>
std::vector<Meter> ConfiguredDevices(const XmlDataChannelList& channels) {
    std::vector<Meter> devices;
    for (const auto& entry : channels.GetChannels()) {
        if (!entry) continue;
        // Created only to read its device list and destroyed at the end of the pass. An entry for
        // which Create gives nothing adds no devices.
        const std::unique_ptr<LoggingInfoChannel> channel = LoggingInfoChannel::Create(*entry);
        if (!channel) continue;
        for (const auto& device : channel->GetDevices()) {
            if (!device) continue;
            // Plain values are taken because channel does not outlive this pass. Their order must
            // match that of Meter.
            devices.push_back(Meter{entry->GetNo(), device->GetAddress(), device->GetModbusAddress(),
                                    device->GetDeviceNumber(), device->GetDeviceName()});
        }
    }
    return devices;
}

// Frame texts: "aa" is the meter's Modbus address.
std::string WriteTwoRegisters(const std::string& aa, const std::string& address, const std::string& value) {
    // Function 0x10, register address, register count 0002, byte count 04, value. With "01",
    // "F021" and "000005DC" the text is "0110F021000204000005DC", 11 bytes.
    return StringUtil::Format("%s10%s000204%s", aa.c_str(), address.c_str(), value.c_str());
}

}  // namespace

SendDevicePurchaseMeterSettingCommand::SendDevicePurchaseMeterSettingCommand(const std::string& id,
                                                                             const std::string& command_name,
                                                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SendDevicePurchaseMeterSettingCommand::~SendDevicePurchaseMeterSettingCommand() = default;

// Reads the request's child elements in document order into cleaned texts. Missing request data
// gives an empty list, not an error.
std::vector<SendDevicePurchaseMeterSettingCommand::Child> SendDevicePurchaseMeterSettingCommand::Children() const {
    std::vector<Child> children;
    if (request_data_ == nullptr) return children;
    for (Poco::XML::Node* node = request_data_->firstChild(); node != nullptr; node = node->nextSibling()) {
        // Skips whitespace and other non-element nodes; the static cast below relies on it.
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

// Lays out one block: two length bytes, the frame, two CRC bytes. The 11-byte frame
// "0110F021000204000005DC" needs size 15: length in bytes 0 and 1, frame in 2 to 12, CRC in 13 and
// 14. On failure the block is left as it was.
bool SendDevicePurchaseMeterSettingCommand::CreateSetCommand(Block& block, std::int32_t size, const std::string& text) {
    LoggerLog::Debug(kTag, StringUtil::Format("create cmd  dat:%s, size:%d", text.c_str(), size));
    std::vector<std::uint8_t> frame;
    // The converted bytes must fill the frame area exactly; otherwise the copy would overrun it or
    // leave zeros before the CRC.
    if (size < 4 || !DeviceCommandFrame::HexToBytes(text, frame) ||
        static_cast<std::int32_t>(frame.size()) != size - 4) {
        LoggerLog::Error(kTag, std::string("CreateSetCommand") + " Dat conv fail.");
        return false;
    }
    block.assign(static_cast<std::size_t>(size), 0);
    std::copy(frame.begin(), frame.end(), block.begin() + 2);
    AppendErrorCheck(block, size);
    // Low byte first, the count of bytes after this field: size 15 stores 13, as 0x0D 0x00.
    block[0] = static_cast<std::uint8_t>((size - 2) & 0xFF);
    block[1] = static_cast<std::uint8_t>(((size - 2) >> 8) & 0xFF);
    return true;
}

// Needs a block already grown to size with the frame in place from byte 2. The length field is not
// part of the CRC, so it may be filled in later.
void SendDevicePurchaseMeterSettingCommand::AppendErrorCheck(Block& block, std::int32_t size) {
    if (size < 4 || block.size() < static_cast<std::size_t>(size)) {
        LoggerLog::Error(kTag, StringUtil::Format("%s return dat null", "AppendErrorCheck"));
        return;
    }
    const std::uint16_t crc = CheckSum::Crc16ModbusValue(block.data() + 2, static_cast<std::uint32_t>(size - 4));
    // Low byte first, the order Modbus RTU uses for its CRC.
    block[static_cast<std::size_t>(size - 2)] = static_cast<std::uint8_t>(crc & 0xFF);
    block[static_cast<std::size_t>(size - 1)] = static_cast<std::uint8_t>(crc >> 8);
}

// A failure document with the request's id and neither data nor a cause; the cause goes to the log
// only.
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
    // The command name alone selects the variant, and the flag is handed to each step.
    const bool full = command_name_ == kCommandSendDevicePurchaseMeterSettingCommand;
    const std::vector<Child> children = Children();
    Meter meter;
    if (!FindMeter(full, children, &meter)) return FailReply();
    Frames frames;
    // A non-null pointer here is a finished refusal; null means the frames are ready.
    if (auto refused = BuildFrames(full, meter, children, &frames)) return refused;
    return SendFrames(full, meter, &frames);
}

// Chooses an id first and then looks up the device that has it. Returns false, with the reason
// logged, when settings are missing or no usable device is found.
bool SendDevicePurchaseMeterSettingCommand::FindMeter(bool full, const std::vector<Child>& children,
                                                      Meter* meter) const {
    const std::string execute = kExecute;
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const std::shared_ptr<const XmlDataGeneral> general = settings->GetGeneral();
    if (!general) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml general not exist");
        return false;
    }
    const auto self_consumption = general->GetSelfConsumptionControl();
    std::vector<std::string> meter_ids;
    if (self_consumption) {
        // Unused slots of the list are empty.
        for (const auto& id : self_consumption->GetPurchaseMeterIds()) {
            if (!id.empty()) meter_ids.push_back(id);
        }
    }
    // A missing self-consumption section and a list of empty slots end alike. This holds for the
    // full variant too, although it searches all configured devices by name.
    if (meter_ids.empty()) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml SCCtl not exist");
        return false;
    }
    const std::shared_ptr<const XmlDataChannelList> channels = settings->GetChannelList();
    if (!channels) {
        LoggerLog::Error(kTag, execute + " SystemSetting.xml Ch List not exist");
        return false;
    }
    const std::vector<Meter> devices = ConfiguredDevices<Meter>(*channels);

    // By name in the full variant, by position in the purchase meter list
    // (the first by default) in the single one.
    std::int32_t meter_id = 0;
    if (full) {
        for (const Child& child : children) {
            // Only children whose x is "7" select a meter. A name that no device has is passed
            // over, so a later selector may still match; the first match ends the search.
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
            // Positions count from 1: with two meters "2" takes meter_ids[1], while "0" or "3"
            // keeps the id chosen so far. When several selectors are in range, the last one wins.
            if (k >= 1 && k <= static_cast<std::int32_t>(meter_ids.size())) {
                meter_id = StringUtil::ToInt(meter_ids[static_cast<std::size_t>(k - 1)]);
            }
        }
    }
    LoggerLog::Debug(kTag, StringUtil::Format("%s met_id:%d", kExecute, meter_id));
    // 0 stands for no meter chosen. The lookup goes by id in both variants and takes the first
    // device that has it.
    if (meter_id != 0) {
        for (const Meter& device : devices) {
            if (device.device_id == meter_id) {
                *meter = device;
                break;
            }
        }
    }
    // An id that no device has leaves the caller's meter unchanged. -1 in one of the three fields
    // means the device cannot be addressed.
    if (meter_id == 0 || meter->channel == -1 || meter->address == -1 || meter->modbus_address == -1) {
        LoggerLog::Error(kTag, execute + " Snd Dev Setting cmd Dev Ch Not Exist");
        return false;
    }
    return true;
}

// Fills frames in sending order: start, then in the full variant the fixed settings and the clock,
// then the request's children, then the end. Returns null when all were built, otherwise the reply
// to send.
std::shared_ptr<SendReplyCommand> SendDevicePurchaseMeterSettingCommand::BuildFrames(bool full, const Meter& meter,
                                                                                     const std::vector<Child>& children,
                                                                                     Frames* frames) const {
    const std::string execute = kExecute;
    // Two hexadecimal digits, so address 26 becomes "1a"; the mask keeps the text from growing
    // longer.
    const std::string aa = StringUtil::Format("%02x", meter.modbus_address & 0xFF);
    const auto add = [frames](const std::string& text) {
        // Four more than the frame for the length field and the CRC: "010600000700" is 6 bytes, so
        // size is 10.
        const std::int32_t size = HexUtil::GetByteLength(text) + 4;
        Block block;
        if (!CreateSetCommand(block, size, text)) return false;
        // Both lists grow together, so that entry i of sizes belongs to entry i of blocks.
        frames->blocks.push_back(std::move(block));
        frames->sizes.push_back(size);
        return true;
    };
    const auto fail = [this, &execute](const char* cause) {
        LoggerLog::Error(kTag, execute + cause);
        return FailReply();
    };
    // Function 0x06 writes one register: 0x0700 to register 0x0000. The closing frame writes
    // 0x0400 to the same register.
    if (!add(aa + "0600000700")) return fail(" Start Dat conv fail.");
    if (full) {
        for (const auto& setting : FixedSettings()) {
            if (!add(WriteTwoRegisters(aa, setting.first, setting.second))) return fail(" Set Dat conv fail.");
        }
        const Poco::DateTime now(TimeStamp::Now()->GetTimestamp());
        // The numbers are written in hexadecimal, not as decimal digits: 14 March of a year ending
        // in 25 gives "0019030e", and 16:05 gives "00001005" below.
        const std::string date = StringUtil::Format("00%02x%02x%02x", now.year() % 100, now.month(), now.day());
        const std::string time = StringUtil::Format("0000%02x%02x", now.hour(), now.minute());
        // Four registers from FF00, eight bytes: the date fills the first four and the time the
        // rest.
        if (!add(aa + "10FF00000408" + date + time)) return fail(" Start Dat conv fail.");
    }
    for (const Child& child : children) {
        // A child lacking one of the three texts is not an error. This also passes over a selector
        // that has no address.
        if (child.x.empty() || child.address.empty() || child.text.empty()) continue;
        // Any other shape would not match the frame's two-register header:
        // the meter would take bytes of the next field as data.
        if (!IsHexDigits(child.address, 4) || !IsHexDigits(child.text, 8)) {
            LoggerLog::Error(kTag, execute + " Start Dat conv fail.");
            return CreateErrorReply(kStatusCode400,
                                    "Parameter error. [" + child.x + "] [" + child.address + "] [" + child.text + "]");
        }
        if (!add(WriteTwoRegisters(aa, child.address, child.text))) return fail(" Start Dat conv fail.");
        const auto name = RecordedSettings().find(child.address);
        // Kept under the settings name, not the register. If a register is given twice, both
        // frames are sent and the later value is recorded.
        if (name != RecordedSettings().end()) frames->recorded[name->second] = child.text;
    }
    if (!add(aa + "0600000400")) return fail(" End Dat conv fail.");
    return nullptr;
}

std::shared_ptr<SendReplyCommand> SendDevicePurchaseMeterSettingCommand::SendFrames(bool full, const Meter& meter,
                                                                                    Frames* frames) const {
    const std::string execute = kExecute;
    // Held until the function returns, so the settings are updated under the lock as well.
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) {
        LoggerLog::Error(kTag, execute + " Another command is running.");
        return FailReply();
    }
    const auto control = LoggerLifecycleControl::Get();
    // Without a logger the result is 0, which the test below treats like a failed send; only 1
    // counts as success.
    const int ok = control ? control->SendDeviceSettingCommand(meter.channel, meter.address, frames->blocks, frames->sizes) : 0;
    LoggerLog::Debug(kTag, StringUtil::Format("%s", "ReleaseSendData"));
    frames->blocks.clear();
    frames->sizes.clear();
    if (ok != 1) {
        LoggerLog::Error(kTag, execute + "Snd Dev Setting cmd fail.");
        return FailReply();
    }
    LoggerLog::Debug(kTag, "Ud SystemSetting.xml <deviceList/pulseElectricityMeterList/pulseElectricityMeter>");
    // BuildFrames adds the fixed settings without recording them, so the zero written to F027 is
    // entered here.
    if (full) frames->recorded[kXmlPurchaseMeterControlAlarmLowerLimit] = "00000000";
    // Reached only after a successful send, so a failed one leaves the recorded values as they
    // were.
    SystemSettingXmlManager::GetInstance()->SetPurchaseMeterControl(meter.name, frames->recorded);
    return SuccessReply();
}

}  // namespace orvf
