#include "upload/CloudSyncController.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <exception>
#include <memory>

#include "devicedef/DeviceOperationFactory.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"
#include "foundation/SftpUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "ClSyncCtl";
const std::string kExtension = ".xml";

// Whether the server accepted the request: its answer came (within the send
// manager's bounded wait) and was "SUCCESS". A request that could not even
// be built counts as refused.
template <class SendFunction>
bool IsAccepted(const std::string& what, SendFunction send) {
    try {
        ServerSendManager::ResultFuture future = send(ServerSendManager::GetInstance());
        const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
        return result && result->IsSuccess();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, what + " fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, what + " fail." + std::string(e.what()));
    }
    return false;
}

// A regular file, not a link to one: the script writes what the server
// holds, and nothing it wrote may lead out of the download folder.
bool IsRegularFile(const std::string& path) {
    try {
        Poco::File file(path);
        return !file.isLink() && file.isFile();
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace

CloudSyncController::CloudSyncController() = default;

CloudSyncController::~CloudSyncController() = default;

bool CloudSyncController::Sync(bool download_device_files, bool send_app_version) {
    if (!IsAccepted("Sync", [](ServerSendManager* manager) { return manager->SendReceiveConfig(); })) {
        LoggerLog::Error(kTag, "Snd SystemSetting.xml to Srv fail.");
        return false;
    }
    if (send_app_version) SendAppVersion("", "", "");
    if (download_device_files) {
        LoggerLog::Info(kTag, "Dl dev xml from srv...");
        const std::string remote_path = LoggerSettingXmlManager::GetInstance()->GetFirstUpdateSFTPDeviceXmlPath();
        for (int attempt = 0; attempt < kDownloadTries; ++attempt) {
            if (DownloadDeviceFiles(remote_path)) {
                LoggerLog::Info(kTag, "Dl dev xml from srv... SUCCESS");
                break;
            }
            LoggerLog::Error(kTag, "Dl DevXml fail. [" + LogSafeText::Escape(remote_path) + "]");
            // A stop ends the script at once; trying again would only be
            // ended as well.
            if (ProcessRunner::AreProgramsEnding()) break;
        }
    }
    // The answer is about the settings file only.
    return true;
}

bool CloudSyncController::SendAppVersion(const std::string& status, const std::string& identifier,
                                         const std::string& detail) {
    if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) return true;
    if (!IsAccepted("SendAppVersion", [&](ServerSendManager* manager) {
            return manager->SendUpdateApplicationResponse(status, identifier, detail);
        })) {
        LoggerLog::Error(kTag, "Snd app ver fail.");
        return false;
    }
    return true;
}

bool CloudSyncController::DownloadDeviceFiles(const std::string& remote_path) {
    // The script writes into a folder of its own: a file cut short or not a
    // definition at all must never take the place of a good one.
    const std::string download_folder = FileUtil::GetDeviceXmlDownloadDirPath();
    if (FileUtil::Exists(download_folder)) FileUtil::RemoveFile(download_folder, true);
    if (!FileUtil::CreateDirectory(download_folder, true)) return false;

    bool complete = SftpUtil::GetAll(remote_path, download_folder + "/");
    if (complete) {
        const DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
        for (const std::string& name : FileUtil::ListFiles(download_folder)) {
            const std::string path = download_folder + "/" + name;
            // Only definition files go into the definition folder.
            if (!FileUtil::IsPlainFileName(name) || !StringUtil::EndsWith(name, kExtension) || !IsRegularFile(path)) {
                LoggerLog::Warning(kTag, "Dl DevXml skipped. [" + LogSafeText::Escape(name) + "]");
                continue;
            }
            std::string bytes;
            std::string failure;
            if (AtomicFile::ReadLimited(path, XmlNode::kMaxFileSize, &bytes, &failure) != AtomicFile::ReadResult::kOk ||
                !factory->InstallDevXml(name, bytes)) {
                LoggerLog::Error(kTag, "Dl DevXml refused. [" + LogSafeText::Escape(name) + "]");
                complete = false;
            }
        }
    }
    FileUtil::RemoveFile(download_folder, true);
    return complete;
}

}  // namespace orvf
