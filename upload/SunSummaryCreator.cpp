/*
 * Builds an upload message as a tree of three levels: the root, one element with the logger's
 * identity and time, and the given records below that.
 */
#include "upload/SunSummaryCreator.h"

#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/DeviceRecordElement.h"
#include "upload/SunSummaryDataElement.h"

namespace orvf {

std::unique_ptr<SunSummaryDataElement> SunSummaryCreator::Create(const PVXMLElement::ElementList& records) {
    std::unique_ptr<SunSummaryDataElement> summary(new SunSummaryDataElement());
    // The stamp is taken when the tree is built, so a message that is sent later still carries
    // this time.
    std::unique_ptr<TimeStamp> now = TimeStamp::Now();
    const SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    auto device = std::make_shared<DeviceRecordElement>(settings->GetLoggerId(), settings->GetPlantId(),
                                                        settings->GetLoggerSerial(), std::move(now));
    summary->AddChild(device);
    for (const auto& record : records) device->AddChild(record);
    return summary;
}

}  // namespace orvf
