/*
 * Walks the element tree of one device, gathers the parts in a local Walk and finally moves them
 * into a new DeviceOperation. ReadDevice hands sections to the helpers, which fill the Walk in
 * file order and treat a null from a Create call as "not this kind of element". Parts are joined
 * only after the loop, so the sections may come in any order. Nothing is kept between calls.
 */
#include "devicedef/DeviceDefinitionReader.h"

#include <utility>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/ErrorCodeList.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/OperationSequence.h"
#include "devicedef/QueryInfo.h"
#include "devicedef/ResponseInfo.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "DevDef";

// Holds the parts of one device while its sections are read. The error-code object exists from the
// start because lists are added to it one by one; the other pointers stay null when their section
// is absent.
struct Walk {
    DeviceOperation::OperationTable operations;
    DeviceOperation::SequenceTable sequences;
    DeviceOperation::QueryTable queries;
    DeviceOperation::ResponseTable responses;
    std::unique_ptr<DeviceInfo> device_info;
    std::shared_ptr<Variables> variables;
    std::shared_ptr<Structures> structures;
    std::unique_ptr<ErrorCodeList> error_codes = std::make_unique<ErrorCodeList>();
    std::string error_check;
};

void ReadOperations(const XmlNode& element, Walk& walk) {
    for (const auto& child : *element.children_) {
        if (!child) continue;
        // Each child is offered to the sequence factory first and to the operation factory only if
        // that gives null, so one element enters at most one table.
        if (auto sequence = OperationSequence::Create(*child)) {
            walk.sequences[std::to_string(sequence->GetSequenceId())] = sequence;
        } else if (auto operation = OperationInfo::Create(*child)) {
            walk.operations[std::to_string(operation->GetOperationId())] = operation;
        }
    }
}

void ReadProperty(const XmlNode& element, Walk& walk) {
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevSectionVariables) {
            // A second variables or structures section replaces the whole earlier object instead
            // of merging with it, while each error-code section goes into the same object.
            walk.variables = Variables::CreateVariables(*child);
        } else if (child->name_ == kDevSectionStructures) {
            walk.structures = Structures::Create(*child);
        } else if (child->name_ == kDevSectionErrCodeList) {
            walk.error_codes->AddElement(*child);
        }
    }
}

// Several properties sections in one device share the Walk, so their queries and responses end up
// in the same tables and the last error check text wins.
void ReadProperties(const XmlNode& element, Walk& walk) {
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevSectionProperty) {
            ReadProperty(*child, walk);
        } else if (child->name_ == kDevSectionQueries) {
            for (const auto& layout : *child->children_) {
                if (!layout) continue;
                if (auto query = QueryInfo::Create(*layout)) walk.queries[std::to_string(query->GetQueryId())] = query;
            }
        } else if (child->name_ == kDevSectionResponses) {
            for (const auto& layout : *child->children_) {
                if (!layout) continue;
                if (auto response = ResponseInfo::Create(*layout)) {
                    walk.responses[std::to_string(response->GetResponseId())] = response;
                }
            }
        } else if (child->name_ == kDevSectionErrorCheck) {
            walk.error_check = child->value_;
        }
    }
}

}  // namespace

std::shared_ptr<DeviceOperation> DeviceDefinitionReader::ReadDevices(const std::string& device_key,
                                                                     const XmlNode& root) {
    if (root.name_ != kDevSectionDevices) return nullptr;
    for (const auto& child : *root.children_) {
        // The first device element settles the result: if ReadDevice rejects it, the null is
        // returned and no later device is tried.
        if (child && child->name_ == kDevDevice) return ReadDevice(device_key, *child);
    }
    return nullptr;
}

std::shared_ptr<DeviceOperation> DeviceDefinitionReader::ReadDevice(const std::string& device_key,
                                                                    const XmlNode& device) {
    if (device.name_ != kDevDevice) return nullptr;
    Walk walk;
    for (const auto& child : *device.children_) {
        if (!child) continue;
        if (child->name_ == kDevInfoDeviceInfo) {
            walk.device_info = DeviceInfo::Create(*child);
        } else if (child->name_ == kDevOperations) {
            ReadOperations(*child, walk);
        } else if (child->name_ == kDevSectionProperties) {
            ReadProperties(*child, walk);
        }
    }
    // Tested after the loop because the device info may follow the other sections; without it the
    // three texts below could not be read.
    if (!walk.device_info) {
        LoggerLog::Warning(kTag, "[" + device_key + "] DeviceInfo not found. no definition.");
        return nullptr;
    }
    // This must follow the loop, since the error codes may stand after the variables in the file,
    // and precede the moves below, which empty the Walk. The plain pointer passed here still
    // points to the same object afterwards, because moving a unique_ptr changes the owner and not
    // the address.
    if (walk.variables) walk.variables->SetErrorCodeLists(walk.error_codes.get());
    // The texts are read while the Walk still owns the device info; the call below hands it over.
    const std::string rs485_mode = walk.device_info->GetRS485Mode();
    const std::string type = walk.device_info->GetType();
    const std::string expression_no = walk.device_info->GetExpressionNo();
    return std::make_shared<DeviceOperation>(
        device_key, walk.error_check, rs485_mode, type, expression_no, std::move(walk.operations),
        std::move(walk.sequences), std::move(walk.queries), std::move(walk.responses), std::move(walk.variables),
        std::move(walk.structures), std::move(walk.error_codes), std::move(walk.device_info));
}

}  // namespace orvf
