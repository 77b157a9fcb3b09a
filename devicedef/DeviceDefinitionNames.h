#pragma once

// Names of the device definition file format that only the definition code
// uses; the names shared with other units are in foundation/Constants.h.

#include <string>

namespace orvf {

// The namespace that the root element of a definition file binds to the
// prefix "lggrdev". Elements are recognised by their qualified names.
extern const std::string kDevNamespaceUri;

extern const std::string kDevDevice;
extern const std::string kDevOperations;
extern const std::string kDevQuery;
extern const std::string kDevResponse;
extern const std::string kDevResponseId;
extern const std::string kDevQueryInfo;
extern const std::string kDevResponseInfo;
extern const std::string kDevStructureInfo;
extern const std::string kDevVariableInfo;
extern const std::string kDevCode;

// Attributes of the elements above the variables.
extern const std::string kDevAttrSequenceId;
extern const std::string kDevAttrOperationId;
extern const std::string kDevAttrQueryId;
extern const std::string kDevAttrResponseId;
extern const std::string kDevAttrFunction;
extern const std::string kDevAttrAddress;
extern const std::string kDevAttrAddressOffset;
extern const std::string kDevAttrNumber;
extern const std::string kDevAttrWriteData;
extern const std::string kDevAttrName;
extern const std::string kDevAttrStructId;
extern const std::string kDevAttrId;
extern const std::string kDevAttrValue;

// Attributes of lggrdev:VariableInfo read by the codecs.
extern const std::string kVarBitmask;
extern const std::string kVarMinValue;
extern const std::string kVarMaxValue;
extern const std::string kVarIndex;
extern const std::string kVarTarget;
extern const std::string kVarDefaultValue;
extern const std::string kVarErrCode;
extern const std::string kVarErrLevel;
extern const std::string kVarDesc;
extern const std::string kVarErrCodeListId;
extern const std::string kVarErrCodeList;
extern const std::string kVarStatusCode;
extern const std::string kVarDeviceNumber;
extern const std::string kVarNumber;

}  // namespace orvf
