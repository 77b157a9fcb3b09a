/*
 * Logs ECHONET Lite devices on channel 4 with two flows that share one controller list. A timer
 * job discovers devices, matches each with its settings address or registers a new one, and adds a
 * device controller. The cycle worker runs Execute, which begins a new cycle on the controllers
 * and posts an access request; OnResponse then posts further passes, within a limit, while a
 * device has not answered. The shared list is guarded by device_list_mutex_, and loops run over
 * copies, so no network access happens under the lock. Start and Stop bring the threads up and
 * down in a fixed order.
 */
#include "echonet/EchonetChannelController.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <set>
#include <vector>

#include "echonet/EchonetAccessRequest.h"
#include "echonet/EchonetDeviceController.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "foundation/AtomicFile.h"
#include "foundation/Channel.h"
#include "foundation/Constants.h"
#include "foundation/DeviceUtility.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "rs485/ChannelWorker.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataEchonetDeviceAttributeList.h"
#include "settings/XmlDataEchonetDeviceList.h"
#include "settings/XmlDataGeneral.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryManager.h"

namespace orvf {

namespace {

const std::string kTag = "ENChCtl";
constexpr std::int32_t kEchonetChannelNo = 4;
// Ten minutes, in the milliseconds Poco::Timer takes. A device that joins the network later is
// picked up by a following run.
constexpr long kRegistrationIntervalMs = 600000;
// Counts only the passes after the first: with 2, a cycle in which a device stays silent has three
// passes.
constexpr std::int32_t kMaxRetries = 2;
const std::string kDefinitionRoot = "lggrdev:EchonetLiteDevices";
const std::string kDefinitionInfoPath = "lggrdev:Device/lggrdev:DeviceInfo";
const std::string kDefinitionInfo = "lggrdev:DeviceInfo";
// The class codes are kept as text because they travel in a ParameterMap; FindDevice turns them
// into the byte it compares.
const std::string kClassCodeSolar = "0x79";
const std::string kClassCodeBattery = "0x7D";

// Device texts that end up in SystemSetting.xml: whatever a device sends,
// the file must load again, so only printable ASCII is kept; any other
// character (all the bytes of a multi-byte one together) becomes one "?".
std::string PrintableAscii(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            out += static_cast<char>(byte);
            continue;
        }
        out += '?';
        // A byte from 0xC0 up starts a multi-byte UTF-8 character, so the continuation bytes after
        // it (top bits 10) are skipped: 0xC3 0xA9 gives one "?". A stray continuation byte is
        // below 0xC0 and gets a "?" of its own. A text that is not empty therefore never becomes
        // empty.
        if (byte >= 0xC0) {
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// The returned pointer is only a view: the parent owns the child, and the pointer must not be
// deleted or used after the parent is gone.
XmlNode* AddChild(XmlNode& parent, const std::string& name, const std::string& value) {
    std::unique_ptr<XmlNode> child(new XmlNode(name));
    child->SetValue(value);
    XmlNode* view = child.get();
    parent.AddChild(std::move(child));
    return view;
}

// The texts of a channel-4 address that differ between a discovered device
// and the automatic PCS input; whatever is left empty here is written empty.
struct AddressValues {
    std::string device_name;
    std::string type;
    std::string manufacturer;
    std::string model;
    std::string model_version;
    std::string setting_file;
    std::string databit;
    std::string stopbit;
    std::string parity;
    std::string com_interval;
    std::string com_interval_unit;
    std::string com_enabled;
    std::string identification_number;
};

// Every channel-4 address carries the same children in the same order, so
// the settings file reads alike whichever way the address came in.
std::unique_ptr<XmlNode> CreateAddressNode(const std::string& address_no, const std::string& device_id,
                                           const AddressValues& values) {
    std::unique_ptr<XmlNode> address(new XmlNode(kXmlAddressAddress));
    // The address number goes in twice, here and as the Modbus address below. A node that has to
    // carry another number is therefore built anew, as AutoRegistration does, and not patched in
    // one place.
    address->SetAttribute(kXmlAddressNo, address_no);
    AddChild(*address, kXmlAddressDeviceId, device_id);
    AddChild(*address, kXmlAddressDeviceName, values.device_name);
    AddChild(*address, kXmlAddressEnableMeasurementTime, "1");
    AddChild(*address, kXmlAddressEnableErrorTime, "1");
    AddChild(*address, kXmlAddressModbusAddress, address_no);
    AddChild(*address, kXmlAddressErrorWaitingTime, "300");
    AddChild(*address, kXmlAddressIpAddressHostAddress, "");
    AddChild(*address, kXmlAddressUnitId, "");
    AddChild(*address, kXmlAddressType, values.type);
    AddChild(*address, kXmlAddressSubtype, "");
    AddChild(*address, kXmlAddressManufacturer, values.manufacturer);
    AddChild(*address, kXmlAddressModel, values.model);
    AddChild(*address, kXmlAddressModelVersion, values.model_version);
    AddChild(*address, kXmlAddressDeviceSettingFile, values.setting_file);
    AddChild(*address, kXmlAddressDatabit, values.databit);
    AddChild(*address, kXmlAddressStopbit, values.stopbit);
    AddChild(*address, kXmlAddressParity, values.parity);
    AddChild(*address, kXmlAddressComInterval, values.com_interval);
    AddChild(*address, kXmlAddressComIntervalUnit, values.com_interval_unit);
    AddChild(*address, kXmlAddressIgnoreMeasurementList, "");
    AddChild(*address, kXmlAddressComEnabled, values.com_enabled);
    AddChild(*address, kXmlAddressIdentificationNumber, values.identification_number);
    return address;
}

// Null when no channel has number 4. The loop does not stop at a match, so the last one counts if
// the number occurs twice.
std::shared_ptr<const XmlDataChannel> FindEchonetChannel(const XmlDataChannelList& channels) {
    std::shared_ptr<const XmlDataChannel> found;
    for (const auto& channel : channels.GetChannels()) {
        if (channel && channel->GetNo() == kEchonetChannelNo) found = channel;
    }
    return found;
}

}  // namespace

// The request channel exists from here on but runs nothing until Start.
EchonetChannelController::EchonetChannelController() : request_channel_(std::make_unique<Channel>(1)) {
    LoadChannelSetting();
}

EchonetChannelController::~EchonetChannelController() {
    // Does nothing if Start never ran, or if Stop was called before; the channel is therefore also
    // dropped explicitly below.
    Stop();
    // Passes still queued hold this controller as their callback: they go
    // with the channel, unrun.
    request_channel_.reset();
}

// Called from the constructor only. Without channel 4 in the settings summary_channel_ stays null,
// which AddDeviceController checks for, and the reception interval stays as it was.
void EchonetChannelController::LoadChannelSetting() {
    const std::shared_ptr<const XmlDataChannelList> channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channels || channels->GetChannels().empty()) return;
    const std::shared_ptr<const XmlDataChannel> channel = FindEchonetChannel(*channels);
    if (!channel) {
        LoggerLog::Verbose(kTag, "EN_ch not found");
        return;
    }
    summary_channel_ = std::make_shared<SummaryChannel>(kEchonetChannelNo);
    SummaryManager::GetInstance()->AddSummaryChannel(summary_channel_);
    if (channel->GetReceptionInterval() > 0) reception_interval_ = channel->GetReceptionInterval();
}

void EchonetChannelController::Start() {
    // channel_worker_ doubles as the running flag, for Stop and IsStarted too: a second Start
    // changes nothing, and after Stop has reset it Start works again.
    if (channel_worker_) return;
    // A thread of its own, started here: the registration job waits on the
    // network for seconds at a time, and it searches the network of the
    // thread that starts logging.
    registration_pool_ = std::make_unique<Poco::ThreadPool>("ENChCtlReg", 1, 1);
    // A start delay of zero makes the first search begin at once instead of after ten minutes.
    registration_timer_ = std::make_unique<Poco::Timer>(0, kRegistrationIntervalMs);
    registration_timer_->start(
        Poco::TimerCallback<EchonetChannelController>(*this, &EchonetChannelController::OnRegistrationTimer),
        Poco::Thread::PRIO_NORMAL, *registration_pool_);
    // Started before the cycle worker, so that the first Execute posts to a running channel. The
    // worker pointer is likewise set before its thread starts, because OnResponse reads it without
    // a lock.
    request_channel_->Start();
    channel_worker_ = std::make_unique<ChannelWorker>(this, kTag);
    channel_worker_->Start();
}

void EchonetChannelController::Stop() {
    if (!channel_worker_) return;
    // The cycle worker ends first, so that it cannot begin another cycle while the request channel
    // is being taken down.
    channel_worker_->Stop();
    channel_worker_->Join();
    // A running registration job is waited for.
    if (registration_timer_) registration_timer_->stop();
    // The running pass ends (its OnResponse still reaches the cycle thread's
    // object), the queued ones are dropped with the old channel.
    request_channel_->Stop();
    // A new channel makes a later Start possible. channel_worker_ may be reset only after the old
    // channel has stopped, since a pass that is ending still uses it in OnResponse. The device
    // controllers stay in the list, so a restart goes on with the devices already known.
    request_channel_ = std::make_unique<Channel>(1);
    channel_worker_.reset();
    // The timer goes before the pool, whose thread it runs on.
    registration_timer_.reset();
    registration_pool_.reset();
}

bool EchonetChannelController::IsStarted() const { return channel_worker_ != nullptr; }

// An exception costs only the rest of this run: it is logged, and the next interval begins again
// with a discovery. Poco::Exception derives from std::exception, so it has to be caught first for
// displayText to be logged.
void EchonetChannelController::OnRegistrationTimer(Poco::Timer&) {
    try {
        AutoRegistration();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "AutoRegistration : " + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("AutoRegistration : ") + e.what());
    }
}

