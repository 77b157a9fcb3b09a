/*
 * Keeps one process-wide set of values behind a mutex, built with the defaults at the first Get or
 * Set. Both lock before they touch it, and the test reset goes through Set.
 */
#include "foundation/FoundationSettings.h"

#include <mutex>
#include <tuple>

#include "foundation/SingletonRegistry.h"

namespace orvf {

namespace {

// Never destroyed: log flush threads may read while the process exits.
std::mutex& ValuesMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Call only with ValuesMutex held: the reference leads straight to the shared values.
FoundationSettings::Values& Current() {
    static auto* values = [] {
        // Runs while Get or Set holds ValuesMutex, so Register must not call the reset itself: Set
        // would lock the same mutex twice.
        SingletonRegistry::Register(&FoundationSettings::ResetForTest);
        return new FoundationSettings::Values();
    }();
    return *values;
}

// The tuple holds references into v, not copies, so v must outlive it. A field added to Values but
// not here would be ignored by both comparisons.
auto Tie(const FoundationSettings::Values& v) {
    return std::tie(v.log_level, v.enable_info_log, v.enable_log_buffered_io, v.logger_log_max_file_size,
                    v.logger_log_max_roll_index, v.logger_log_max_buffered_size, v.info_log_max_file_size,
                    v.info_log_max_roll_index, v.enable_raw_data_log, v.raw_data_log_max_file_size,
                    v.raw_data_log_max_roll_index, v.error_rate_log_max_file_size, v.error_rate_log_max_roll_index,
                    v.output_schedule_log_max_file_size, v.output_schedule_log_max_roll_index,
                    v.output_schedule_log_max_buffered_size, v.output_schedule_enable_log_buffered_io,
                    v.sdcard_path, v.watchdog_file_path, v.watchdog_file_update_interval, v.package_list_file_path,
                    v.sftp_server_url, v.sftp_user_name, v.sftp_pass, v.sftp_operation_script_path);
}

}  // namespace

bool FoundationSettings::Values::operator==(const Values& other) const { return Tie(*this) == Tie(other); }

FoundationSettings::Values FoundationSettings::Get() {
    std::lock_guard<std::mutex> lock(ValuesMutex());
    return Current();
}

void FoundationSettings::Set(const Values& values) {
    std::lock_guard<std::mutex> lock(ValuesMutex());
    Current() = values;
}

void FoundationSettings::ResetForTest() { Set(Values()); }

}  // namespace orvf
