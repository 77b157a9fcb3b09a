#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// The daemon tunables that the foundation itself needs: the log files, the
// storage card, the watchdog, the package list and the file transfer. The
// daemon-settings manager pushes them here whenever its values are loaded or
// changed; until the first push the defaults below hold (they are the
// defaults of LoggerSetting.xml). Readers take a copy, so a push never tears
// a value a reader is using.
class FoundationSettings {
public:
    struct Values {
        // Log files, with every clamp of the settings already applied.
        std::int32_t log_level = 1;
        bool enable_info_log = true;
        bool enable_log_buffered_io = true;
        std::string logger_log_max_file_size = "500KB";
        std::int32_t logger_log_max_roll_index = 12;
        std::int32_t logger_log_max_buffered_size = 4096;
        std::string info_log_max_file_size = "500KB";
        std::int32_t info_log_max_roll_index = 12;
        std::int32_t enable_raw_data_log = 0;
        std::string raw_data_log_max_file_size = "500KB";
        std::int32_t raw_data_log_max_roll_index = 12;
        std::string error_rate_log_max_file_size = "500KB";
        std::int32_t error_rate_log_max_roll_index = 12;
        std::string output_schedule_log_max_file_size = "500KB";
        std::int32_t output_schedule_log_max_roll_index = 12;
        std::int32_t output_schedule_log_max_buffered_size = 4096;
        bool output_schedule_enable_log_buffered_io = true;

        // Storage card folder (logical; rooted where it is used).
        std::string sdcard_path = "/media/sdcard";

        // Watchdog file (logical) and touch interval in seconds.
        std::string watchdog_file_path = "/mnt/system/check/orvl";
        std::int32_t watchdog_file_update_interval = 30;

        // The list of package names whose versions are reported (logical).
        std::string package_list_file_path = "/var/tmp/package_list";

        // File transfer. The password is a secret: never log or show it.
        std::string sftp_server_url = "sftp.local";
        std::string sftp_user_name = "orvlogger";
        std::string sftp_pass = "wyxq";
        std::string sftp_operation_script_path = "/usr/local/etc/orvfscript/sftp_operation.sh";

        bool operator==(const Values& other) const;
        bool operator!=(const Values& other) const { return !(*this == other); }
    };

    FoundationSettings() = delete;

    // A copy of the values in force.
    static Values Get();
    // Replaces every value.
    static void Set(const Values& values);
    // Tests only: back to the defaults.
    static void ResetForTest();
};

}  // namespace orvf