void EchonetChannelController::Execute() {
    DeviceControllerList controllers;
    {
        // The retry counter and the list copy are taken in one locked step; StartCycle and the
        // posting follow outside the lock. PostAccessRequest locks the same mutex, which is not
        // recursive, so calling it in here would block for good.
        std::lock_guard<std::mutex> lock(device_list_mutex_);
        retry_count_ = 0;
        controllers = device_controllers_;
    }
    // Has to come before the pass is posted: a controller that still counts as answered from the
    // last cycle would do nothing in Exec. The pointers need no check, as AddDeviceController lets
    // no null into the list.
    for (const auto& controller : controllers) controller->StartCycle();
    PostAccessRequest();
}

int EchonetChannelController::GetInterval() { return IntervalMilliseconds(reception_interval_); }

// Multiplies in 64 bits, because a large number of seconds would overflow an int: 60 gives 60000,
// 3000000 would give 3000000000 and is cut to INT_MAX, and a negative number gives 0.
int EchonetChannelController::IntervalMilliseconds(std::int32_t seconds) {
    const std::int64_t milliseconds = static_cast<std::int64_t>(seconds) * 1000;
    return static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT_MAX));
}

void EchonetChannelController::OnResponse() {
    // Runs on the request worker, which Stop ends before the cycle thread's
    // object goes.
    ChannelWorker* worker = channel_worker_.get();
    // One silent controller is enough for another pass; the ones that have answered skip their
    // turn in it.
    bool missing = false;
    for (const auto& controller : GetDeviceControllers()) {
        if (!controller->HasResponded()) {
            missing = true;
            break;
        }
    }
    // A further pass only while the interval lasts.
    if (missing && worker != nullptr && !worker->IsWaiting()) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(device_list_mutex_);
            // Execute sets the counter to 0, so the first pass makes it 1 and the second 2, and
            // both post another; the third makes it 3 and the cycle posts no more. The post itself
            // waits until the lock is released, because PostAccessRequest takes it again.
            post = ++retry_count_ <= kMaxRetries;
        }
        if (post) PostAccessRequest();
    }
    if (worker != nullptr) worker->WakeUp();
}

