/*
 * Turns one status log row into a line of text or into an error element for the server.
 */
#include "database/StatusLogData.h"

#include "foundation/TimeStamp.h"
#include "message/ErrorRecordElement.h"

namespace orvf {

std::string StatusLogData::ToString() const {
    return "StatusLogData [time=" + time + ", errorLevel=" + errorLevel + ", physicalId=" + physicalId +
           ", errorCode=" + errorCode + ", errorDetail=" + errorDetail + ", deviceName=" + deviceName +
           ", deviceNumber=" + deviceNumber + "]<br/>";
}

std::shared_ptr<ErrorRecordElement> StatusLogData::CreateErrorRecordElement(int index) const {
    std::unique_ptr<TimeStamp> stamp = TimeStamp::ParseDateTime(time);
    // release() gives up ownership of the parsed time, so the element receives a raw pointer; the
    // detail text and the sent flag are not passed on.
    return std::make_shared<ErrorRecordElement>(physicalId, errorLevel, errorCode, stamp.release(), deviceName,
                                                deviceNumber, index);
}

}  // namespace orvf
