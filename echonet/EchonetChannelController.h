#pragma once
// The logging channel of the ECHONET Lite devices (channel 4 of the plant
// settings), one per run of logging. It discovers the devices at start and
// every ten minutes, registers new ones as channel-4 addresses when a
// definition file fits them, logs every discovered device that has an
// address through its own device controller, and serves the reads and
// writes of the commands.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "echonet/EchonetAccessRequestCallback.h"
#include "echonet/EchonetLite.h"
#include "rs485/ChannelWorkerInterface.h"
#include "settings/XmlDataChannelAddress.h"

namespace Poco {
class ThreadPool;
class Timer;
}

namespace orvf {

class Channel;
class ChannelWorker;
class EchonetDeviceController;
class SummaryChannel;
class TimeStamp;
class XmlDataChannelAddress;
class XmlNode;

class EchonetChannelController : public ChannelWorkerInterface, public EchonetAccessRequestCallback {
public:
    using ParameterMap = std::map<std::string, std::string>;
    using DeviceControllerList = std::list<std::shared_ptr<EchonetDeviceController>>;

    // Reads channel 4 of the settings in force (interval, summary channel).
    EchonetChannelController();
    ~EchonetChannelController() override;
    EchonetChannelController(const EchonetChannelController&) = delete;
    EchonetChannelController& operator=(const EchonetChannelController&) = delete;

    // Once: the registration timer (at once, then every ten minutes), the
    // request channel and the cycle thread.
    void Start();
    // Ends the cycle thread and the registration timer; nothing when never
    // started.
    void Stop();
    bool IsStarted() const;

    // ---- ChannelWorkerInterface (cycle thread) ----
    void Execute() override;
    bool IsContinue() override { return true; }
    void OnFinish() override {}
    int GetInterval() override;

    // ---- EchonetAccessRequestCallback (request worker) ----
    void OnResponse() override;

    // Queues one access pass over the current device list.
    void PostAccessRequest();

    // The property's value as "0x" and its hex text; "" when no logged
    // device matches, the EPC text is refused or nothing was read.
    std::string ReadFromEchonetDevice(const ParameterMap& parameters);
    // True when the device confirmed the write; false also when no device
    // matches or a text is refused.
    bool WriteToEchonetDevice(const ParameterMap& parameters);
    // Every device controller writes its error-rate line.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    // A copy of the device-controller list.
    DeviceControllerList GetDeviceControllers() const;

    // One registration run: discovery, registration of new devices, device
    // controllers, PV start-up date and ECHONET device information.
    void AutoRegistration();

    // The definition file (name without ".xml") whose model key, class codes
    // and maker fit the device; "" when none does.
    static std::string FindDeviceSettingFile(const std::string& model, std::uint8_t class_group_code,
                                             std::uint8_t class_code, const std::string& manufacture_code,
                                             const std::string& version);
    static std::unique_ptr<XmlNode> CreateDeviceAddressNode(const std::string& address_no, const std::string& device_id,
                                                            const std::string& file_name,
                                                            const EchonetLite::EchonetDeviceInfo& device);
    static std::unique_ptr<XmlNode> CreateAutoInputPcsAddressNode(const std::string& address_no,
                                                                  const std::string& device_id);

private:
    void LoadChannelSetting();
    void AddDeviceController(const std::shared_ptr<EchonetDeviceController>& controller);
    bool ChkLgDev(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device) const;
    static std::shared_ptr<const XmlDataChannelAddress> ChkRecordDev(
        const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device,
        const XmlDataChannelAddress::AddressList* addresses);
    // The controller whose device the texts name, with the EPC accepted.
    std::shared_ptr<EchonetDeviceController> FindDevice(const ParameterMap& parameters, std::int32_t* epc) const;
    void SetPvStartupDate();
    void SetEchonetDeviceInfo();
    // The serials of the household solar units and storage batteries of the
    // settings; false without a device list.
    static bool GetEchonetSerials(std::vector<std::string>* solar, std::vector<std::string>* batteries);
    // One property of a device of the system's own maker, as the commands read it.
    std::string ReadProperty(const std::string& class_code, const std::string& serial, const std::string& epc);
    void OnRegistrationTimer(Poco::Timer& timer);
    // Seconds to int milliseconds, bounded.
    static int IntervalMilliseconds(std::int32_t seconds);

    std::unique_ptr<ChannelWorker> channel_worker_;
    DeviceControllerList device_controllers_;
    std::unique_ptr<Channel> request_channel_;
    std::int32_t reception_interval_ = 600000;  // seconds
    std::shared_ptr<SummaryChannel> summary_channel_;
    // The registration timer's thread; outlives the timer.
    std::unique_ptr<Poco::ThreadPool> registration_pool_;
    std::unique_ptr<Poco::Timer> registration_timer_;
    std::int32_t retry_count_ = 0;
    mutable std::mutex device_list_mutex_;
};

}  // namespace orvf