// Each pass gets the list as it is now, so a controller registered while a pass runs joins the
// next one posted. The request's destructor is protected, so it cannot be deleted here: Post hands
// it over to the channel.
void EchonetChannelController::PostAccessRequest() {
    auto* request = new EchonetAccessRequest(this);
    request->SetDeviceControllers(GetDeviceControllers());
    request_channel_->Post(request);
}

// The device is made known to the summary and to the measurement values before it enters the list,
// so that no pass reads a device these two do not have yet. Refusing null here is what lets the
// loops over the list use the pointers unchecked.
void EchonetChannelController::AddDeviceController(const std::shared_ptr<EchonetDeviceController>& controller) {
    if (!controller) return;
    if (summary_channel_) summary_channel_->AddSummaryDevice(controller->GetSummaryDevice());
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(controller->GetMeasurementDevice());
    std::lock_guard<std::mutex> lock(device_list_mutex_);
    device_controllers_.push_back(controller);
}

// Finds the controller whose device has the class, maker code and serial of the parameters; a key
// that is not there counts as empty text. Devices without a serial are never matched. Null also
// when the EPC text is unusable, and *epc is written only when a controller is returned, so
// callers test the result first.
std::shared_ptr<EchonetDeviceController> EchonetChannelController::FindDevice(const ParameterMap& parameters,
                                                                             std::int32_t* epc) const {
    const auto text = [&parameters](const std::string& key) {
        const auto it = parameters.find(key);
        return it == parameters.end() ? std::string() : it->second;
    };
    const std::string class_code = text("ClassCode");
    const std::string maker_code = text("MakerCode");
    const std::string serial = text("Serial");
    const std::string epc_text = text("EPC");
    const auto class_byte = static_cast<std::uint8_t>(StringUtil::ToInt(class_code));
    for (const auto& controller : GetDeviceControllers()) {
        const auto device = controller->GetDeviceInfo();
        if (!device || device->serial_number_.empty() || device->class_code_ != class_byte ||
            device->manufacture_code_ != maker_code || device->serial_number_ != serial) {
            continue;
        }
        // 0xF9 or 249: three or four characters.
        if (epc_text.size() < 3 || epc_text.size() > 4) continue;
        // ToInt reports text it cannot read by setting this to -1; the value alone would not tell.
        std::int32_t error = 0;
        const std::int32_t value = StringUtil::ToInt(epc_text, &error);
        if (error == -1) continue;
        *epc = value & 0xFF;
        return controller;
    }
    return nullptr;
}

