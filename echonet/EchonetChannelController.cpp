#include "echonet/EchonetChannelController.h"

#include <Poco/Timer.h>

#include "echonet/EchonetDeviceController.h"
#include "foundation/Channel.h"
#include "foundation/XmlNode.h"
#include "rs485/ChannelWorker.h"
#include "upload/SummaryChannel.h"

namespace orvf {

// Stand-in: runs an empty cycle; no discovery, no device.
EchonetChannelController::EchonetChannelController() : request_channel_(std::make_unique<Channel>(1)) {}

EchonetChannelController::~EchonetChannelController() { Stop(); }

void EchonetChannelController::Start() {
    if (channel_worker_) return;
    channel_worker_ = std::make_unique<ChannelWorker>(this, "ENChCtl");
    channel_worker_->Start();
}

void EchonetChannelController::Stop() {
    if (!channel_worker_) return;
    channel_worker_->Stop();
    channel_worker_->Join();
    channel_worker_.reset();
}

bool EchonetChannelController::IsStarted() const { return channel_worker_ != nullptr; }

void EchonetChannelController::Execute() {}

int EchonetChannelController::GetInterval() { return 600000; }

void EchonetChannelController::OnResponse() {}

void EchonetChannelController::PostAccessRequest() {}

std::string EchonetChannelController::ReadFromEchonetDevice(const ParameterMap&) { return ""; }

int EchonetChannelController::WriteToEchonetDevice(const ParameterMap&) { return 0; }

void EchonetChannelController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>&) {}

EchonetChannelController::DeviceControllerList EchonetChannelController::GetDeviceControllers() const {
    std::lock_guard<std::mutex> lock(device_list_mutex_);
    return device_controllers_;
}

void EchonetChannelController::AutoRegistration() {}

std::string EchonetChannelController::FindDeviceSettingFile(const std::string&, std::uint8_t, std::uint8_t,
                                                            const std::string&, const std::string&) {
    return "";
}

std::unique_ptr<XmlNode> EchonetChannelController::CreateDeviceAddressNode(const std::string&, const std::string&,
                                                                          const std::string&,
                                                                          const EchonetLite::EchonetDeviceInfo&) {
    return nullptr;
}

std::unique_ptr<XmlNode> EchonetChannelController::CreateAutoInputPcsAddressNode(const std::string&,
                                                                                const std::string&) {
    return nullptr;
}

}  // namespace orvf
