#pragma once

#include <memory>

#include "message/PVXMLElement.h"

namespace orvf {

class SunSummaryDataElement;

// Wraps the records of a summary, error or contact upload in
// sun_summary_data / d, the `d` naming the logger and the time of sending.
class SunSummaryCreator {
public:
    SunSummaryCreator() = delete;

    // The records go under `d` in list order (none: `d` stays empty). The
    // logger id, plant id and serial come from the plant settings, "" each
    // when they have no logger attributes; the time is now.
    static std::unique_ptr<SunSummaryDataElement> Create(const PVXMLElement::ElementList& records);
};

}  // namespace orvf