// Answers "0x" followed by the hex digits of the property, for example "0x02". Every failure, from
// an unknown device to an empty reply, gives the empty string, so callers need only look at the
// text. One EPC is asked for, hence only the first result is used.
std::string EchonetChannelController::ReadFromEchonetDevice(const ParameterMap& parameters) {
    std::int32_t epc = 0;
    const auto controller = FindDevice(parameters, &epc);
    if (!controller) return "";
    EchonetLite lite;
    const auto result = lite.el_host_read_rt(controller->GetDeviceInfo(), {static_cast<std::uint8_t>(epc)});
    if (!result || result->empty() || !result->front() || result->front()->hex_text_.empty()) return "";
    return "0x" + result->front()->hex_text_;
}

bool EchonetChannelController::WriteToEchonetDevice(const ParameterMap& parameters) {
    const auto data = parameters.find("WriteData");
    // Checked before the lookup: a call with nothing to write never reaches the device.
    if (data == parameters.end() || data->second.empty()) return false;
    std::int32_t epc = 0;
    const auto controller = FindDevice(parameters, &epc);
    if (!controller) return false;
    EchonetLite lite;
    return lite.el_host_write_rt(controller->GetDeviceInfo(), epc, data->second);
}

void EchonetChannelController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    for (const auto& controller : GetDeviceControllers()) controller->WriteErrorRateLog(time);
}

// Hands out a copy, whose shared pointers keep the controllers alive while the caller loops
// without the lock. Must not be called with device_list_mutex_ held, as it takes that mutex
// itself.
EchonetChannelController::DeviceControllerList EchonetChannelController::GetDeviceControllers() const {
    std::lock_guard<std::mutex> lock(device_list_mutex_);
    return device_controllers_;
}

// ---- Registration ----

