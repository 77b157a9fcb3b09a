/*
 * Decides whether a time lies in the hour window that the current month sets for errors or for
 * measurements. Update picks one entry per list of the general section by local month and passes
 * it to the setters, which swap it in under the mutex; the two queries read the windows under the
 * same mutex. Month and hour both come from ToLocal, so choosing a window and testing against it
 * follow the same time zone.
 */
#include "settings/VaildTimeManager.h"

#include <ctime>
#include <vector>

#include "foundation/Singleton.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralValidTime.h"

namespace orvf {

namespace {

// Local calendar fields of a time; TZ is re-read so that a zone changed at run
// time applies.
std::tm ToLocal(const TimeStamp& time) {
    // localtime_r, unlike localtime, is not required to look at TZ itself, so tzset has to run
    // before it.
    const std::time_t seconds = static_cast<std::time_t>(time.GetTimestamp().epochTime());
    std::tm local{};
    ::tzset();
    ::localtime_r(&seconds, &local);
    return local;
}

std::unique_ptr<ValidTimeWindow> WindowOfMonth(const std::vector<std::shared_ptr<XmlDataGeneralValidTime>>& entries,
                                               int month) {
    for (const auto& entry : entries) {
        if (entry && entry->GetMonth() == month) {
            std::unique_ptr<ValidTimeWindow> window(new ValidTimeWindow);
            // The bounds are taken over as they are: an entry from 22 to 6 gives a window that
            // holds neither hour 23 (not below 6) nor hour 3 (below 22).
            window->start = static_cast<std::int16_t>(entry->GetStartTime());
            window->end = static_cast<std::int16_t>(entry->GetEndTime());
            return window;
        }
    }
    return nullptr;
}

}  // namespace

VaildTimeManager::VaildTimeManager() {
    // The settings manager never calls back into this class while it
    // answers a getter, so asking it here cannot recurse.
    const std::shared_ptr<const XmlDataGeneral> general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    // With a null section both windows stay null, and the queries return true until a later Update
    // or setter installs a window.
    Update(general.get());
}

VaildTimeManager::~VaildTimeManager() = default;

VaildTimeManager* VaildTimeManager::GetInstance() { return Singleton<VaildTimeManager>::Get(); }

void VaildTimeManager::ResetInstanceForTest() { Singleton<VaildTimeManager>::Reset(); }

void VaildTimeManager::Update(const XmlDataGeneral* general) {
    if (general == nullptr) return;
    // tm_mon counts from 0, the entries from 1: January is 0 + 1 = 1.
    const int month = ToLocal(TimeStamp()).tm_mon + 1;

    std::unique_ptr<ValidTimeWindow> error_window = WindowOfMonth(general->GetErrorValidTime(), month);
    std::unique_ptr<ValidTimeWindow> measurement_window = WindowOfMonth(general->GetMeasurementValidTime(), month);
    // Null means the month has no entry. It must not reach the setter, which would drop the window
    // in force and so make every hour valid.
    if (error_window) SetErrorWindow(std::move(error_window));
    if (measurement_window) SetMeasurementWindow(std::move(measurement_window));
}

bool VaildTimeManager::IsErrorValidTime(const TimeStamp& time) const {
    const int hour = ToLocal(time).tm_hour;
    std::lock_guard<std::mutex> lock(mutex_);
    // The raw pointer is good only while the lock is held, since a setter on another thread may
    // destroy the window right after.
    return IsInside(error_window_.get(), hour);
}

bool VaildTimeManager::IsMeasurementValidTime(const TimeStamp& time) const {
    const int hour = ToLocal(time).tm_hour;
    std::lock_guard<std::mutex> lock(mutex_);
    return IsInside(measurement_window_.get(), hour);
}

void VaildTimeManager::SetErrorWindow(std::unique_ptr<ValidTimeWindow> window) {
    // Declared outside the inner block, so the old window is destroyed after the mutex has been
    // released.
    std::unique_ptr<ValidTimeWindow> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(error_window_);
        error_window_ = std::move(window);
    }
}

void VaildTimeManager::SetMeasurementWindow(std::unique_ptr<ValidTimeWindow> window) {
    std::unique_ptr<ValidTimeWindow> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(measurement_window_);
        measurement_window_ = std::move(window);
    }
}

// The caller must hold mutex_. A window from 8 to 17 accepts hour 8 and refuses hour 17.
bool VaildTimeManager::IsInside(const ValidTimeWindow* window, int hour) {
    return window == nullptr || window->ContainsHour(hour);
}

}  // namespace orvf
