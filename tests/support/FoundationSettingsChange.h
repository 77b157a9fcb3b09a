#pragma once

#include <functional>

#include "foundation/FoundationSettings.h"

namespace orvf {

// Changes some of the values the daemon settings push to the foundation, as
// a load of LoggerSetting.xml would; the test root puts the defaults back.
inline void ChangeFoundationSettings(const std::function<void(FoundationSettings::Values&)>& change) {
    FoundationSettings::Values values = FoundationSettings::Get();
    change(values);
    FoundationSettings::Set(values);
}

}  // namespace orvf