void EchonetChannelController::AutoRegistration() {
    // A plant without the ECHONET Lite channel can neither register nor log
    // a device: it does not search its network at all.
    {
        const auto channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
        if (!channels || !FindEchonetChannel(*channels)) return;
    }
    EchonetLite lite;
    const std::shared_ptr<EchonetLite::DeviceList> devices = lite.DiscoverENDev();
    if (!devices || devices->empty()) return;

    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    // Fetched again after the discovery, which can take seconds, so that the numbers below come
    // from the current settings.
    const std::shared_ptr<const XmlDataChannelList> channels = settings->GetChannelList();
    if (!channels || channels->GetChannels().empty()) return;
    // The highest device id in use; a new entry takes the next one. RegisterEchonetDevice gets the
    // counter by reference, and whether it rose tells afterwards if an entry was added. With 7 as
    // the highest id, a new device becomes 8 and its PCS input 9.
    std::int32_t device_id_counter = channels->GetMaxDeviceId();
    const std::shared_ptr<const XmlDataChannel> channel = FindEchonetChannel(*channels);
    // Points into channel, which has to stay alive for the whole loop. Entries made during this
    // run are not looked up here; their records are parsed from the nodes built below.
    const XmlDataChannelAddress::AddressList* addresses = channel ? &channel->GetAddressList() : nullptr;
    std::int32_t next_address_no = addresses ? static_cast<std::int32_t>(addresses->size()) + 1 : 1;

    for (const auto& device : *devices) {
        // The identification number is the key by which both the settings entry and the running
        // controller are found again, so a device without one cannot be registered.
        if (!device || device->identification_no_.empty()) continue;
        // The texts the settings will hold are the ones the device is known
        // by from here on, so that the settings entry and the commands that
        // name it by serial find it again.
        device->serial_number_ = PrintableAscii(device->serial_number_);
        device->model_ = PrintableAscii(device->model_);
        device->version_ = PrintableAscii(device->version_);
        device->identification_no_ = PrintableAscii(device->identification_no_);
        LoggerLog::Debug(kTag, "Type[" + device->dev_type_ + "] Model[" + device->model_ + "] Ver[" + device->version_ +
                                   "] ManufactureCode[" + device->manufacture_code_ + "] IdentificationNo[" +
                                   device->identification_no_ + "]");

        std::shared_ptr<const XmlDataChannelAddress> record = ChkRecordDev(device, addresses);
        std::shared_ptr<const XmlDataChannelAddress> virtual_pcs_record;
        if (!record) {
            const std::string file_name = FindDeviceSettingFile(device->model_, device->class_group_code_,
                                                                device->class_code_, device->manufacture_code_,
                                                                device->version_);
            // Without a definition file that fits, the device is neither registered nor logged in
            // this run; the next run tries it again.
            if (file_name.empty()) continue;
            const std::string address_no = std::to_string(next_address_no);
            const std::string device_id = std::to_string(device_id_counter + 1);
            std::unique_ptr<XmlNode> element = CreateDeviceAddressNode(address_no, device_id, file_name, *device);
            // Parsed now, because the call below takes the node away.
            record = XmlDataChannelAddress::Parse(element.get());
            std::string taken_over_no;
            const std::int32_t counter_before = device_id_counter;
            // A failed registration ends the whole run, including the start date and serials after
            // the loop; the next run starts over.
            if (!settings->RegisterEchonetDevice(std::move(element), device->serial_number_, device_id_counter, "",
                                                 taken_over_no)) {
                return;
            }
            // The number is used up only if an entry was added; otherwise the next new device gets
            // it.
            if (device_id_counter > counter_before) ++next_address_no;
            if (!taken_over_no.empty() && record) {
                // The device took over an address marked for replacement.
                std::unique_ptr<XmlNode> replaced = CreateDeviceAddressNode(taken_over_no, device_id, file_name, *device);
                record = XmlDataChannelAddress::Parse(replaced.get());
            }

            // A value of -1 means that the device has no virtual PCS. Otherwise a newly added
            // device gets a second address right after its own: with the device at address 3, the
            // PCS input goes to 4 and is registered with "3" as the number it belongs to.
            if (device->virtual_pcs_value_ != -1 && device_id_counter > counter_before) {
                const std::string pcs_no = std::to_string(next_address_no);
                const std::string pcs_id = std::to_string(device_id_counter + 1);
                std::unique_ptr<XmlNode> pcs = CreateAutoInputPcsAddressNode(pcs_no, pcs_id);
                // Registration consumes the first node, so a second one with the same content is
                // kept for the record.
                std::unique_ptr<XmlNode> pcs_copy = CreateAutoInputPcsAddressNode(pcs_no, pcs_id);
                const std::string household = record ? std::to_string(record->GetNo()) : std::string("0");
                if (!settings->RegisterEchonetDevice(std::move(pcs), "", device_id_counter, household, taken_over_no)) {
                    return;
                }
                ++next_address_no;
                virtual_pcs_record = XmlDataChannelAddress::Parse(pcs_copy.get());
            }
        }

        // Has to stay ahead of the block that adds the device itself: ChkLgDev answers true once
        // the device's own controller is in the list, and the PCS input would then never get one.
        // A device registered in an earlier run has its PCS address looked up by serial here.
        if (device->virtual_pcs_value_ != -1 && record) {
            if (!virtual_pcs_record) {
                virtual_pcs_record = XmlDataChannelAddress::FindVirtualPcsAddress(device->serial_number_, addresses);
            }
            if (!virtual_pcs_record || record->GetNo() == 0) {
                LoggerLog::Debug(kTag, "VirtualPCS not found.");
            } else if (!ChkLgDev(device)) {
                const auto logging_device = EchonetLoggingInfoDevice::CreateForVirtualPcs(virtual_pcs_record);
                if (logging_device) {
                    AddDeviceController(std::make_shared<EchonetDeviceController>(logging_device, device));
                }
            }
        }

        // Devices already being logged are left alone, so a repeated run adds only new ones.
        if (record && !ChkLgDev(device)) {
            const auto logging_device = EchonetLoggingInfoDevice::CreateFromXmlDatAddr(channel, record);
            if (logging_device) AddDeviceController(std::make_shared<EchonetDeviceController>(logging_device, device));
        }
    }

    // These two read properties through FindDevice, which sees only devices in the controller
    // list, so they follow the loop that fills it.
    SetPvStartupDate();
    SetEchonetDeviceInfo();
}

