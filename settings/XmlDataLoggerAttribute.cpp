/*
 * Copies the identifying attributes of the root element into an object that offers only read
 * access afterwards. Parse looks at attributes alone, never at children, and stores the texts as
 * they come, with a length check on the name only. Empty ids do not make it fail;
 * HasLoggerIdAndPlantId lets callers test for them.
 */
#include "settings/XmlDataLoggerAttribute.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {
const std::string kTag = "XmlDatLAtt";
const std::string kXmlLogger = "logger";
}  // namespace

XmlDataLoggerAttribute::~XmlDataLoggerAttribute() = default;

std::unique_ptr<XmlDataLoggerAttribute> XmlDataLoggerAttribute::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlLogger) return nullptr;

    std::unique_ptr<XmlDataLoggerAttribute> attribute(new XmlDataLoggerAttribute);
    attribute->timestamp_ = node->GetAttribute(kXmlLoggerTimestamp);
    attribute->serial_ = node->GetAttribute(kXmlLoggerSerial);
    attribute->version_ = node->GetAttribute(kXmlLoggerVersion);
    attribute->appversion_ = node->GetAttribute(kXmlLoggerAppversion);
    attribute->logger_id_ = node->GetAttribute(kXmlLoggerLoggerId);
    attribute->plant_id_ = node->GetAttribute(kXmlLoggerPlantId);
    attribute->plane_name_ = node->GetAttribute(kXmlLoggerPlaneName);

    // The name goes into server messages with a fixed-size field.
    if (attribute->plane_name_.size() > kPlaneNameMaxLength) {
        LoggerLog::Debug(kTag, "plant_name has a len greater than " + std::to_string(kPlaneNameMaxLength) + ".");
        attribute->plane_name_.clear();
    }
    return attribute;
}

}  // namespace orvf
