// What the settings and device-file command tests share: a temporary root
// with a plant settings file whose cloud is the test cloud on loopback, the
// executor run on the test's thread, and a way to make the settings folder
// read-only for the command even when the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "command/CommandLifecycleLock.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"

namespace orvf {
namespace command_test {

// One plant: an address on channel 1 using the definition file `device_file`
// (no ".xml"); the cloud at url when given (cloud cooperation on).
struct PlantFile {
    std::string url;
    bool registered = true;
    std::string zone = "Asia/Tokyo";
    std::string name = "Plant A";
    std::string device_file = "KestrelWorks_KW-PCS10";
    std::string self_consumption;  // the enabled value, "" for none

    std::string Text() const {
        const std::string ids = registered ? R"( loggerId="L1" plantId="P1")" : "";
        std::string general = "<general><plantName>" + name + "</plantName><system><timezone>" + zone +
                              "</timezone></system>";
        if (!url.empty()) general += "<serverUrl>" + url + "</serverUrl><cloudCooperation>1</cloudCooperation>";
        if (!self_consumption.empty()) {
            general += "<selfConsumptionControl enabled=\"" + self_consumption + "\"></selfConsumptionControl>";
        }
        general += "</general>";
        return "<logger" + ids + R"( serial="S1" timestamp="20240101000000">)" + general +
               R"(<channelList maxDeviceId="1"><channel no="1"><addressList><address no="1"><deviceId>1</deviceId>)"
               "<deviceName>D1</deviceName><type>PCS</type><deviceSettingFile>" +
               device_file + "</deviceSettingFile></address></addressList></channel></channelList></logger>";
    }
};

inline std::string Data(const std::string& inner) { return "<requestData>" + inner + "</requestData>"; }

inline std::string RunCommand(const std::string& command, const std::string& data = "") {
    ReceiveRequestCommandExecutor executor;
    return executor.Execute(Request("7", command, data));
}

inline Response Execute(const std::string& command, const std::string& data = "") {
    return Read(RunCommand(command, data));
}

// The thread drops the right to write where the file modes forbid it (root
// has it); the rest of the process keeps it.
inline bool DropFileOverride() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The command run with the settings folder read-only.
inline Response ExecuteReadOnly(const std::string& command, const std::string& data = "") {
    const std::string folder = FileUtil::GetSettingsXmlDirPath();
    ::chmod(folder.c_str(), 0555);
    Response response = std::async(std::launch::async, [&] {
                            EXPECT_TRUE(DropFileOverride());
                            return Execute(command, data);
                        }).get();
    ::chmod(folder.c_str(), 0755);
    return response;
}

// A root with the plant file in force and the test cloud; every process the
// commands run is recorded (exit 0 unless queued otherwise).
class SettingsCommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        runner_ = std::make_unique<ScopedRecordingProcessRunner>();
        lifecycle_ = std::make_unique<ScopedLifecycle>();
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        cloud_.Start();
        root_->WriteFile("/usr/share/zoneinfo/Asia/Tokyo", "TZif");
        root_->WriteFile("/usr/share/zoneinfo/Europe/Berlin", "TZif");
    }
    void TearDown() override {
        // A server stopped by a test leaves the commands giving up at once.
        CommandLifecycleLock::SetStopping(false);
        lifecycle_.reset();
        TestRoot::ResetSingletons();
        cloud_.Stop();
        runner_.reset();
        root_.reset();
    }

    void Install(const PlantFile& plant) {
        root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), plant.Text());
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    }
    PlantFile Plant(bool registered = true) const {
        PlantFile plant;
        plant.url = cloud_.Url();
        plant.registered = registered;
        return plant;
    }
    std::string SettingsBytes() const { return root_->ReadFile(FileUtil::GetSystemSettingXmlPath()); }
    std::string BackupBytes() const { return root_->ReadFile(FileUtil::GetSystemSettingBackupXmlPath()); }
    std::vector<std::string> LifecycleCalls() const { return (*lifecycle_)->Calls(); }
    std::vector<std::vector<std::string>> Processes(const std::string& program) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& call : (*runner_)->Calls()) {
            if (!call.argv.empty() && call.argv[0] == program) found.push_back(call.argv);
        }
        return found;
    }
    std::vector<std::string> CloudCommands() const {
        std::vector<std::string> commands;
        for (const auto& request : cloud_.Requests()) commands.push_back(request.command);
        return commands;
    }

    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<ScopedRecordingProcessRunner> runner_;
    std::unique_ptr<ScopedLifecycle> lifecycle_;
    TestCloudServer cloud_;
};

}  // namespace command_test
}  // namespace orvf
