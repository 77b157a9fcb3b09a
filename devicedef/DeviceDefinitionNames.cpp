/*
 * Defines the element and attribute names that the definition code looks for in a device
 * definition file. Including the header matters: its extern declarations give these const strings
 * external linkage, without which other units could not link to them. They are built during static
 * initialisation, so initialisers of globals in other units cannot count on them being ready.
 */
#include "devicedef/DeviceDefinitionNames.h"

// Defined here once, for the reason foundation/Constants.cpp gives.

namespace orvf {

const std::string kDevNamespaceUri = "urn:orvf:device-definition:1";
const std::string kDevDevice = "lggrdev:Device";
const std::string kDevOperations = "lggrdev:Operations";
const std::string kDevQuery = "lggrdev:Query";
const std::string kDevResponse = "lggrdev:Response";
const std::string kDevResponseId = "lggrdev:ResponseId";
const std::string kDevQueryInfo = "lggrdev:QueryInfo";
const std::string kDevResponseInfo = "lggrdev:ResponseInfo";
const std::string kDevStructureInfo = "lggrdev:StructureInfo";
const std::string kDevVariableInfo = "lggrdev:VariableInfo";
const std::string kDevCode = "lggrdev:Code";
// Attribute names carry no prefix, unlike the element names above: "ResponseId" is the attribute,
// "lggrdev:ResponseId" the element.
const std::string kDevAttrSequenceId = "SequenceId";
const std::string kDevAttrOperationId = "OperationId";
const std::string kDevAttrQueryId = "QueryId";
const std::string kDevAttrResponseId = "ResponseId";
const std::string kDevAttrFunction = "Function";
const std::string kDevAttrAddress = "Address";
const std::string kDevAttrAddressOffset = "AddressOffset";
const std::string kDevAttrNumber = "Number";
const std::string kDevAttrWriteData = "WriteData";
const std::string kDevAttrName = "Name";
const std::string kDevAttrStructId = "StructId";
const std::string kDevAttrId = "Id";
const std::string kDevAttrValue = "Value";
// Upper and lower case differ from name to name here, as in "minvalue" and "DefaultValue", so keep
// each spelling exactly as it is.
const std::string kVarBitmask = "bitmask";
const std::string kVarMinValue = "minvalue";
const std::string kVarMaxValue = "maxvalue";
const std::string kVarIndex = "Index";
const std::string kVarTarget = "target";
const std::string kVarDefaultValue = "DefaultValue";
const std::string kVarErrCode = "ErrCode";
const std::string kVarErrLevel = "ErrLevel";
const std::string kVarDesc = "Desc";
const std::string kVarErrCodeListId = "ErrCodeListId";
const std::string kVarErrCodeList = "ErrCodeList";
const std::string kVarStatusCode = "StatusCode";
const std::string kVarDeviceNumber = "DeviceNumber";
// Same text as kDevAttrNumber but a separate object, so changing one leaves the other as it was.
const std::string kVarNumber = "Number";

}  // namespace orvf