// False only when the settings have no device list; a missing solar or battery list just adds
// nothing. The serials are appended, so callers pass empty vectors.
bool EchonetChannelController::GetEchonetSerials(std::vector<std::string>* solar, std::vector<std::string>* batteries) {
    const std::shared_ptr<const XmlDataDeviceList> device_list = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    if (!device_list) return false;
    if (const auto list = device_list->GetHouseHoldSolarPowerGenerationDeviceList()) {
        for (const auto& entry : list->GetEntries()) {
            if (entry) solar->push_back(entry->GetSerialNumber());
        }
    }
    if (const auto list = device_list->GetStorageBatteryDeviceList()) {
        for (const auto& entry : list->GetEntries()) {
            if (entry) batteries->push_back(entry->GetSerialNumber());
        }
    }
    return true;
}

// The settings address of the device, or null if it has none yet. Identification number and device
// type must both be equal; an entry with the same number but another type does not count.
std::shared_ptr<const XmlDataChannelAddress> EchonetChannelController::ChkRecordDev(
    const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device, const XmlDataChannelAddress::AddressList* addresses) {
    if (!device || !addresses) return nullptr;
    if (device->identification_no_.empty()) {
        LoggerLog::Debug(kTag, "ChkRecordDev : identification_no is empty.");
        return nullptr;
    }
    for (const auto& address : *addresses) {
        if (address && address->GetIdentificationNumber() == device->identification_no_ &&
            address->GetType() == device->dev_type_) {
            return address;
        }
    }
    return nullptr;
}

// Compares the same two values as ChkRecordDev, but with the running controllers instead of the
// settings: a device can have its address and still need a controller, as after a program start.
// An empty list is normal on the first run and gives false.
bool EchonetChannelController::ChkLgDev(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device) const {
    const DeviceControllerList controllers = GetDeviceControllers();
    if (!device || controllers.empty()) {
        LoggerLog::Debug(kTag, "ChkLgDev : EN_dev_inf OR dev_ctl_list is empty");
        return false;
    }
    for (const auto& controller : controllers) {
        const auto logging_device = controller->GetLoggingDevice();
        if (logging_device && logging_device->GetIdentificationNumber() == device->identification_no_ &&
            logging_device->GetDeviceType() == device->dev_type_) {
            return true;
        }
    }
    return false;
}

// Looks only among devices with the own manufacturer code; for one of another maker the answer is
// empty, as for a failed read.
std::string EchonetChannelController::ReadProperty(const std::string& class_code, const std::string& serial,
                                                   const std::string& epc) {
    return ReadFromEchonetDevice(
        {{"ClassCode", class_code}, {"MakerCode", kOwnManufacturerCode}, {"Serial", serial}, {"EPC", epc}});
}

