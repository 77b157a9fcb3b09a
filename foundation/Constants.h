#pragma once

// The daemon's shared vocabulary: every text that one unit shares with another
// unit or with the files and messages of the system. Values are case-sensitive
// and spelled exactly as the files and the server use them.

#include <string>

#include "foundation/BuildConfig.h"

namespace orvf {

// Version and log file names
inline const std::string kAppVersion = "20220725_kvb";
inline const std::string kStringConstSample = "kStringConstSample";
inline const std::string kOutputScheduleLogFileName = "OutputSchedule_orvfd.log";
inline const std::string kLoggerLogFileName = "Logger.log";

// Command result codes
inline const std::string kStatusCode400 = "400";
inline const std::string kStatusCode401 = "401";
inline const std::string kStatusCode403 = "403";
inline const std::string kStatusCode404 = "404";
inline const std::string kStatusCode500 = "500";
inline const std::string kStatusCode701 = "701";
inline const std::string kStatusCode702 = "702";

// Columns of the table measurement_log
inline const std::string kSummaryColumnCommonId = "commonId";
inline const std::string kSummaryColumnTime = "time";
inline const std::string kSummaryColumnPhysicalId = "physicalId";
inline const std::string kSummaryColumnBranchNo = "branchNo";
inline const std::string kSummaryColumnValueId = "valueId";
inline const std::string kSummaryColumnValue = "value";
inline const std::string kSummaryColumnScale = "scale";
inline const std::string kSummaryColumnFs = "fs";
inline const std::string kSummaryColumnDeviceId = "deviceId";
inline const std::string kSummaryColumnSent = "sent";

// Columns of the table output_control_history
inline const std::string kOcHistoryColumnDate = "date";
inline const std::string kOcHistoryColumnRate = "rate";
inline const std::string kOcHistoryColumnSent = "sent";
inline const std::string kOcHistoryColumnPowerValue = "power_value";

// Columns of the table ovgr_rpr_history
inline const std::string kOrHistoryColumnErrorDate = "error_date";
inline const std::string kOrHistoryColumnErrorType = "error_type";
inline const std::string kOrHistoryColumnRecoverDate = "recover_date";
inline const std::string kOrHistoryColumnSent = "sent";

// Columns of the table status_log
inline const std::string kStatusLogColumnTime = "time";
inline const std::string kStatusLogColumnErrorLevel = "errorLevel";
inline const std::string kStatusLogColumnPhysicalId = "physicalId";
inline const std::string kStatusLogColumnErrorCode = "errorCode";
inline const std::string kStatusLogColumnErrorDetail = "errorDetail";
inline const std::string kStatusLogColumnSent = "sent";
inline const std::string kStatusLogColumnDeviceName = "deviceName";
inline const std::string kStatusLogColumnDeviceNumber = "deviceNumber";

// Error levels
inline const std::string kErrorLevel1 = "1";
inline const std::string kErrorLevel2 = "2";
inline const std::string kErrorLevel3 = "3";
inline const std::string kErrorLevelR = "R";
inline const std::string kErrorLevelS = "S";
inline const std::string kErrorLevel7 = "7";
inline const std::string kErrorLevelR7 = "R7";
inline const std::string kErrorLevel8 = "8";
inline const std::string kErrorLevelR8 = "R8";
inline const std::string kErrorLevel9 = "9";
inline const std::string kErrorLevelR9 = "R9";

// Line end
inline const std::string kCrLf = "\r\n";

// Columns of the table output_control_schedule
inline const std::string kOcScheduleColumnTime = "time";
inline const std::string kOcScheduleColumnControlRate = "controlRate";
inline const std::string kOcScheduleColumnSent = "sent";

// Columns of the day-file table output_control_history
inline const std::string kOcDayHistoryColumnTime = "time";
inline const std::string kOcDayHistoryColumnControlRate = "controlRate";
inline const std::string kOcDayHistoryColumnSent = "sent";

// Columns of the table output_control_schedule_update_info
inline const std::string kOcScheduleInfoColumnPlantId = "plantId";
inline const std::string kOcScheduleInfoColumnLastUpdateTime = "lastUpdateTime";
inline const std::string kOcScheduleInfoColumnNextUpdateTime = "nextUpdateTime";
inline const std::string kOcScheduleInfoColumnFixedScheduleUpdateFlag = "fixedScheduleUpdateFlag";
inline const std::string kOcScheduleInfoColumnIsNeedUpdateFixedSchedule = "isNeedUpdateFixedSchedule";

// Server command names
inline const std::string kCommandRestart = "Restart";
inline const std::string kCommandRestartPcs = "RestartPcs";
inline const std::string kCommandReceiveConfig = "ReceiveConfig";
inline const std::string kCommandSendConfig = "SendConfig";
inline const std::string kCommandGetMeasurementData = "GetMeasurementData";
inline const std::string kCommandGetLatestMeasurementData = "GetLatestMeasurementData";
inline const std::string kCommandGetLatestMeasurementAllData = "GetLatestMeasurementAllData";
inline const std::string kCommandGetLatestContactInputState = "GetLatestContactInputState";
inline const std::string kCommandSendDeviceCommand = "SendDeviceCommand";
inline const std::string kCommandUpdateLogger = "UpdateLogger";
inline const std::string kCommandSaveFile = "SaveFile";
inline const std::string kCommandUploadFile = "UploadFile";
inline const std::string kCommandUploadNormalLog = "UploadNormalLog";
inline const std::string kCommandNetworkReset = "NetworkReset";
inline const std::string kCommandUpdateDeviceConfig = "UpdateDeviceConfig";
inline const std::string kCommandGetDeviceConfigList = "GetDeviceConfigList";
inline const std::string kCommandLoggingStartForLogger = "LoggingStartForLogger";
inline const std::string kCommandLoggingStopForLogger = "LoggingStopForLogger";
inline const std::string kCommandUpdateApkForLogger = "UpdateApkForLogger";
inline const std::string kCommandSettingEditStartForLogger = "SettingEditStartForLogger";
inline const std::string kCommandSettingEditEndForLogger = "SettingEditEndForLogger";
inline const std::string kCommandDeviceComConfirmForLogger = "DeviceComConfirmForLogger";
inline const std::string kCommandSetDateForLogger = "SetDateForLogger";
inline const std::string kCommandSendConfigReadForLogger = "SendConfigReadForLogger";
inline const std::string kCommandDeviceChangeForLogger = "DeviceChangeForLogger";
inline const std::string kCommandAddDeviceForLogger = "AddDeviceForLogger";
inline const std::string kCommandUpdateDeviceForLogger = "UpdateDeviceForLogger";
inline const std::string kCommandRestoreConfigForLogger = "RestoreConfigForLogger";
inline const std::string kCommandGetLoggerStateForLogger = "GetLoggerStateForLogger";
inline const std::string kCommandGetEditStateForLogger = "GetEditStateForLogger";
inline const std::string kCommandGetDeviceSerialForLogger = "GetDeviceSerialForLogger";
inline const std::string kCommandGetDeviceConnectionInfoForLogger = "GetDeviceConnectionInfoForLogger";
inline const std::string kCommandGetDeviceConfigListForLogger = "GetDeviceConfigListForLogger";
inline const std::string kCommandGetDeviceConfigForLogger = "GetDeviceConfigForLogger";
inline const std::string kCommandDeleteDeviceConfigForLogger = "DeleteDeviceConfigForLogger";
inline const std::string kCommandGetDeviceCommunicationState = "GetDeviceCommunicationState";
inline const std::string kCommandWriteToEchonetDevice = "WriteToEchonetDevice";
inline const std::string kCommandReadFromEchonetDevice = "ReadFromEchonetDevice";
inline const std::string kCommandResetStorageBattery = "ResetStorageBattery";
inline const std::string kCommandSendDevicePurchaseMeterSettingCommand = "SendDevicePurchaseMeterSettingCommand";
inline const std::string kCommandControlPcsCollectively = "ControlPcsCollectively";
inline const std::string kCommandOutputControlPlantIdCheckForLogger = "OutputControlPlantIdCheckForLogger";
inline const std::string kCommandUpdateFixedScheduleForLogger = "UpdateFixedScheduleForLogger";
inline const std::string kCommandUpdateOutputControlScheduleForLogger = "UpdateOutputControlScheduleForLogger";
inline const std::string kCommandEditOutputControlParameter = "EditOutputControlParameter";
inline const std::string kCommandTransferOutputControlSchedule = "TransferOutputControlSchedule";
inline const std::string kCommandStopOrvalenLogger = "StopOrvalenLogger";
inline const std::string kCommandSendDevicePurchaseMeterSettingSingleCommand = "SendDevicePurchaseMeterSettingSingleCommand";
inline const std::string kCommandAlertMailSendForLogger = "AlertMailSendForLogger";
inline const std::string kCommandStartConfig = "StartConfig";
inline const std::string kCommandFinishConfig = "FinishConfig";

// ECHONET Lite codes
inline const std::string kEchonetMakerCode = ORVF_ECHONET_MAKER_CODE;
inline const std::string kEchonetClassStorageBattery = "0x7D";
inline const std::string kEchonetClassSolarPower = "0x79";
// The name the ECHONET Lite code uses for the same code.
inline const std::string& kOwnManufacturerCode = kEchonetMakerCode;

// Plant settings: top-level sections
inline const std::string kXmlGeneral = "general";
inline const std::string kXmlDeviceList = "deviceList";
inline const std::string kXmlContactList = "contactList";
inline const std::string kXmlChannelList = "channelList";
inline const std::string kXmlAlert = "alert";
inline const std::string kXmlChannel = "channel";

// Plant settings: channel attributes
inline const std::string kXmlChannelNo = "no";
inline const std::string kXmlChannelBaudRate = "baudRate";
inline const std::string kXmlChannelReceptionInterval = "receptionInterval";
inline const std::string kXmlChannelIpAddressSubnetAddress = "ipAddressSubnetAddress";
inline const std::string kXmlChannelAddressList = "addressList";

// Plant settings: attributes of a channel address (one device on a channel)
inline const std::string kXmlAddressNo = "no";
inline const std::string kXmlAddressAddress = "address";
inline const std::string kXmlAddressDeviceId = "deviceId";
inline const std::string kXmlAddressDeviceName = "deviceName";
inline const std::string kXmlAddressEnableMeasurementTime = "enable_measurement_time";
inline const std::string kXmlAddressEnableErrorTime = "enable_error_time";
inline const std::string kXmlAddressModbusAddress = "modbusAddress";
inline const std::string kXmlAddressErrorWaitingTime = "errorWaitingTime";
inline const std::string kXmlAddressIpAddressHostAddress = "ipAddressHostAddress";
inline const std::string kXmlAddressUnitId = "unitId";
inline const std::string kXmlAddressType = "type";
inline const std::string kXmlAddressSubtype = "subtype";
inline const std::string kXmlAddressManufacturer = "manufacturer";
inline const std::string kXmlAddressModel = "model";
inline const std::string kXmlAddressModelVersion = "modelVersion";
inline const std::string kXmlAddressDeviceSettingFile = "deviceSettingFile";
inline const std::string kXmlAddressDatabit = "databit";
inline const std::string kXmlAddressStopbit = "stopbit";
inline const std::string kXmlAddressParity = "parity";
inline const std::string kXmlAddressComInterval = "comInterval";
inline const std::string kXmlAddressComIntervalUnit = "comIntervalUnit";
inline const std::string kXmlAddressIgnoreMeasurementList = "ignoreMeasurementList";
inline const std::string kXmlAddressSelfConsumptionControlEnabled = "selfConsumptionControlEnabled";
inline const std::string kXmlAddressComEnabled = "comEnabled";
inline const std::string kXmlAddressIdentificationNumber = "identificationNumber";

// Plant settings: general section
inline const std::string kXmlGeneralLoggerIp = "loggerIp";
inline const std::string kXmlGeneralLoggerDefaultGw = "loggerDefaultGw";
inline const std::string kXmlGeneralServerUrl = "serverUrl";
inline const std::string kXmlGeneralCloudCooperation = "cloudCooperation";
inline const std::string kXmlGeneralPvStartupDate = "pvStartupDate";
inline const std::string kXmlGeneralOutputControlPlantId = "outputControlPlantId";
inline const std::string kXmlGeneralOutputControlStandAlone = "outputControlStandAlone";
inline const std::string kXmlGeneralOutputScheduleInformationServerUrl = "outputScheduleInformationServerUrl";
inline const std::string kXmlGeneralFacilityCertifiedCapacity = "facilityCertifiedCapacity";
inline const std::string kXmlGeneralElectricitySalesType = "electricitySalesType";
inline const std::string kXmlGeneralOutputControlElectricityMeter = "outputControlElectricityMeter";
inline const std::string kXmlGeneralUseMqtt = "useMqtt";
inline const std::string kXmlGeneralSystem = "system";
inline const std::string kXmlGeneralErrorValidTime = "errorValidTime";
inline const std::string kXmlGeneralMeasurementValidTime = "measurementValidTime";
inline const std::string kXmlGeneralSelfConsumptionControl = "selfConsumptionControl";
inline const std::string kXmlGeneralPurchaseMeterControl = "purchaseMeterControl";

// Plant settings: system section (summary period)
inline const std::string kXmlSystemSummaryPeriod = "summaryPeriod";

// Plant settings: valid-time windows
inline const std::string kXmlTimeValidTime = "validTime";
inline const std::string kXmlTimeMonth = "month";
inline const std::string kXmlTimeStartTime = "startTime";
inline const std::string kXmlTimeEndTime = "endTime";

// Plant settings: self-consumption control
inline const std::string kXmlSelfConsumptionEnabled = "enabled";
inline const std::string kXmlSelfConsumptionPurchaseMeter = "purchaseMeter";
inline const std::string kXmlSelfConsumptionPurchaseMeterList = "purchaseMeterList";
inline const std::string kXmlSelfConsumptionNo = "no";
inline const std::string kXmlSelfConsumptionPurchaseMeterInterval = "purchaseMeterInterval";
inline const std::string kXmlSelfConsumptionPowerValueMax = "powerValueMax";
inline const std::string kXmlSelfConsumptionPowerValueMaxUnit = "powerValueMaxUnit";
inline const std::string kXmlSelfConsumptionPowerValueMin = "powerValueMin";
inline const std::string kXmlSelfConsumptionPowerValueMinUnit = "powerValueMinUnit";
inline const std::string kXmlSelfConsumptionVt1 = "vt1";
inline const std::string kXmlSelfConsumptionVt2 = "vt2";
inline const std::string kXmlSelfConsumptionCt1 = "ct1";
inline const std::string kXmlSelfConsumptionCt2 = "ct2";
inline const std::string kXmlSelfConsumptionConsumptionMeter = "consumptionMeter";
inline const std::string kXmlSelfConsumptionThreshold = "threshold";
inline const std::string kXmlSelfConsumptionParticularThreshold = "particularThreshold";
inline const std::string kXmlSelfConsumptionUseParticularThreshold = "useParticularThreshold";
inline const std::string kXmlSelfConsumptionHysteresis = "hysteresis";
inline const std::string kXmlSelfConsumptionRaiseRate = "raiseRate";
inline const std::string kXmlSelfConsumptionLoweringRate = "loweringRate";
inline const std::string kXmlSelfConsumptionUprThreshold = "uprThreshold";
inline const std::string kXmlSelfConsumptionKp = "kp";
inline const std::string kXmlSelfConsumptionKd = "kd";
inline const std::string kXmlSelfConsumptionBroadcast = "broadcast";
inline const std::string kXmlSelfConsumptionBroadcastInterval = "broadcastInterval";
inline const std::string kXmlSelfConsumptionStep = "step";
inline const std::string kXmlSelfConsumptionResponseUp = "responseUp";
inline const std::string kXmlSelfConsumptionResponseUpUnit = "responseUpUnit";
inline const std::string kXmlSelfConsumptionResponseDown = "responseDown";
inline const std::string kXmlSelfConsumptionResponseDownUnit = "responseDownUnit";
inline const std::string kXmlSelfConsumptionAnalogUpperLimit = "analogUpperLimit";
inline const std::string kXmlSelfConsumptionAnalogLowerLimit = "analogLowerLimit";
inline const std::string kXmlSelfConsumptionAnalogLimitOverTime = "analogLimitOverTime";
inline const std::string kXmlSelfConsumptionUprControlBehavior = "uprControlBehavior";

// Plant settings: purchase-meter control
inline const std::string kXmlPurchaseMeterControlEnabled = "enabled";
inline const std::string kXmlPurchaseMeterControlApplicableCircuit = "applicableCircuit";
inline const std::string kXmlPurchaseMeterControlCtType = "ctType";
inline const std::string kXmlPurchaseMeterControlRatedPrimaryCurrent = "ratedPrimaryCurrent";
inline const std::string kXmlPurchaseMeterControlPrimaryVoltage = "primaryVoltage";
inline const std::string kXmlPurchaseMeterControlSecondaryVoltage = "secondaryVoltage";
inline const std::string kXmlPurchaseMeterControlAlarmLowerLimit = "alarmLowerLimit";

// Plant settings: system section (locale, time zone, retries)
inline const std::string kXmlSystemLocale = "locale";
inline const std::string kXmlSystemLocalelist = "localelist";
inline const std::string kXmlSystemTimezone = "timezone";
inline const std::string kXmlSystemCommunicationErrorRetry = "communicationErrorRetry";

// Plant settings: ECHONET device information
inline const std::string kXmlEchonetInfoEchonetDeviceInfo = "echonetDeviceInfo";
inline const std::string kXmlEchonetInfoPcsSerial = "pcsSerial";
inline const std::string kXmlEchonetInfoStorageBatterySerial = "storageBatterySerial";
inline const std::string kXmlEchonetInfoTAConnectSerial = "tAConnectSerial";
inline const std::string kXmlEchonetInfoStorageBatteryRevision = "storageBatteryRevision";

// Model word of auto-registered ECHONET devices
inline const std::string kEchonetAutoModel = "ZRPCS";

// Frame parts, check names and protocol names
inline const std::string kFrameHeader = "Header";
inline const std::string kFrameSlaveAddress = "SlaveAddress";
inline const std::string kFrameFunction = "Function";
inline const std::string kFrameAddress = "Address";
inline const std::string kFrameNumber = "Number";
inline const std::string kFrameErrorCheck = "ErrorCheck";
inline const std::string kFrameTrailler = "Trailler";
inline const std::string kFrameVersion = "version";
inline const std::string kFrameFCS = "FCS";
inline const std::string kFrameFCC = "FCC";
inline const std::string kFrameModbusRTU = "ModbusRTU";
inline const std::string kFrameModbusTCP = "ModbusTCP";
inline const std::string kFrameASCII = "ASCII";

// Device definition: response rules and condition words
inline const std::string kDevNormal = "lggrdev:Normal";
inline const std::string kDevError = "lggrdev:Error";
inline const std::string kDevCondition = "lggrdev:Condition";
inline const std::string kDevCompareVariableName = "lggrdev:CompareVariableName";
inline const std::string kDevCompareVariableValue = "lggrdev:CompareVariableValue";
inline const std::string kDevCompareVariableBit = "lggrdev:CompareVariableBit";
inline const std::string kDevCompareValue = "lggrdev:CompareValue";
inline const std::string kDevCompareNotValue = "lggrdev:CompareNotValue";
inline const std::string kDevCompareBit = "lggrdev:CompareBit";
inline const std::string kDevCompareNotBit = "lggrdev:CompareNotBit";
inline const std::string kDevAction = "lggrdev:Action";
inline const std::string kDevOperationId = "lggrdev:OperationId";
inline const std::string kDevMode = "Mode";
inline const std::string kDevOR = "OR";
inline const std::string kDevAND = "AND";
inline const std::string kDevTRUE = "TRUE";
inline const std::string kDevFALSE = "FALSE";
inline const std::string kDevTIMEOUT = "TIMEOUT";

// Device definition: device information
inline const std::string kDevInfoDeviceInfo = "lggrdev:DeviceInfo";
inline const std::string kDevInfoType = "lggrdev:Type";
inline const std::string kDevInfoManufacturer = "lggrdev:Manufacturer";
inline const std::string kDevInfoModel = "lggrdev:Model";
inline const std::string kDevInfoRS485Mode = "lggrdev:RS485Mode";
inline const std::string kDevInfoExpressionNo = "lggrdev:ExpressionNo";
inline const std::string kDevInfoDefaultParams = "lggrdev:DefaultParams";
inline const std::string kDevInfoBaudRate = "lggrdev:BaudRate";
inline const std::string kDevInfoDataBits = "lggrdev:DataBits";
inline const std::string kDevInfoStopBits = "lggrdev:StopBits";
inline const std::string kDevInfoParity = "lggrdev:Parity";
inline const std::string kDevInfoDelimiterType = "lggrdev:DelimiterType";
inline const std::string kDevInfoByteAfterDelimiter = "lggrdev:ByteAfterDelimiter";
inline const std::string kDevInfoComTimeOutErrCode = "lggrdev:ComTimeOutErrCode";
inline const std::string kDevInfoComInterval = "lggrdev:ComInterval";
inline const std::string kDevInfoEmergencyStopMode = "lggrdev:EmergencyStopMode";
inline const std::string kDevInfoSubDeviceInfo = "lggrdev:SubDeviceInfo";
inline const std::string kDevInfoDeviceType = "lggrdev:DeviceType";
inline const std::string kDevInfoSubType = "SubType";
inline const std::string kDevInfoVersion = "Version";
inline const std::string kDevInfoGrain = "Grain";
inline const std::string kDevInfoDeviceNo = "DeviceNo";

// Device definition: document sections
inline const std::string kDevSectionDevices = "lggrdev:Devices";
inline const std::string kDevSectionDeviceInfo = "lggrdev:DeviceInfo";
inline const std::string kDevSectionOperationSequence = "lggrdev:OperationSequence";
inline const std::string kDevSectionOperationInfo = "lggrdev:OperationInfo";
inline const std::string kDevSectionProperties = "lggrdev:Properties";
inline const std::string kDevSectionProperty = "lggrdev:Property";
inline const std::string kDevSectionVariables = "lggrdev:Variables";
inline const std::string kDevSectionStructures = "lggrdev:Structures";
inline const std::string kDevSectionErrCodeList = "lggrdev:ErrCodeList";
inline const std::string kDevSectionQueries = "lggrdev:Queries";
inline const std::string kDevSectionResponses = "lggrdev:Responses";
inline const std::string kDevSectionErrorCheck = "lggrdev:ErrorCheck";

// Device definition file attributes
inline const std::string kDevFileFileName = "FileName";
inline const std::string kDevFileVersion = "Version";

// Plant settings: PCS list
inline const std::string kXmlPcsPcsList = "pcsList";
inline const std::string kXmlPcsPcs = "pcs";
inline const std::string kXmlPcsPcsName = "pcsName";
inline const std::string kXmlPcsManufacturer = "manufacturer";
inline const std::string kXmlPcsModel = "model";
inline const std::string kXmlPcsSerial = "serial";
inline const std::string kXmlPcsPcsType = "pcsType";
inline const std::string kXmlPcsPcsGeneral = "pcsGeneral";
inline const std::string kXmlPcsRs485Interface = "rs485Interface";
inline const std::string kXmlPcsCommunicationAddress = "communicationAddress";
inline const std::string kXmlPcsTimeout = "timeout";
inline const std::string kXmlPcsRs485Mode = "rs485Mode";
inline const std::string kXmlPcsExpressionNo = "ExpressionNo";
inline const std::string kXmlPcsDelimiterType = "delimiterType";
inline const std::string kXmlPcsDelimiterBytes = "delimiterBytes";
inline const std::string kXmlPcsRatedOutput = "ratedOutput";
inline const std::string kXmlPcsConversionEfficiency = "conversionEfficiency";
inline const std::string kXmlPcsNumberOfMpptIC = "numberOfMpptIC";
inline const std::string kXmlPcsSolarBatteryPower = "solarBatteryPower";

// Plant settings: weather sensor list
inline const std::string kXmlWeatherSensorWeatherSensorList = "weatherSensorList";
inline const std::string kXmlWeatherSensorWeatherSensor = "weatherSensor";
inline const std::string kXmlWeatherSensorSensorName = "sensorName";
inline const std::string kXmlWeatherSensorType = "type";
inline const std::string kXmlWeatherSensorSerial = "serial";
inline const std::string kXmlWeatherSensorRs485Interface = "rs485Interface";
inline const std::string kXmlWeatherSensorCommunicationAddress = "communicationAddress";
inline const std::string kXmlWeatherSensorTimeout = "timeout";
inline const std::string kXmlWeatherSensorRs485Mode = "rs485Mode";
inline const std::string kXmlWeatherSensorExpressionNo = "ExpressionNo";
inline const std::string kXmlWeatherSensorDelimiterType = "delimiterType";
inline const std::string kXmlWeatherSensorDelimiterBytes = "delimiterBytes";
inline const std::string kXmlWeatherSensorModuleField = "moduleField";
inline const std::string kXmlWeatherSensorSensitivityCoefficient = "sensitivityCoefficient";

// Plant settings: electricity meter list
inline const std::string kXmlMeterElectricityMeterList = "electricityMeterList";
inline const std::string kXmlMeterElectricityMeter = "electricityMeter";
inline const std::string kXmlMeterAlternatePcsSettings = "alternatePcsSettings";
inline const std::string kXmlMeterMeterName = "meterName";
inline const std::string kXmlMeterUse = "use";
inline const std::string kXmlMeterModel = "model";
inline const std::string kXmlMeterSerial = "serial";
inline const std::string kXmlMeterRs485Interface = "rs485Interface";
inline const std::string kXmlMeterCommunicationAddress = "communicationAddress";
inline const std::string kXmlMeterTimeout = "timeout";
inline const std::string kXmlMeterRs485Mode = "rs485Mode";
inline const std::string kXmlMeterExpressionNo = "ExpressionNo";
inline const std::string kXmlMeterDelimiterType = "delimiterType";
inline const std::string kXmlMeterDelimiterBytes = "delimiterBytes";
inline const std::string kXmlMeterRatedOutput = "ratedOutput";
inline const std::string kXmlMeterSolarBatteryPower = "solarBatteryPower";
inline const std::string kXmlMeterSelectedModuleField = "selectedModuleField";

// Plant settings: pulse electricity meter list
inline const std::string kXmlPulseMeterPulseElectricityMeterList = "pulseElectricityMeterList";
inline const std::string kXmlPulseMeterPulseElectricityMeter = "pulseElectricityMeter";
inline const std::string kXmlPulseMeterMeterName = "meterName";
inline const std::string kXmlPulseMeterModel = "model";
inline const std::string kXmlPulseMeterSerial = "serial";
inline const std::string kXmlPulseMeterRs485Interface = "rs485Interface";
inline const std::string kXmlPulseMeterCommunicationAddress = "communicationAddress";
inline const std::string kXmlPulseMeterTimeout = "timeout";
inline const std::string kXmlPulseMeterRs485Mode = "rs485Mode";
inline const std::string kXmlPulseMeterExpressionNo = "ExpressionNo";
inline const std::string kXmlPulseMeterDelimiterType = "delimiterType";
inline const std::string kXmlPulseMeterDelimiterBytes = "delimiterBytes";
inline const std::string kXmlPulseMeterMeterReadingDate = "meterReadingDate";

// Plant settings: ECHONET device lists and device kinds
inline const std::string kXmlEchonetListEcoCuteDeviceList = "ecoCuteDeviceList";
inline const std::string kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList = "houseHoldSolarPowerGenerationDeviceList";
inline const std::string kXmlEchonetListStorageBatteryDeviceList = "storageBatteryDeviceList";
inline const std::string kXmlEchonetListSmartMeterDeviceList = "smartMeterDeviceList";
inline const std::string kXmlEchonetListEcoCuteDevice = "ecoCuteDevice";
inline const std::string kXmlEchonetListHouseHoldSolarPowerGenerationDevice = "houseHoldSolarPowerGenerationDevice";
inline const std::string kXmlEchonetListStorageBatteryDevice = "storageBatteryDevice";
inline const std::string kXmlEchonetListSmartMeterDevice = "smartMeterDevice";
inline const std::string kXmlEchonetListEcoCute = "EcoCute";
inline const std::string kXmlEchonetListHouseHoldSolarPowerGeneration = "HouseHoldSolarPowerGeneration";
inline const std::string kXmlEchonetListStorageBattery = "StorageBattery";
inline const std::string kXmlEchonetListSmartMeter = "SmartMeter";
inline const std::string kXmlEchonetListUniversalMeter = "UniversalMeter";

// Plant settings: attributes of an ECHONET device entry
inline const std::string kXmlEchonetDeviceDeviceName = "deviceName";
inline const std::string kXmlEchonetDeviceType = "type";
inline const std::string kXmlEchonetDeviceModel = "model";
inline const std::string kXmlEchonetDeviceReplace = "replace";
inline const std::string kXmlEchonetDeviceEnableSummary = "enable_summary";
inline const std::string kXmlEchonetDeviceCommunicationAddress = "communicationAddress";
inline const std::string kXmlEchonetDeviceSerialNumber = "serialNumber";
inline const std::string kXmlEchonetDeviceVirtualPcsInterface = "virtualPcsInterface";
inline const std::string kXmlEchonetDeviceVirtualPcsCommunicationAddress = "virtualPcsCommunicationAddress";

// Plant settings: contact inputs
inline const std::string kXmlContactInputContact = "inputContact";
inline const std::string kXmlContactNo = "no";
inline const std::string kXmlContactGroupName = "groupName";
inline const std::string kXmlContactContactType = "contactType";
inline const std::string kXmlContactContactName = "contactName";
inline const std::string kXmlContactEffective = "effective";
inline const std::string kXmlContactPriority = "priority";

// Result words
inline const std::string kResultSUCCESS = "SUCCESS";
inline const std::string kResultFAILURE = "FAILURE";

// Plant settings: logger attributes
inline const std::string kXmlLoggerPlaneName = "planeName";
inline const std::string kXmlLoggerPlantId = "plantId";
inline const std::string kXmlLoggerLoggerId = "loggerId";
inline const std::string kXmlLoggerAppversion = "appversion";
inline const std::string kXmlLoggerVersion = "version";
inline const std::string kXmlLoggerSerial = "serial";
inline const std::string kXmlLoggerTimestamp = "timestamp";

// Server messages: attributes of the device record element d
inline const std::string kMsgLoggerLid = "lid";
inline const std::string kMsgLoggerPsid = "psid";
inline const std::string kMsgLoggerSn = "sn";
inline const std::string kMsgLoggerT = "t";

// Server messages: attributes of an error record e
inline const std::string kMsgErrorPhysicalid = "physicalid";
inline const std::string kMsgErrorLevel = "level";
inline const std::string kMsgErrorT = "t";
inline const std::string kMsgErrorX = "x";
inline const std::string kMsgErrorDevicename = "devicename";
inline const std::string kMsgErrorDevicenumber = "devicenumber";

// Server messages: attributes of a summary record p
inline const std::string kMsgSummarySc = "sc";
inline const std::string kMsgSummaryFs = "fs";
inline const std::string kMsgSummaryCommonid = "commonid";
inline const std::string kMsgSummaryT = "t";
inline const std::string kMsgSummaryX = "x";

// Server messages: attributes of a connection (contact) record c
inline const std::string kMsgContactIndex = "index";
inline const std::string kMsgContactT = "t";
inline const std::string kMsgContactDown = "down";
inline const std::string kMsgContactTzPowerOutage = "tzPowerOutage";

// Server messages: detail, code and message
inline const std::string kMsgDetailCode = "code";
inline const std::string kMsgDetailMessage = "message";
inline const std::string kMsgDetailDetail = "detail";

// Server messages: commandRequest attributes
inline const std::string kMsgRequestId = "id";
inline const std::string kMsgRequestLoggerId = "loggerId";
inline const std::string kMsgRequestPlantId = "plantId";
inline const std::string kMsgRequestRequestId = "requestId";

// Server messages: status and its words
inline const std::string kMsgStatusStatus = "status";
inline const std::string kMsgStatusSUCCESS = "SUCCESS";
inline const std::string kMsgStatusFAILURE = "FAILURE";

// Server messages: index attribute of list and record elements
inline const std::string kMsgRecordX = "x";

// Server messages: date of an output-control history row
inline const std::string kMsgOcHistoryDate = "date";

// Server messages: attributes of an OVGR/UPR/RPR history row
inline const std::string kMsgOrHistoryDate = "date";
inline const std::string kMsgOrHistoryRecoverDate = "recover_date";

// Plant settings: alert section
inline const std::string kXmlAlertAlertLevelList = "alertLevelList";
inline const std::string kXmlAlertDisableOutsideErrorValidTime = "disableOutsideErrorValidTime";
inline const std::string kXmlAlertIsEnableNotifyAlert = "isEnableNotifyAlert";
inline const std::string kXmlAlertSenderMailAddressList = "senderMailAddressList";
inline const std::string kXmlAlertSenderMailBccAddressList = "senderMailBccAddressList";
inline const std::string kXmlAlertTitle = "title";
inline const std::string kXmlAlertHead = "head";
inline const std::string kXmlAlertBody = "body";
inline const std::string kXmlAlertFooter = "footer";

// Variable defaults and check kinds
inline const std::string kCheckDefaultValue = "DefaultValue";
inline const std::string kCheckNone = "none";
inline const std::string kCheckByteCount = "ByteCount";
inline const std::string kCheckCRC = "CRC";
inline const std::string kCheckBCC1 = "BCC-1";
inline const std::string kCheckBCC2 = "BCC-2";
inline const std::string kCheckBCC3 = "BCC-3";
inline const std::string kCheckBCC4 = "BCC-4";
inline const std::string kCheckFCS = "FCS";
inline const std::string kCheckFCC = "FCC";

// Device definition: variable attributes
inline const std::string kVarType = "Type";
inline const std::string kVarName = "Name";
inline const std::string kVarUnit = "Unit";
inline const std::string kVarScaleFactor = "ScaleFactor";
inline const std::string kVarMeasurementId = "MeasurementId";
inline const std::string kVarAddress = "Address";
inline const std::string kVarBit = "Bit";
inline const std::string kVarStructureType = "StructureType";
inline const std::string kVarVariableOffset = "VariableOffset";

// ECHONET device definition: elements and the path of the root
inline const std::string kEnDevEchonetLiteDevices = "/lggrdev:EchonetLiteDevices";
inline const std::string kEnDevDevice = "lggrdev:Device";
inline const std::string kEnDevDeviceInfo = "lggrdev:DeviceInfo";
inline const std::string kEnDevProperties = "lggrdev:Properties";
inline const std::string kEnDevType = "lggrdev:Type";
inline const std::string kEnDevModel = "lggrdev:Model";
inline const std::string kEnDevVersion = "Version";
inline const std::string kEnDevClassGroup = "lggrdev:ClassGroup";
inline const std::string kEnDevClass = "lggrdev:Class";
inline const std::string kEnDevErrorType = "lggrdev:ErrorType";
inline const std::string kEnDevManufacturerCode = "lggrdev:ManufacturerCode";

// ECHONET device definition: attributes of a property
inline const std::string kEnPropName = "Name";
inline const std::string kEnPropType = "Type";
inline const std::string kEnPropEpc = "Epc";
inline const std::string kEnPropTiming = "Timing";
inline const std::string kEnPropSize = "Size";
inline const std::string kEnPropUnit = "Unit";
inline const std::string kEnPropTarget = "Target";
inline const std::string kEnPropScaleFactor = "ScaleFactor";
inline const std::string kEnPropMeasurementId = "MeasurementId";
inline const std::string kEnPropErrCode = "ErrCode";
inline const std::string kEnPropErrLevel = "ErrLevel";
inline const std::string kEnPropErrBit = "ErrBit";

// CSV interface log names
inline const std::string kCsvLogItem = "logItem";
inline const std::string kCsvItemNo = "itemNo";
inline const std::string kCsvNo = "no";
inline const std::string kCsvValueId = "valueId";
inline const std::string kCsvBranchNo = "branchNo";

}  // namespace orvf
