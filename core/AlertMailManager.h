#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class SendRequestResult;
class TimeStamp;

// The alert policy of one error level, made afresh for each event: whether
// events of the level go to the cloud server now and whether an alert mail
// may be asked for now, from the level's entry of the plant settings' alert
// section; and the mail request itself (the server composes and sends the
// mail). Nothing is cached or shared, so any thread may make one.
class AlertMailManager {
public:
    explicit AlertMailManager(const std::string& level);
    virtual ~AlertMailManager();

    // Mail mode and cloud flag of the level: 0 and 1 to begin with; "S", "8"
    // and "R8" take 2 and 1 when the settings have an alert section; the
    // level's first entry of the section overrides both.
    void LoadSetting(const std::string& level);

    // The cloud flag is 1 and the mail mode 0 or 1.
    bool IsEnable() const;
    // Both: the cloud flag is 1, and now lies in the error valid-time
    // window, or force is 1, or the mail mode is 0.
    bool IsEnableSendCloud(int force) const;
    bool IsEnableSendMail(int force) const;

    // Each sends "SendLoggerAlertMail" for the level, with now or with the
    // given time (a stored row's), waits (bounded) for the server's answer
    // and logs a refusal.
    std::shared_ptr<SendRequestResult> SendLoggerAlertMailNow(const std::string& error_code,
                                                              const std::string& description,
                                                              const std::string& pcs_name,
                                                              const std::string& device_name,
                                                              const std::string& contact_number,
                                                              const std::string& contact_name);
    std::shared_ptr<SendRequestResult> SendLoggerAlertMailAt(const TimeStamp& time, const std::string& error_code,
                                                             const std::string& description,
                                                             const std::string& pcs_name,
                                                             const std::string& device_name,
                                                             const std::string& contact_number,
                                                             const std::string& contact_name);
    std::shared_ptr<SendRequestResult> SendLoggerAlertMail(const TimeStamp& time, const std::string& error_code,
                                                           const std::string& description,
                                                           const std::string& pcs_name,
                                                           const std::string& device_name,
                                                           const std::string& contact_number,
                                                           const std::string& contact_name);

    const std::string& GetLevel() const { return level_; }
    std::int32_t GetMailMode() const { return mail_mode_; }
    std::int32_t GetCloudFlag() const { return cloud_flag_; }

private:
    bool IsAllowed(int force, const std::string& what) const;

    std::string level_;
    std::int32_t mail_mode_ = 0;
    std::int32_t cloud_flag_ = 1;
};

}  // namespace orvf
