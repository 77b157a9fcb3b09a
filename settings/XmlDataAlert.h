#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;

// The alert settings per error level (element "alert").
class XmlDataAlert {
public:
    // How events of one error level are reported (element "alertLevelList").
    class AlertLevel {
    public:
        using AddressList = std::vector<std::shared_ptr<const std::string>>;

        AlertLevel(const XmlNode& node, const std::string& level);
        virtual ~AlertLevel();

        const std::string& GetLevel() const { return level_; }
        // Mail mode of the level.
        std::int32_t GetDisableOutsideErrorValidTime() const { return disable_outside_error_valid_time_; }
        // Cloud flag of the level.
        std::int32_t GetIsEnableNotifyAlert() const { return is_enable_notify_alert_; }
        const std::string& GetTitle() const { return title_; }
        const std::string& GetHead() const { return head_; }
        const std::string& GetBody() const { return body_; }
        const std::string& GetFooter() const { return footer_; }
        const AddressList& GetSenderMailAddressList() const { return sender_mail_address_list_; }
        const AddressList& GetSenderMailBccAddressList() const { return sender_mail_bcc_address_list_; }

    private:
        void ReadChildren(const XmlNode& node);

        std::string level_;
        std::int32_t disable_outside_error_valid_time_ = 0;
        std::int32_t is_enable_notify_alert_ = 0;
        std::string title_;
        std::string head_;
        std::string body_;
        std::string footer_;
        AddressList sender_mail_address_list_;
        AddressList sender_mail_bcc_address_list_;
    };

    using AlertLevels = std::vector<std::shared_ptr<const AlertLevel>>;

    virtual ~XmlDataAlert();

    // Empty for a null node or one not named "alert".
    static std::unique_ptr<XmlDataAlert> Parse(const XmlNode* node);

    // Every entry in document order; several may carry the same level.
    const AlertLevels& GetAlertLevelList() const { return alert_level_list_; }
    // The first entry of that level, or empty.
    std::shared_ptr<const AlertLevel> FindAlertLevel(const std::string& level) const;

private:
    XmlDataAlert();

    AlertLevels alert_level_list_;
};

}  // namespace orvf
