#pragma once

// Names of the device definition file format that only the definition code
// uses; the names shared with other units are in foundation/Constants.h.

#include <string>

namespace orvf {

// The namespace that the root element of a definition file binds to the
// prefix "lggrdev". Elements are recognised by their qualified names.
inline const std::string kDevNamespaceUri = "urn:orvf:device-definition:1";

inline const std::string kDevDevice = "lggrdev:Device";
inline const std::string kDevOperations = "lggrdev:Operations";
inline const std::string kDevQuery = "lggrdev:Query";
inline const std::string kDevResponse = "lggrdev:Response";
inline const std::string kDevResponseId = "lggrdev:ResponseId";
inline const std::string kDevQueryInfo = "lggrdev:QueryInfo";
inline const std::string kDevResponseInfo = "lggrdev:ResponseInfo";
inline const std::string kDevStructureInfo = "lggrdev:StructureInfo";
inline const std::string kDevVariableInfo = "lggrdev:VariableInfo";
inline const std::string kDevCode = "lggrdev:Code";

// Attributes of the elements above the variables.
inline const std::string kDevAttrSequenceId = "SequenceId";
inline const std::string kDevAttrOperationId = "OperationId";
inline const std::string kDevAttrQueryId = "QueryId";
inline const std::string kDevAttrResponseId = "ResponseId";
inline const std::string kDevAttrFunction = "Function";
inline const std::string kDevAttrAddress = "Address";
inline const std::string kDevAttrAddressOffset = "AddressOffset";
inline const std::string kDevAttrNumber = "Number";
inline const std::string kDevAttrWriteData = "WriteData";
inline const std::string kDevAttrName = "Name";
inline const std::string kDevAttrStructId = "StructId";
inline const std::string kDevAttrId = "Id";
inline const std::string kDevAttrValue = "Value";

// Attributes of lggrdev:VariableInfo read by the codecs.
inline const std::string kVarBitmask = "bitmask";
inline const std::string kVarMinValue = "minvalue";
inline const std::string kVarMaxValue = "maxvalue";
inline const std::string kVarIndex = "Index";
inline const std::string kVarTarget = "target";
inline const std::string kVarDefaultValue = "DefaultValue";
inline const std::string kVarErrCode = "ErrCode";
inline const std::string kVarErrLevel = "ErrLevel";
inline const std::string kVarDesc = "Desc";
inline const std::string kVarErrCodeListId = "ErrCodeListId";
inline const std::string kVarErrCodeList = "ErrCodeList";
inline const std::string kVarStatusCode = "StatusCode";
inline const std::string kVarDeviceNumber = "DeviceNumber";
inline const std::string kVarNumber = "Number";

}  // namespace orvf
