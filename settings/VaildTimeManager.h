#pragma once

#include <memory>
#include <mutex>

#include "foundation/Singleton.h"
#include "settings/ValidTimeWindow.h"

namespace orvf {

class TimeStamp;
class XmlDataGeneral;

// This month's error window and measurement window of the plant settings.
// Without a window every time counts as valid. The windows are taken when the
// instance is created and each time the plant settings are loaded from the
// file; a change of month alone does not change them.
class VaildTimeManager {
public:
    virtual ~VaildTimeManager();

    VaildTimeManager(const VaildTimeManager&) = delete;
    VaildTimeManager& operator=(const VaildTimeManager&) = delete;

    // Created on first use from the general section of the plant settings.
    static VaildTimeManager* GetInstance();
    // Tests only: destroys the instance; the next GetInstance builds a new one.
    static void ResetInstanceForTest();

    // For each of the two lists, the first entry of the current local month
    // replaces that window; without such an entry the window stays as it was.
    // A null section changes nothing.
    void Update(const XmlDataGeneral* general);

    // True without an error window, otherwise whether the local hour of the
    // time lies in the window.
    bool IsErrorValidTime(const TimeStamp& time) const;
    bool IsMeasurementValidTime(const TimeStamp& time) const;

    // Installs a window (null: none), destroying the previous one.
    void SetErrorWindow(std::unique_ptr<ValidTimeWindow> window);
    void SetMeasurementWindow(std::unique_ptr<ValidTimeWindow> window);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    VaildTimeManager();

    static bool IsInside(const ValidTimeWindow* window, int hour);

    mutable std::mutex mutex_;
    std::unique_ptr<ValidTimeWindow> error_window_;
    std::unique_ptr<ValidTimeWindow> measurement_window_;
};

}  // namespace orvf
