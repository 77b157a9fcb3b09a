#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

class SystemSettingXmlManager;
class XmlNode;

// What the commands that replace the plant settings share: the settings in
// force as they were when the command began (completion state, time zone),
// the check of a received settings file in a manager of its own, the change
// of the time zone and the save that puts both settings files back as they
// were when it fails. One object per command run; the caller holds the
// command life-cycle lock.
class SystemSettingReplacement {
public:
    // Reads the completion state and the time zone of the settings in force.
    explicit SystemSettingReplacement(const std::string& tag);
    ~SystemSettingReplacement();
    SystemSettingReplacement(const SystemSettingReplacement&) = delete;
    SystemSettingReplacement& operator=(const SystemSettingReplacement&) = delete;

    // The settings were not complete before: the first completed
    // configuration.
    bool WasIncomplete() const;
    const std::string& GetPreviousTimezone() const { return previous_zone_; }

    // The `logger` element directly inside requestData, or null.
    static Poco::XML::Element* FindLogger(Poco::XML::Element* request_data);
    // The tree checked in a manager of its own: it builds and names no server
    // that is not an http or https one. Null when it fails; the settings in
    // force are not touched either way.
    static std::unique_ptr<SystemSettingXmlManager> CheckLoad(std::unique_ptr<XmlNode> tree);

    // Sets the time zone of the received settings when it differs from the
    // previous one. A name that is no zone of this box, or a change that
    // fails, logs "Chg time zone fail." and leaves the zone as it was.
    void ChangeTimezone(const std::string& zone);
    // Puts the previous zone back after a change that went through.
    void RestoreTimezone();

    // Saves the manager's tree (backup of the old file first). The save
    // fails also when SystemSetting.xml is then shorter than minimum_size.
    // A failed save puts SystemSetting.xml and its backup back as they were
    // before it, byte for byte.
    bool Save(SystemSettingXmlManager& manager, std::uint64_t minimum_size = 0);
    // Both files as they were when the last TakeSnapshot ran.
    void TakeSnapshot();
    void RestoreSnapshot();

private:
    struct FileState {
        // False when the file could not be read: it is then left alone.
        bool known = false;
        bool exists = false;
        std::string bytes;
    };
    static FileState Read(const std::string& path);
    void PutBack(const std::string& path, const FileState& state);

    std::string tag_;
    int previous_state_ = 0;
    std::string previous_zone_;
    bool zone_changed_ = false;
    FileState settings_;
    FileState backup_;
};

}  // namespace orvf
