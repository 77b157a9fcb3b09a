/*
 * Declares the texts with which settings files, device definitions, database tables, logs and
 * server messages are read and written, so that code names a text instead of spelling it. Each
 * declaration is extern, which gives the program one shared object per name. The definitions need
 * this header in view, because a const at namespace scope stays local to its source file unless an
 * extern declaration came first. Apart from kOwnManufacturerCode, a reference to another string,
 * each name has its own string object. Similar names in different groups belong to different
 * places and can be changed apart.
 */
#pragma once

// The daemon's shared vocabulary: every text that one unit shares with another
// unit or with the files and messages of the system (the values are in
// Constants.cpp). Values are case-sensitive and spelled exactly as the files
// and the server use them.

#include <string>

#include "foundation/BuildConfig.h"

namespace orvf {

// Version and log file names
extern const std::string kAppVersion;
// These strings are objects that may be constructed only while the program starts. A static object
// in another source file that reads one in its own constructor may run earlier and find it not yet
// constructed, so such reads belong inside functions.
extern const std::string kStringConstSample;
extern const std::string kOutputScheduleLogFileName;
extern const std::string kLoggerLogFileName;

// Command result codes
extern const std::string kStatusCode400;
// The codes are text, so they compare as strings and cannot be switch labels. An ordering test
// goes by characters and not by number: as text, 1000 sorts before 400.
extern const std::string kStatusCode401;
extern const std::string kStatusCode403;
extern const std::string kStatusCode404;
extern const std::string kStatusCode500;
extern const std::string kStatusCode701;
extern const std::string kStatusCode702;

// Columns of the table measurement_log
extern const std::string kSummaryColumnCommonId;
extern const std::string kSummaryColumnTime;
extern const std::string kSummaryColumnPhysicalId;
extern const std::string kSummaryColumnBranchNo;
extern const std::string kSummaryColumnValueId;
extern const std::string kSummaryColumnValue;
extern const std::string kSummaryColumnScale;
extern const std::string kSummaryColumnFs;
extern const std::string kSummaryColumnDeviceId;
// Six of the tables in this header have a Sent column, each with its own constant. Another table's
// constant compiles too, and the mix-up stays hidden for as long as both texts are equal.
extern const std::string kSummaryColumnSent;

// Columns of the table output_control_history
extern const std::string kOcHistoryColumnDate;
// Two tables are called output_control_history. This one has date, rate, sent and power value,
// while the day-file table further down has time, control rate and sent, so the table name alone
// does not tell which set of columns fits.
extern const std::string kOcHistoryColumnRate;
extern const std::string kOcHistoryColumnSent;
extern const std::string kOcHistoryColumnPowerValue;

// Columns of the table ovgr_rpr_history
extern const std::string kOrHistoryColumnErrorDate;
// The prefix kOr differs by one letter from the kOc of the group above, and both groups have a
// Sent column, so a slip between them still compiles.
extern const std::string kOrHistoryColumnErrorType;
extern const std::string kOrHistoryColumnRecoverDate;
extern const std::string kOrHistoryColumnSent;

// Columns of the table status_log
extern const std::string kStatusLogColumnTime;
extern const std::string kStatusLogColumnErrorLevel;
extern const std::string kStatusLogColumnPhysicalId;
extern const std::string kStatusLogColumnErrorCode;
extern const std::string kStatusLogColumnErrorDetail;
extern const std::string kStatusLogColumnSent;
extern const std::string kStatusLogColumnDeviceName;
extern const std::string kStatusLogColumnDeviceNumber;

// Error levels
extern const std::string kErrorLevel1;
// Levels are words and not numbers to calculate with. The levels 7, 8 and 9 each have a partner
// with an R before the digit, while 1, 2 and 3 have none and a plain R stands beside them. A
// partner therefore cannot be formed by putting R in front of just any level.
extern const std::string kErrorLevel2;
extern const std::string kErrorLevel3;
extern const std::string kErrorLevelR;
extern const std::string kErrorLevelS;
extern const std::string kErrorLevel7;
extern const std::string kErrorLevelR7;
extern const std::string kErrorLevel8;
extern const std::string kErrorLevelR8;
extern const std::string kErrorLevel9;
extern const std::string kErrorLevelR9;

// Line end
extern const std::string kCrLf;

// Columns of the table output_control_schedule
extern const std::string kOcScheduleColumnTime;
extern const std::string kOcScheduleColumnControlRate;
extern const std::string kOcScheduleColumnSent;

// Columns of the day-file table output_control_history
extern const std::string kOcDayHistoryColumnTime;
extern const std::string kOcDayHistoryColumnControlRate;
extern const std::string kOcDayHistoryColumnSent;

// Columns of the table output_control_schedule_update_info
extern const std::string kOcScheduleInfoColumnPlantId;
extern const std::string kOcScheduleInfoColumnLastUpdateTime;
extern const std::string kOcScheduleInfoColumnNextUpdateTime;
// This name and the next both speak of updating the fixed schedule. They are two columns, and the
// compiler cannot catch a swap because both are plain strings.
extern const std::string kOcScheduleInfoColumnFixedScheduleUpdateFlag;
extern const std::string kOcScheduleInfoColumnIsNeedUpdateFixedSchedule;

// Server command names
extern const std::string kCommandRestart;
// A switch cannot take a std::string, so code that picks an action by command has to compare texts
// or look them up, and it needs a branch for a text that matches none.
extern const std::string kCommandRestartPcs;
extern const std::string kCommandReceiveConfig;
// Compare whole texts. If the texts follow their identifiers, a prefix test for SendConfig would
// also accept SendConfigReadForLogger, and one for Restart would also accept RestartPcs.
extern const std::string kCommandSendConfig;
extern const std::string kCommandGetMeasurementData;
extern const std::string kCommandGetLatestMeasurementData;
extern const std::string kCommandGetLatestMeasurementAllData;
extern const std::string kCommandGetLatestContactInputState;
extern const std::string kCommandSendDeviceCommand;
extern const std::string kCommandUpdateLogger;
extern const std::string kCommandSaveFile;
extern const std::string kCommandUploadFile;
extern const std::string kCommandUploadNormalLog;
extern const std::string kCommandNetworkReset;
extern const std::string kCommandUpdateDeviceConfig;
// This command has a twin further down whose name ends in ForLogger. The ending tells the two
// apart, so cutting it off to shorten a comparison would merge them.
extern const std::string kCommandGetDeviceConfigList;
// Some activities have one command to open them and another to close them: logging has start and
// stop, setting edit has start and end, configuration has start and finish. The closing word
// differs each time, so it cannot be derived from the opening name.
extern const std::string kCommandLoggingStartForLogger;
extern const std::string kCommandLoggingStopForLogger;
extern const std::string kCommandUpdateApkForLogger;
extern const std::string kCommandSettingEditStartForLogger;
extern const std::string kCommandSettingEditEndForLogger;
extern const std::string kCommandDeviceComConfirmForLogger;
extern const std::string kCommandSetDateForLogger;
extern const std::string kCommandSendConfigReadForLogger;
extern const std::string kCommandDeviceChangeForLogger;
extern const std::string kCommandAddDeviceForLogger;
extern const std::string kCommandUpdateDeviceForLogger;
extern const std::string kCommandRestoreConfigForLogger;
extern const std::string kCommandGetLoggerStateForLogger;
extern const std::string kCommandGetEditStateForLogger;
extern const std::string kCommandGetDeviceSerialForLogger;
extern const std::string kCommandGetDeviceConnectionInfoForLogger;
extern const std::string kCommandGetDeviceConfigListForLogger;
extern const std::string kCommandGetDeviceConfigForLogger;
extern const std::string kCommandDeleteDeviceConfigForLogger;
extern const std::string kCommandGetDeviceCommunicationState;
extern const std::string kCommandWriteToEchonetDevice;
extern const std::string kCommandReadFromEchonetDevice;
extern const std::string kCommandResetStorageBattery;
extern const std::string kCommandSendDevicePurchaseMeterSettingCommand;
extern const std::string kCommandControlPcsCollectively;
extern const std::string kCommandOutputControlPlantIdCheckForLogger;
extern const std::string kCommandUpdateFixedScheduleForLogger;
extern const std::string kCommandUpdateOutputControlScheduleForLogger;
extern const std::string kCommandEditOutputControlParameter;
extern const std::string kCommandTransferOutputControlSchedule;
extern const std::string kCommandStopOrvalenLogger;
extern const std::string kCommandSendDevicePurchaseMeterSettingSingleCommand;
extern const std::string kCommandAlertMailSendForLogger;
extern const std::string kCommandStartConfig;
extern const std::string kCommandFinishConfig;

// ECHONET Lite codes
extern const std::string kEchonetMakerCode;
// The codes are kept as text. Before a comparison with bytes of a frame one side has to be
// converted: the text 02 is two characters, while the byte 0x02 is a single one.
extern const std::string kEchonetClassStorageBattery;
extern const std::string kEchonetClassSolarPower;
// The name the ECHONET Lite code uses for the same code.
extern const std::string& kOwnManufacturerCode;

// Plant settings: top-level sections
extern const std::string kXmlGeneral;
extern const std::string kXmlDeviceList;
extern const std::string kXmlContactList;
extern const std::string kXmlChannelList;
extern const std::string kXmlAlert;
extern const std::string kXmlChannel;

// Plant settings: channel attributes
extern const std::string kXmlChannelNo;
extern const std::string kXmlChannelBaudRate;
extern const std::string kXmlChannelReceptionInterval;
// The subnet address has its name at the channel, while the host address has its name at the
// channel address (kXmlAddressIpAddressHostAddress). Code that needs the full IP address has to
// read both levels.
extern const std::string kXmlChannelIpAddressSubnetAddress;
extern const std::string kXmlChannelAddressList;

// Plant settings: attributes of a channel address (one device on a channel)
extern const std::string kXmlAddressNo;
// A channel address has several identifiers: a number, an address, a device id, a Modbus address,
// a unit id and an identification number. They are separate attributes, so a value found under one
// must not be taken for another.
extern const std::string kXmlAddressAddress;
extern const std::string kXmlAddressDeviceId;
extern const std::string kXmlAddressDeviceName;
// This time and the next belong to one device. The general section has names of its own for the
// error and measurement valid times, so a reader must know which level it is asking.
extern const std::string kXmlAddressEnableMeasurementTime;
extern const std::string kXmlAddressEnableErrorTime;
extern const std::string kXmlAddressModbusAddress;
extern const std::string kXmlAddressErrorWaitingTime;
extern const std::string kXmlAddressIpAddressHostAddress;
extern const std::string kXmlAddressUnitId;
extern const std::string kXmlAddressType;
extern const std::string kXmlAddressSubtype;
extern const std::string kXmlAddressManufacturer;
extern const std::string kXmlAddressModel;
extern const std::string kXmlAddressModelVersion;
extern const std::string kXmlAddressDeviceSettingFile;
extern const std::string kXmlAddressDatabit;
extern const std::string kXmlAddressStopbit;
extern const std::string kXmlAddressParity;
extern const std::string kXmlAddressComInterval;
// The interval named just above is a bare number without this unit, so the two have to be read and
// written together.
extern const std::string kXmlAddressComIntervalUnit;
extern const std::string kXmlAddressIgnoreMeasurementList;
extern const std::string kXmlAddressSelfConsumptionControlEnabled;
extern const std::string kXmlAddressComEnabled;
extern const std::string kXmlAddressIdentificationNumber;

// Plant settings: general section
extern const std::string kXmlGeneralLoggerIp;
extern const std::string kXmlGeneralLoggerDefaultGw;
extern const std::string kXmlGeneralServerUrl;
extern const std::string kXmlGeneralCloudCooperation;
extern const std::string kXmlGeneralPvStartupDate;
extern const std::string kXmlGeneralOutputControlPlantId;
extern const std::string kXmlGeneralOutputControlStandAlone;
extern const std::string kXmlGeneralOutputScheduleInformationServerUrl;
extern const std::string kXmlGeneralFacilityCertifiedCapacity;
extern const std::string kXmlGeneralElectricitySalesType;
extern const std::string kXmlGeneralOutputControlElectricityMeter;
extern const std::string kXmlGeneralUseMqtt;
// The names inside the system section stand in two groups, the summary period just below and the
// locale, time zone and retry names further down. Look in both before adding one.
extern const std::string kXmlGeneralSystem;
extern const std::string kXmlGeneralErrorValidTime;
extern const std::string kXmlGeneralMeasurementValidTime;
extern const std::string kXmlGeneralSelfConsumptionControl;
extern const std::string kXmlGeneralPurchaseMeterControl;

// Plant settings: system section (summary period)
extern const std::string kXmlSystemSummaryPeriod;

// Plant settings: valid-time windows
extern const std::string kXmlTimeValidTime;
extern const std::string kXmlTimeMonth;
// Start and end are texts at first. Compared as text they follow the clock only when the hours
// have a fixed width, since 9:00 sorts after 10:00.
extern const std::string kXmlTimeStartTime;
extern const std::string kXmlTimeEndTime;

// Plant settings: self-consumption control
extern const std::string kXmlSelfConsumptionEnabled;
extern const std::string kXmlSelfConsumptionPurchaseMeter;
extern const std::string kXmlSelfConsumptionPurchaseMeterList;
extern const std::string kXmlSelfConsumptionNo;
extern const std::string kXmlSelfConsumptionPurchaseMeterInterval;
extern const std::string kXmlSelfConsumptionPowerValueMax;
// The maximum and the minimum each have a unit of their own, and so do the two response values
// further down. Comparing a maximum with a minimum by number alone holds only when both units are
// the same.
extern const std::string kXmlSelfConsumptionPowerValueMaxUnit;
extern const std::string kXmlSelfConsumptionPowerValueMin;
extern const std::string kXmlSelfConsumptionPowerValueMinUnit;
extern const std::string kXmlSelfConsumptionVt1;
extern const std::string kXmlSelfConsumptionVt2;
extern const std::string kXmlSelfConsumptionCt1;
extern const std::string kXmlSelfConsumptionCt2;
extern const std::string kXmlSelfConsumptionConsumptionMeter;
extern const std::string kXmlSelfConsumptionThreshold;
// The plain threshold, this particular one and the flag in the next name belong together: the flag
// has to be looked at before one of the two thresholds is chosen.
extern const std::string kXmlSelfConsumptionParticularThreshold;
extern const std::string kXmlSelfConsumptionUseParticularThreshold;
extern const std::string kXmlSelfConsumptionHysteresis;
extern const std::string kXmlSelfConsumptionRaiseRate;
extern const std::string kXmlSelfConsumptionLoweringRate;
extern const std::string kXmlSelfConsumptionUprThreshold;
extern const std::string kXmlSelfConsumptionKp;
extern const std::string kXmlSelfConsumptionKd;
extern const std::string kXmlSelfConsumptionBroadcast;
extern const std::string kXmlSelfConsumptionBroadcastInterval;
extern const std::string kXmlSelfConsumptionStep;
extern const std::string kXmlSelfConsumptionResponseUp;
extern const std::string kXmlSelfConsumptionResponseUpUnit;
extern const std::string kXmlSelfConsumptionResponseDown;
extern const std::string kXmlSelfConsumptionResponseDownUnit;
extern const std::string kXmlSelfConsumptionAnalogUpperLimit;
extern const std::string kXmlSelfConsumptionAnalogLowerLimit;
extern const std::string kXmlSelfConsumptionAnalogLimitOverTime;
extern const std::string kXmlSelfConsumptionUprControlBehavior;

// Plant settings: purchase-meter control
extern const std::string kXmlPurchaseMeterControlEnabled;
extern const std::string kXmlPurchaseMeterControlApplicableCircuit;
extern const std::string kXmlPurchaseMeterControlCtType;
extern const std::string kXmlPurchaseMeterControlRatedPrimaryCurrent;
// Primary and secondary are easily swapped, and a ratio depends on their order: 6600 over 110 is
// 60, while the other way round it is 1/60.
extern const std::string kXmlPurchaseMeterControlPrimaryVoltage;
extern const std::string kXmlPurchaseMeterControlSecondaryVoltage;
extern const std::string kXmlPurchaseMeterControlAlarmLowerLimit;

// Plant settings: system section (locale, time zone, retries)
extern const std::string kXmlSystemLocale;
// The identifier runs the two words together with a small l. Since the texts are case-sensitive,
// take the spelling from the definition and not from the way an identifier is written.
extern const std::string kXmlSystemLocalelist;
extern const std::string kXmlSystemTimezone;
extern const std::string kXmlSystemCommunicationErrorRetry;

// Plant settings: ECHONET device information
extern const std::string kXmlEchonetInfoEchonetDeviceInfo;
extern const std::string kXmlEchonetInfoPcsSerial;
extern const std::string kXmlEchonetInfoStorageBatterySerial;
extern const std::string kXmlEchonetInfoTAConnectSerial;
extern const std::string kXmlEchonetInfoStorageBatteryRevision;

// Model word of auto-registered ECHONET devices
extern const std::string kEchonetAutoModel;

// Frame parts, check names and protocol names
extern const std::string kFrameHeader;
extern const std::string kFrameSlaveAddress;
extern const std::string kFrameFunction;
extern const std::string kFrameAddress;
extern const std::string kFrameNumber;
extern const std::string kFrameErrorCheck;
extern const std::string kFrameTrailler;
extern const std::string kFrameVersion;
// FCS and FCC are declared twice, here among the frame names and again as kCheckFCS and kCheckFCC
// among the check kinds. Use the one for the place being read, since the two texts can be changed
// apart.
extern const std::string kFrameFCS;
extern const std::string kFrameFCC;
// The protocol decides how a frame ends: a Modbus RTU frame closes with two CRC bytes, low byte
// first, while a Modbus TCP frame carries no CRC.
extern const std::string kFrameModbusRTU;
extern const std::string kFrameModbusTCP;
extern const std::string kFrameASCII;

// Device definition: response rules and condition words
extern const std::string kDevNormal;
extern const std::string kDevError;
extern const std::string kDevCondition;
extern const std::string kDevCompareVariableName;
extern const std::string kDevCompareVariableValue;
extern const std::string kDevCompareVariableBit;
extern const std::string kDevCompareValue;
// Comparisons come in a plain and a negated form, for a value and for a bit. A condition reader
// that knows only the plain forms would leave negated conditions unevaluated.
extern const std::string kDevCompareNotValue;
extern const std::string kDevCompareBit;
extern const std::string kDevCompareNotBit;
extern const std::string kDevAction;
extern const std::string kDevOperationId;
extern const std::string kDevMode;
extern const std::string kDevOR;
extern const std::string kDevAND;
// These are words and not booleans. A std::string does not convert to bool, so a truth value from
// the definition has to be compared with kDevTRUE or kDevFALSE, and a third text needs a decision
// of its own.
extern const std::string kDevTRUE;
extern const std::string kDevFALSE;
extern const std::string kDevTIMEOUT;

// Device definition: device information
extern const std::string kDevInfoDeviceInfo;
extern const std::string kDevInfoType;
extern const std::string kDevInfoManufacturer;
extern const std::string kDevInfoModel;
extern const std::string kDevInfoRS485Mode;
extern const std::string kDevInfoExpressionNo;
extern const std::string kDevInfoDefaultParams;
// Both ends of a serial line must agree on baud rate, data bits, stop bits and parity. The plant
// settings spread the same four over two levels: the baud rate is named at the channel, the other
// three at the channel address.
extern const std::string kDevInfoBaudRate;
extern const std::string kDevInfoDataBits;
extern const std::string kDevInfoStopBits;
extern const std::string kDevInfoParity;
extern const std::string kDevInfoDelimiterType;
extern const std::string kDevInfoByteAfterDelimiter;
extern const std::string kDevInfoComTimeOutErrCode;
extern const std::string kDevInfoComInterval;
extern const std::string kDevInfoEmergencyStopMode;
extern const std::string kDevInfoSubDeviceInfo;
extern const std::string kDevInfoDeviceType;
extern const std::string kDevInfoSubType;
extern const std::string kDevInfoVersion;
extern const std::string kDevInfoGrain;
extern const std::string kDevInfoDeviceNo;

// Device definition: document sections
extern const std::string kDevSectionDevices;
extern const std::string kDevSectionDeviceInfo;
extern const std::string kDevSectionOperationSequence;
extern const std::string kDevSectionOperationInfo;
extern const std::string kDevSectionProperties;
extern const std::string kDevSectionProperty;
extern const std::string kDevSectionVariables;
extern const std::string kDevSectionStructures;
extern const std::string kDevSectionErrCodeList;
extern const std::string kDevSectionQueries;
extern const std::string kDevSectionResponses;
extern const std::string kDevSectionErrorCheck;

// Device definition file attributes
extern const std::string kDevFileFileName;
extern const std::string kDevFileVersion;

// Plant settings: PCS list
extern const std::string kXmlPcsPcsList;
extern const std::string kXmlPcsPcs;
extern const std::string kXmlPcsPcsName;
extern const std::string kXmlPcsManufacturer;
extern const std::string kXmlPcsModel;
extern const std::string kXmlPcsSerial;
extern const std::string kXmlPcsPcsType;
extern const std::string kXmlPcsPcsGeneral;
// The seven names from here to kXmlPcsDelimiterBytes come back for weather sensors, electricity
// meters and pulse meters, each time with a prefix of their own. An attribute renamed in the
// settings format for these four kinds of device therefore has to be changed in four groups.
extern const std::string kXmlPcsRs485Interface;
extern const std::string kXmlPcsCommunicationAddress;
extern const std::string kXmlPcsTimeout;
extern const std::string kXmlPcsRs485Mode;
extern const std::string kXmlPcsExpressionNo;
extern const std::string kXmlPcsDelimiterType;
extern const std::string kXmlPcsDelimiterBytes;
extern const std::string kXmlPcsRatedOutput;
extern const std::string kXmlPcsConversionEfficiency;
extern const std::string kXmlPcsNumberOfMpptIC;
extern const std::string kXmlPcsSolarBatteryPower;

// Plant settings: weather sensor list
extern const std::string kXmlWeatherSensorWeatherSensorList;
extern const std::string kXmlWeatherSensorWeatherSensor;
extern const std::string kXmlWeatherSensorSensorName;
extern const std::string kXmlWeatherSensorType;
extern const std::string kXmlWeatherSensorSerial;
extern const std::string kXmlWeatherSensorRs485Interface;
extern const std::string kXmlWeatherSensorCommunicationAddress;
extern const std::string kXmlWeatherSensorTimeout;
extern const std::string kXmlWeatherSensorRs485Mode;
extern const std::string kXmlWeatherSensorExpressionNo;
extern const std::string kXmlWeatherSensorDelimiterType;
extern const std::string kXmlWeatherSensorDelimiterBytes;
extern const std::string kXmlWeatherSensorModuleField;
extern const std::string kXmlWeatherSensorSensitivityCoefficient;

// Plant settings: electricity meter list
extern const std::string kXmlMeterElectricityMeterList;
extern const std::string kXmlMeterElectricityMeter;
extern const std::string kXmlMeterAlternatePcsSettings;
extern const std::string kXmlMeterMeterName;
extern const std::string kXmlMeterUse;
extern const std::string kXmlMeterModel;
extern const std::string kXmlMeterSerial;
extern const std::string kXmlMeterRs485Interface;
extern const std::string kXmlMeterCommunicationAddress;
extern const std::string kXmlMeterTimeout;
extern const std::string kXmlMeterRs485Mode;
extern const std::string kXmlMeterExpressionNo;
extern const std::string kXmlMeterDelimiterType;
extern const std::string kXmlMeterDelimiterBytes;
extern const std::string kXmlMeterRatedOutput;
extern const std::string kXmlMeterSolarBatteryPower;
extern const std::string kXmlMeterSelectedModuleField;

// Plant settings: pulse electricity meter list
extern const std::string kXmlPulseMeterPulseElectricityMeterList;
extern const std::string kXmlPulseMeterPulseElectricityMeter;
extern const std::string kXmlPulseMeterMeterName;
extern const std::string kXmlPulseMeterModel;
extern const std::string kXmlPulseMeterSerial;
extern const std::string kXmlPulseMeterRs485Interface;
extern const std::string kXmlPulseMeterCommunicationAddress;
extern const std::string kXmlPulseMeterTimeout;
extern const std::string kXmlPulseMeterRs485Mode;
extern const std::string kXmlPulseMeterExpressionNo;
extern const std::string kXmlPulseMeterDelimiterType;
extern const std::string kXmlPulseMeterDelimiterBytes;
// A name that the electricity meter group does not have. In return, pulse meters have none for
// use, rated output, solar battery power or the selected module field.
extern const std::string kXmlPulseMeterMeterReadingDate;

// Plant settings: ECHONET device lists and device kinds
extern const std::string kXmlEchonetListEcoCuteDeviceList;
extern const std::string kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList;
extern const std::string kXmlEchonetListStorageBatteryDeviceList;
extern const std::string kXmlEchonetListSmartMeterDeviceList;
extern const std::string kXmlEchonetListEcoCuteDevice;
// Four kinds of device have three names each: the list, one device in it and the bare kind. They
// differ only in their endings, so take care to use the list name for the container. The universal
// meter has just the bare kind.
extern const std::string kXmlEchonetListHouseHoldSolarPowerGenerationDevice;
extern const std::string kXmlEchonetListStorageBatteryDevice;
extern const std::string kXmlEchonetListSmartMeterDevice;
extern const std::string kXmlEchonetListEcoCute;
extern const std::string kXmlEchonetListHouseHoldSolarPowerGeneration;
extern const std::string kXmlEchonetListStorageBattery;
extern const std::string kXmlEchonetListSmartMeter;
extern const std::string kXmlEchonetListUniversalMeter;

// Plant settings: attributes of an ECHONET device entry
extern const std::string kXmlEchonetDeviceDeviceName;
extern const std::string kXmlEchonetDeviceType;
extern const std::string kXmlEchonetDeviceModel;
extern const std::string kXmlEchonetDeviceReplace;
extern const std::string kXmlEchonetDeviceEnableSummary;
extern const std::string kXmlEchonetDeviceCommunicationAddress;
extern const std::string kXmlEchonetDeviceSerialNumber;
extern const std::string kXmlEchonetDeviceVirtualPcsInterface;
// Kept apart from kXmlEchonetDeviceCommunicationAddress above: an entry can name two addresses,
// its own and that of the virtual PCS.
extern const std::string kXmlEchonetDeviceVirtualPcsCommunicationAddress;

// Plant settings: contact inputs
extern const std::string kXmlContactInputContact;
extern const std::string kXmlContactNo;
extern const std::string kXmlContactGroupName;
extern const std::string kXmlContactContactType;
extern const std::string kXmlContactContactName;
extern const std::string kXmlContactEffective;
extern const std::string kXmlContactPriority;

// Result words
extern const std::string kResultSUCCESS;
// The server messages have their own pair, kMsgStatusSUCCESS and kMsgStatusFAILURE. Use that pair
// for the status of a message, so that a change to these words does not alter what the server
// receives.
extern const std::string kResultFAILURE;

// Plant settings: logger attributes
extern const std::string kXmlLoggerPlaneName;
extern const std::string kXmlLoggerPlantId;
extern const std::string kXmlLoggerLoggerId;
extern const std::string kXmlLoggerAppversion;
extern const std::string kXmlLoggerVersion;
extern const std::string kXmlLoggerSerial;
extern const std::string kXmlLoggerTimestamp;

// Server messages: attributes of the device record element d
extern const std::string kMsgLoggerLid;
extern const std::string kMsgLoggerPsid;
extern const std::string kMsgLoggerSn;
extern const std::string kMsgLoggerT;

// Server messages: attributes of an error record e
extern const std::string kMsgErrorPhysicalid;
extern const std::string kMsgErrorLevel;
extern const std::string kMsgErrorT;
extern const std::string kMsgErrorX;
extern const std::string kMsgErrorDevicename;
extern const std::string kMsgErrorDevicenumber;

// Server messages: attributes of a summary record p
extern const std::string kMsgSummarySc;
extern const std::string kMsgSummaryFs;
extern const std::string kMsgSummaryCommonid;
extern const std::string kMsgSummaryT;
extern const std::string kMsgSummaryX;

// Server messages: attributes of a connection (contact) record c
extern const std::string kMsgContactIndex;
extern const std::string kMsgContactT;
extern const std::string kMsgContactDown;
extern const std::string kMsgContactTzPowerOutage;

// Server messages: detail, code and message
extern const std::string kMsgDetailCode;
extern const std::string kMsgDetailMessage;
extern const std::string kMsgDetailDetail;

// Server messages: commandRequest attributes
extern const std::string kMsgRequestId;
extern const std::string kMsgRequestLoggerId;
extern const std::string kMsgRequestPlantId;
// Not the same attribute as kMsgRequestId, although both names speak of a request and an id.
extern const std::string kMsgRequestRequestId;

// Server messages: status and its words
extern const std::string kMsgStatusStatus;
extern const std::string kMsgStatusSUCCESS;
extern const std::string kMsgStatusFAILURE;

// Server messages: index attribute of list and record elements
extern const std::string kMsgRecordX;

// Server messages: date of an output-control history row
extern const std::string kMsgOcHistoryDate;

// Server messages: attributes of an OVGR/UPR/RPR history row
extern const std::string kMsgOrHistoryDate;
// The message calls its first date just Date, while the table column is named for the error date.
// The recover date is named in both, so the two sets do not match name for name.
extern const std::string kMsgOrHistoryRecoverDate;

// Plant settings: alert section
extern const std::string kXmlAlertAlertLevelList;
extern const std::string kXmlAlertDisableOutsideErrorValidTime;
// The switch above is worded as a disabling one and this as an enabling one, so the same truth
// value works in opposite directions. Do not read both through a helper that assumes one sense.
extern const std::string kXmlAlertIsEnableNotifyAlert;
extern const std::string kXmlAlertSenderMailAddressList;
extern const std::string kXmlAlertSenderMailBccAddressList;
extern const std::string kXmlAlertTitle;
extern const std::string kXmlAlertHead;
extern const std::string kXmlAlertBody;
extern const std::string kXmlAlertFooter;

// Variable defaults and check kinds
extern const std::string kCheckDefaultValue;
extern const std::string kCheckNone;
extern const std::string kCheckByteCount;
extern const std::string kCheckCRC;
// The digit belongs to the check kind: four BCC kinds are told apart, so a test that looks only
// for the letters BCC cannot choose between them.
extern const std::string kCheckBCC1;
extern const std::string kCheckBCC2;
extern const std::string kCheckBCC3;
extern const std::string kCheckBCC4;
extern const std::string kCheckFCS;
extern const std::string kCheckFCC;

// Device definition: variable attributes
extern const std::string kVarType;
// Name, type, unit, scale factor and measurement id appear again for the properties of ECHONET
// devices under kEnProp. The other names differ, so a reader for one kind of definition cannot
// simply be pointed at the other.
extern const std::string kVarName;
extern const std::string kVarUnit;
extern const std::string kVarScaleFactor;
extern const std::string kVarMeasurementId;
extern const std::string kVarAddress;
extern const std::string kVarBit;
extern const std::string kVarStructureType;
extern const std::string kVarVariableOffset;

// ECHONET device definition: elements and the path of the root
extern const std::string kEnDevEchonetLiteDevices;
extern const std::string kEnDevDevice;
extern const std::string kEnDevDeviceInfo;
extern const std::string kEnDevProperties;
extern const std::string kEnDevType;
extern const std::string kEnDevModel;
extern const std::string kEnDevVersion;
extern const std::string kEnDevClassGroup;
extern const std::string kEnDevClass;
extern const std::string kEnDevErrorType;
extern const std::string kEnDevManufacturerCode;

// ECHONET device definition: attributes of a property
extern const std::string kEnPropName;
extern const std::string kEnPropType;
extern const std::string kEnPropEpc;
extern const std::string kEnPropTiming;
extern const std::string kEnPropSize;
extern const std::string kEnPropUnit;
extern const std::string kEnPropTarget;
extern const std::string kEnPropScaleFactor;
extern const std::string kEnPropMeasurementId;
extern const std::string kEnPropErrCode;
extern const std::string kEnPropErrLevel;
extern const std::string kEnPropErrBit;

// CSV interface log names
extern const std::string kCsvLogItem;
extern const std::string kCsvItemNo;
extern const std::string kCsvNo;
// The value id and branch number also name columns of measurement_log, through
// kSummaryColumnValueId and kSummaryColumnBranchNo. Those belong to the database and these to the
// log, so neither replaces the other.
extern const std::string kCsvValueId;
extern const std::string kCsvBranchNo;

}  // namespace orvf