void EchonetChannelController::SetPvStartupDate() {
    std::vector<std::string> solar;
    std::vector<std::string> batteries;
    if (!GetEchonetSerials(&solar, &batteries)) return;
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const std::shared_ptr<const XmlDataGeneral> general = settings->GetGeneral();
    // Tested before any device is asked: once a date is set it is never overwritten, and later
    // runs cause no traffic for it.
    if (!general || !general->GetPvStartupDate().empty()) return;
    const auto started = [](const std::string& answer) { return answer == "0x00" || answer == "0x02"; };
    bool found = false;
    for (const auto& serial : solar) {
        // A failed read gives an empty answer and counts as not started, so a later run asks
        // again. The batteries are asked only if no solar device qualifies.
        if (started(ReadProperty(kClassCodeSolar, serial, "0xD0"))) {
            found = true;
            break;
        }
    }
    if (!found) {
        for (const auto& serial : batteries) {
            if (started(ReadProperty(kClassCodeBattery, serial, "0xDB"))) {
                found = true;
                break;
            }
        }
    }
    // The date stored is the local day of the run that first saw a started device.
    if (found) settings->SetPvStartupDate(TimeStamp::Now()->FormatLocal("%Y-%m-%d"));
}

void EchonetChannelController::SetEchonetDeviceInfo() {
    std::vector<std::string> solar;
    std::vector<std::string> batteries;
    if (!GetEchonetSerials(&solar, &batteries)) return;
    // With no serial at all the stored device information is left untouched.
    if (solar.empty() && batteries.empty()) return;
    std::string pcs_serial;
    std::string battery_serial;
    std::string revision;
    bool found = false;
    // The production number holds both serials, six bytes each.
    const auto split_serials = [&](const std::string& answer) {
        // "0x" and twelve bytes of two digits make 26 characters, so anything up to 25 is too
        // short. Characters 2 to 13 are the PCS serial, 14 to 25 the battery serial; a shorter
        // answer leaves both as they were.
        if (answer.size() <= 25) return false;
        pcs_serial = PrintableAscii(StringUtil::HexToText(answer.substr(2, 12)));
        battery_serial = PrintableAscii(StringUtil::HexToText(answer.substr(14, 12)));
        return true;
    };
    if (!batteries.empty()) {
        found = split_serials(ReadProperty(kClassCodeBattery, batteries.front(), "0x8D"));
        const std::string answer = ReadProperty(kClassCodeBattery, batteries.front(), "0x8C");
        if (answer.size() > 2) {
            // One byte, two hex digits after the "0x": "0x41" gives "A". Any text but "A" or "B"
            // is dropped, so nothing else a device sends reaches the settings.
            revision = StringUtil::HexToText(answer.substr(2, 2));
            if (revision != "A" && revision != "B") revision.clear();
        }
    }
    // The solar device is asked only if the first battery gave no usable number. If neither does,
    // the serials are stored empty.
    if (!solar.empty() && !found) split_serials(ReadProperty(kClassCodeSolar, solar.front(), "0x8D"));
    SystemSettingXmlManager::GetInstance()->SetEchonetDeviceInfo(pcs_serial, battery_serial,
                                                                 DeviceUtility::GetBoardSerial(), revision);
}

// ---- Definition files and address elements ----

