// The edit operations of SystemSettingXmlManager: single settings changed in
// a fresh tree of SystemSetting.xml, saved with a backup and, for most of
// them, uploaded to the cloud server. Loading, saving and the queries are in
// SystemSettingXmlManager.cpp.

#include "settings/SystemSettingXmlManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/SystemErrorManager.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

struct SystemSettingXmlManager::EditOrigin {
    // A second parse of the file, untouched by the edit.
    std::unique_ptr<XmlNode> tree;
    // The file exactly as it was, so that putting it back restores it byte
    // for byte.
    std::string bytes;
};

namespace {

const std::string kTag = "SystemSettingXmlMgr";

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Replaces the file with the given bytes: temporary file in the same folder,
// fsync, rename, fsync of the folder. Failures are reported and logged.
bool WriteBytesSafely(const std::string& path, const std::string& bytes) {
    std::string failure;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    std::string temp_template = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(&temp_template[0], O_CLOEXEC);
    if (fd < 0) {
        failure = "create failed: " + ErrnoText(errno);
    } else {
        const std::string temp_path = temp_template;
        if (::fchmod(fd, mode) != 0) failure = "chmod failed: " + ErrnoText(errno);
        std::size_t done = 0;
        while (failure.empty() && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = "write failed: " + ErrnoText(errno);
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
        if (failure.empty() && ::fsync(fd) != 0) failure = "fsync failed: " + ErrnoText(errno);
        if (::close(fd) != 0 && failure.empty()) failure = "close failed: " + ErrnoText(errno);
        if (failure.empty() && ::rename(temp_path.c_str(), path.c_str()) != 0) {
            failure = "rename failed: " + ErrnoText(errno);
        }
        if (!failure.empty()) ::unlink(temp_path.c_str());
    }
    if (failure.empty()) {
        const int dir_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) {
            failure = "folder sync failed: " + ErrnoText(errno);
        } else {
            if (::fsync(dir_fd) != 0 && errno != EINVAL && errno != EROFS) {
                failure = "folder sync failed: " + ErrnoText(errno);
            }
            ::close(dir_fd);
        }
    }
    if (!failure.empty()) {
        SystemErrorManager::GetInstance()->DetectFileOperationError();
        LoggerLog::Error(kTag, "write file fail. file:[" + path + "]err[" + failure + "]");
        return false;
    }
    return true;
}

XmlNode* AppendChild(XmlNode& parent, const std::string& name, const std::string& value = std::string()) {
    std::unique_ptr<XmlNode> child(new XmlNode(name));
    child->SetValue(value);
    XmlNode* view = child.get();
    parent.AddChild(std::move(child));
    return view;
}

// Sets the value of the child found at `path` below `root`, or appends a new
// child of that name to the parent path. False when the parent is missing.
bool SetOrCreate(XmlNode& root, const std::string& parent_path, const std::string& name, const std::string& value) {
    XmlNode* node = root.Find(parent_path + "/" + name);
    if (node != nullptr) {
        node->SetValue(value);
        return true;
    }
    XmlNode* parent = root.Find(parent_path);
    if (parent == nullptr) {
        LoggerLog::Error(kTag, "not exists " + parent_path);
        return false;
    }
    AppendChild(*parent, name, value);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- common pattern

bool SystemSettingXmlManager::BeginEdit(std::unique_ptr<XmlNode>& tree, EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    tree = LoadCurrentSystemSettingXmlNode();
    if (!tree) return false;
    origin.tree = LoadCurrentSystemSettingXmlNode();
    if (!origin.tree) {
        tree.reset();
        return false;
    }
    origin.bytes = StringUtil::ReadFile(FileUtil::GetSystemSettingXmlPath());
    return true;
}

bool SystemSettingXmlManager::CommitEdit(std::unique_ptr<XmlNode> tree, EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    RefreshLoggerAttributes(tree.get(), true);
    // A tree that builds no model is not saved: model and file stay as they were.
    if (!LoadFromXmlNode(std::move(tree))) return false;
    if (Save()) return true;

    // The edited settings did not reach storage: the model must not show them.
    LoggerLog::Error(kTag, "SystemSetting.xml save fail. previous settings kept.");
    LoadFromXmlNode(std::move(origin.tree));
    const std::string path = FileUtil::GetSystemSettingXmlPath();
    // The write replaces the file atomically, but a failure after the rename
    // (the folder sync) leaves the new file in place.
    if (StringUtil::ReadFile(path) != origin.bytes) WriteBytesSafely(path, origin.bytes);
    return false;
}

void SystemSettingXmlManager::RestoreEdit(EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    LoadFromXmlNode(std::move(origin.tree));
    // The refused file becomes the backup, the file as it was the current one.
    Backup();
    if (!WriteBytesSafely(FileUtil::GetSystemSettingXmlPath(), origin.bytes)) {
        LoggerLog::Error(kTag, "SystemSetting.xml restore fail.");
    }
}

// ---------------------------------------------------------------- edits

bool SystemSettingXmlManager::SetDefaultUseMqtt() {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    XmlNode* use_mqtt = tree->Find(kXmlGeneral + "/" + kXmlGeneralUseMqtt);
    if (use_mqtt != nullptr && !use_mqtt->value_.empty()) return true;
    if (use_mqtt != nullptr) {
        use_mqtt->SetValue("1");
    } else {
        XmlNode* general = tree->Find(kXmlGeneral);
        // Without a general section there is nothing the flag could belong to.
        if (general == nullptr) {
            LoggerLog::Error(kTag, "not exists " + kXmlGeneral);
            return true;
        }
        AppendChild(*general, kXmlGeneralUseMqtt, "1");
    }
    return CommitEdit(std::move(tree), origin);
}

bool SystemSettingXmlManager::SetPurchaseMeterControl(const std::string& meter_name,
                                                      const std::map<std::string, std::string>& settings) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    XmlNode* list = tree->Find(kXmlDeviceList + "/pulseElectricityMeterList");
    if (list == nullptr) {
        LoggerLog::Error(kTag, "not exists deviceList/pulseElectricityMeterList");
        return false;
    }

    bool changed = false;
    for (const auto& meter : *list->children_) {
        if (!meter || meter->GetAttribute(kXmlMeterMeterName) != meter_name) continue;
        XmlNode* control = nullptr;
        for (const auto& child : *meter->children_) {
            if (child && child->name_ == kXmlGeneralPurchaseMeterControl) {
                control = child.get();
                break;
            }
        }
        if (control == nullptr) {
            control = AppendChild(*meter, kXmlGeneralPurchaseMeterControl);
            control->SetAttribute(kXmlPurchaseMeterControlEnabled, "1");
            for (const auto& setting : settings) AppendChild(*control, setting.first, setting.second);
            changed = true;
            continue;
        }
        if (control->GetAttribute(kXmlPurchaseMeterControlEnabled) != "1") {
            control->SetAttribute(kXmlPurchaseMeterControlEnabled, "1");
            changed = true;
        }
        for (const auto& setting : settings) {
            XmlNode* field = nullptr;
            for (const auto& child : *control->children_) {
                if (child && child->name_ == setting.first) {
                    field = child.get();
                    break;
                }
            }
            const std::string current = field != nullptr ? field->value_ : std::string();
            if (current == setting.second) continue;
            if (field != nullptr) {
                field->SetValue(setting.second);
            } else {
                AppendChild(*control, setting.first, setting.second);
            }
            changed = true;
        }
    }

    if (changed) return CommitEdit(std::move(tree), origin);
    return true;
}

bool SystemSettingXmlManager::ApplyXmlNode(std::unique_ptr<XmlNode> tree, bool refresh, bool apply) {
    if (!tree) return false;
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    RefreshLoggerAttributes(tree.get(), refresh);
    if (!apply) return true;
    if (!LoadFromXmlNode(std::move(tree))) return false;
    if (Save()) return true;
    // The model must not show settings that did not reach storage.
    LoggerLog::Error(kTag, "SystemSetting.xml save fail. previous settings kept.");
    LoadFromXmlNode(LoadCurrentSystemSettingXmlNode());
    return false;
}

}  // namespace orvf