std::string EchonetChannelController::FindDeviceSettingFile(const std::string& model, std::uint8_t class_group_code,
                                                            std::uint8_t class_code,
                                                            const std::string& manufacture_code,
                                                            const std::string& version) {
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    // Same form as the entries of the models set below: model "AB" with version "01" gives
    // "AB_01". Both parts must fit exactly.
    const std::string key = model + "_" + version;
    const std::int32_t device_maker = StringUtil::ToInt(manufacture_code);
    for (const std::string& name : FileUtil::ListFiles(folder)) {
        std::unique_ptr<XmlNode> tree;
        try {
            std::string text;
            std::string failure;
            // The size limit applies before parsing, so an oversized file is never loaded whole.
            // Read failures are thrown to reach the same warning and continue as parse errors.
            const auto read = AtomicFile::ReadLimited(folder + "/" + name, XmlNode::kMaxFileSize, &text, &failure);
            if (read == AtomicFile::ReadResult::kTooLarge) throw Poco::DataFormatException("file too large", failure);
            if (read != AtomicFile::ReadResult::kOk) throw Poco::OpenFileException(name, failure);
            Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), "UTF-8");
            Poco::XML::Element* root = document->documentElement();
            // Another root element marks a different kind of file, which is passed over without a
            // warning.
            if (root == nullptr || root->nodeName() != kDefinitionRoot) continue;
            tree.reset(new XmlNode(nullptr, root));
        } catch (const Poco::Exception& e) {
            // One broken file must not hide the ones after it.
            LoggerLog::Warning(kTag, "ENDevXML Load err. file name:[" + LogSafeText::Escape(name) + "] msg:[" +
                                         LogSafeText::Escape(e.displayText()) + "]");
            continue;
        } catch (const std::exception& e) {
            LoggerLog::Warning(kTag, "ENDevXML Load err. file name:[" + LogSafeText::Escape(name) + "] msg:[" +
                                         LogSafeText::Escape(e.what()) + "]");
            continue;
        }
        const XmlNode* info = tree->Find(kDefinitionInfoPath);
        if (info == nullptr || info->name_ != kDefinitionInfo) continue;

        std::set<std::string> models;
        std::string class_group;
        std::string class_text;
        bool maker_found = false;
        bool maker_bad = false;
        std::int32_t maker = 0;
        for (const auto& child : *info->children_) {
            if (!child) continue;
            if (child->name_ == "lggrdev:Model" && !child->value_.empty()) {
                // One definition can cover several models and versions, so each goes into the set;
                // of the other elements the last one that is not empty counts.
                models.insert(child->value_ + "_" + child->GetAttribute("Version"));
            } else if (child->name_ == "lggrdev:ClassGroup" && !child->value_.empty()) {
                class_group = child->value_;
            } else if (child->name_ == "lggrdev:Class" && !child->value_.empty()) {
                class_text = child->value_;
            } else if (child->name_ == "lggrdev:ManufacturerCode" && !child->value_.empty()) {
                std::int32_t error = 0;
                maker = StringUtil::ToInt(child->value_, &error);
                maker_found = error != -1;
                maker_bad = error == -1;
            }
        }
        // A definition lacking one of these details can match no device and is skipped.
        if (maker_bad || !maker_found || models.empty() || class_group.empty() || class_text.empty()) continue;
        if (models.count(key) == 0) continue;
        if (StringUtil::ToInt(class_group) != class_group_code) continue;
        if (static_cast<std::uint8_t>(StringUtil::ToInt(class_text)) != class_code) continue;
        // Compared as numbers, so that the notation does not matter: "0x0F" and "15" are the same
        // maker.
        if (maker != device_maker) continue;
        // The first file that fits wins, in the order ListFiles gives them. The settings hold the
        // name without its extension: "PVMeter01.xml" becomes "PVMeter01".
        return name.substr(0, name.find(".xml"));
    }
    return "";
}

std::unique_ptr<XmlNode> EchonetChannelController::CreateDeviceAddressNode(const std::string& address_no,
                                                                          const std::string& device_id,
                                                                          const std::string& file_name,
                                                                          const EchonetLite::EchonetDeviceInfo& device) {
    AddressValues values;
    // The serial serves as the device name. Cleaning a text twice changes nothing, since "?" is
    // itself printable, so these values equal the ones AutoRegistration has already put into the
    // device.
    values.device_name = PrintableAscii(device.serial_number_);
    values.type = device.dev_type_;
    values.manufacturer = PrintableAscii(device.manufacture_code_);
    values.model = PrintableAscii(device.model_);
    values.model_version = PrintableAscii(device.version_);
    values.setting_file = file_name;
    values.identification_number = PrintableAscii(device.identification_no_);
    return CreateAddressNode(address_no, device_id, values);
}

std::unique_ptr<XmlNode> EchonetChannelController::CreateAutoInputPcsAddressNode(const std::string& address_no,
                                                                                const std::string& device_id) {
    AddressValues values;
    // The device id keeps the names apart, as in "AutoInputPcs9". The identification number stays
    // empty, so ChkRecordDev never takes this entry for a discovered device.
    values.device_name = "AutoInputPcs" + device_id;
    values.type = "UniversalMeter";
    values.manufacturer = kOwnManufacturerCode;
    values.model = "ZRPCS";
    values.setting_file = "PVMeter01";
    values.databit = "3";
    values.stopbit = "2";
    values.parity = "255";
    values.com_interval = "0";
    values.com_interval_unit = "0";
    values.com_enabled = "1";
    return CreateAddressNode(address_no, device_id, values);
}

}  // namespace orvf
