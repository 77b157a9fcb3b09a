/*
 * A pass runs from Exec through ReadDevice, which picks the property codes, reads them, counts
 * success or failure, and hands an answer to the summary, the device log and the error-bit check,
 * in that order. The definition loaded in the constructor decides which codes are read, which
 * measurement id a value feeds, when a property is logged and which error a bit means; the
 * universal meter's single power value needs none. last_access_time_ is stamped just before the
 * read and dates the summary values and log rows that follow. StartCycle has to run between
 * cycles, because ReadDevice skips a device that has already answered in the present one.
 */
#include "echonet/EchonetDeviceController.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "database/EchonetDeviceLogDatabase.h"
#include "devicedef/Variableinformation.h"
#include "echonet/EchonetDeviceError.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "echonet/EchonetVariableUtility.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "rs485/CommunicationErrorRate.h"
#include "rs485/ErrorInformation.h"
#include "settings/VaildTimeManager.h"
#include "upload/SummaryDevice.h"

namespace orvf {

namespace {

const std::string kTag = "ENDC";
const std::string kBranchNo = "01";
// The virtual PCS's (and any universal meter's) one value: its power.
const std::string kUniversalMeterMeasurementId = "301202";
const std::string kUniversalMeterUnit = "W";
// SetSummDat maps this code to the measurement id above without consulting a definition.
constexpr std::int32_t kUniversalMeterEpc = 0xF9;
// The property whose bytes ChkErr splits into error bits.
constexpr std::int32_t kErrorEpc = 0xF3;
// These texts are compared with the timing of a definition property: "1" logs it once per
// controller, "2" in every answer, and another text leaves it out of the device log.
const std::string kTimingOnce = "1";
const std::string kTimingAlways = "2";

bool Contains(const std::list<std::int32_t>& list, std::int32_t epc) {
    return std::find(list.begin(), list.end(), epc) != list.end();
}

}  // namespace

EchonetDeviceController::EchonetDeviceController(std::shared_ptr<EchonetLoggingInfoDevice> logging_device,
                                                 std::shared_ptr<EchonetLite::EchonetDeviceInfo> device_info)
    : logging_device_(std::move(logging_device)),
      device_info_(std::move(device_info)),
      device_error_(std::make_unique<EchonetDeviceError>()),
      log_once_epcs_(std::make_shared<std::list<std::int32_t>>()),
      log_always_epcs_(std::make_shared<std::list<std::int32_t>>()),
      error_rate_(std::make_unique<CommunicationErrorRate>()) {
    // Built in the body because the id comes from logging_device_, which the initialisers have set
    // by now. The virtual call resolves to this class's own GetPhysicalId while the constructor
    // runs.
    summary_device_ = std::make_shared<SummaryDevice>(GetPhysicalId());
    LoadDefinition();
    // Has to follow LoadDefinition, since the lists are filled from definition_; without a
    // definition both stay empty and nothing reaches the device log.
    CreateLogEpcLists();
}

// Defined here and not in the header, where the classes held by unique_ptr are only declared;
// their deletion needs the full types.
EchonetDeviceController::~EchonetDeviceController() = default;

void EchonetDeviceController::LoadDefinition() {
    if (!logging_device_) return;
    const std::string physical_id = logging_device_->GetPhysicalId();
    measurement_device_ = std::make_shared<MeasurementDevice>(physical_id);
    // A device of the automatic model has no definition file: its catalogue holds the one power
    // value and definition_ stays null.
    if (logging_device_->GetDeviceModel() == kEchonetAutoModel) {
        measurement_device_->AddMeasurementValue(std::make_shared<MeasurementValue>(
            physical_id, kBranchNo, kUniversalMeterMeasurementId, kUniversalMeterUnit));
        return;
    }
    // An empty name names no file (it would be the hidden file ".xml"); Exec
    // says so at every pass.
    const std::string& file_name = logging_device_->GetDeviceSettingFile();
    if (file_name.empty()) return;
    // The setting file name is stored without its extension, so a name "abc" loads "abc.xml" from
    // the device XML directory.
    const auto tree = EchonetDeviceOperationFactory::LoadDeviceXml(FileUtil::GetDeviceXmlDirPath() + "/" + file_name +
                                                                   ".xml");
    definition_ = EchonetDeviceOperationFactory::CreateENDev(tree, device_info_);
    if (!definition_ || !definition_->properties_) return;
    for (const auto& property : *definition_->properties_) {
        // A property without measurement id feeds no value (scale-table rows,
        // error bits): a catalogue entry for it would name nothing.
        if (!property || property->measurement_id_.empty()) continue;
        measurement_device_->AddMeasurementValue(
            std::make_shared<MeasurementValue>(physical_id, kBranchNo, property->measurement_id_, property->unit_));
    }
}

void EchonetDeviceController::CreateLogEpcLists() {
    if (!definition_ || !definition_->properties_) return;
    for (const auto& property : *definition_->properties_) {
        if (!property) continue;
        // A code that appears in two properties with timing "1" is entered twice, and
        // SelectLogProperties uses up one entry for each match.
        if (property->timing_ == kTimingOnce) log_once_epcs_->push_back(property->epc_);
        if (property->timing_ == kTimingAlways) log_always_epcs_->push_back(property->epc_);
    }
}

void EchonetDeviceController::Exec() {
    // The access pass goes on with the next device whatever one meets.
    try {
        ReadDevice();
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so this handler must stand first; otherwise
        // the one below would catch it and displayText would be lost.
        LoggerLog::Error(kTag, "[" + GetPhysicalId() + "]Exec err. msg:[" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "[" + GetPhysicalId() + "]Exec err. msg:[" + std::string(e.what()) + "]");
    }
}

void EchonetDeviceController::ReadDevice() {
    // Several passes may run in one cycle; this test limits the later ones to the devices that are
    // still silent.
    if (HasResponded()) return;

    // Stays empty when there is no logging device or when the named file gave no definition; the
    // read below is then made with the empty list.
    std::vector<std::uint8_t> epcs;
    if (logging_device_) {
        // The device type is tested before the setting file, so a universal meter is read for its
        // one code even when it names no file.
        if (logging_device_->GetDeviceType() == kXmlEchonetListUniversalMeter) {
            epcs.push_back(kUniversalMeterEpc);
        } else if (logging_device_->GetDeviceSettingFile().empty()) {
            // Leaving here, or at the missing property list below, counts neither success nor
            // failure: a device that was not asked must not move towards the time-out error.
            LoggerLog::Debug(kTag, "Exec : can not find device_setting_file");
            return;
        } else if (definition_) {
            if (!definition_->properties_) {
                LoggerLog::Debug(kTag, "Exec : can not get EN_prop_list_");
                return;
            }
            for (const auto& property : *definition_->properties_) {
                // A code that is no byte would be read as another property.
                if (!property || property->epc_ < 0 || property->epc_ > 0xFF) continue;
                // The range test above has to come before this cast: 0x1F3, for instance, would be
                // cut to 0xF3 and read the error property.
                const auto epc = static_cast<std::uint8_t>(property->epc_);
                // Several definition properties may share one code, as the error bits do, but the
                // code is requested once.
                if (std::find(epcs.begin(), epcs.end(), epc) == epcs.end()) epcs.push_back(epc);
            }
        }
    }

    // Stamped before the read so that a failed access has a time too; OnAccessFailure starts its
    // waiting period from this value.
    last_access_time_ = TimeStamp::Now();
    EchonetLite lite;
    const std::shared_ptr<PropertyList> result = lite.el_host_read_rt(device_info_, epcs);
    // A null result is the failed access. An answer with an empty list counts as success and
    // simply feeds nothing below.
    if (!result) {
        const std::uint32_t eoj = device_info_ ? static_cast<std::uint32_t>(device_info_->eoj_) : 0;
        LoggerLog::Debug(kTag, "[" + GetPhysicalId() + "]" + "GetProp Err Dev : " + std::to_string(eoj));
        error_rate_->CountError();
        device_error_->OnAccessFailure(*this);
        return;
    }

    has_received_response_ = true;
    // The answer is counted before its content is processed, so an exception in one of the steps
    // below does not turn it into a communication failure.
    error_rate_->CountSuccess();
    device_error_->OnAccessSuccess(*this);
    SetSummDat(result);
    WriteDeviceLog(SelectLogProperties(result));
    // An answer without the error property leaves the error entries as they are: silence about
    // errors is not taken as recovery.
    if (const auto error_property = RcvErrPropInf(result)) ChkErr(error_property);
}

void EchonetDeviceController::StartCycle() { error_rate_->StartCycle(); }

bool EchonetDeviceController::HasResponded() const { return error_rate_->HasResponded(); }

void EchonetDeviceController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    float error_rate = 0.0f;
    float system_error_rate = 0.0f;
    // One step: a result counted meanwhile falls into one period or the next.
    error_rate_->GetRatesAndReset(&error_rate, &system_error_rate);
    ErrorRateLog::Write(GetPhysicalId(), time, error_rate, system_error_rate);
}

// Gives an empty id when there is no logging device, so log lines and reports can still be
// written.
std::string EchonetDeviceController::GetPhysicalId() {
    return logging_device_ ? logging_device_->GetPhysicalId() : std::string();
}

std::int32_t EchonetDeviceController::GetErrorWaitingTime() {
    return logging_device_ ? logging_device_->GetErrorWaitingTime() : 0;
}

bool EchonetDeviceController::IsErrorValidTime() {
    // Without a logging device, or with the time restriction switched off, errors count at any
    // hour; only otherwise is the schedule asked about the time of the last read.
    if (!logging_device_ || !logging_device_->IsErrorTimeEnabled()) return true;
    // Asked before the first read: the present time stands in.
    const TimeStamp at = last_access_time_ ? *last_access_time_ : *TimeStamp::Now();
    return VaildTimeManager::GetInstance()->IsErrorValidTime(at);
}

double EchonetDeviceController::ConvertValue(const std::shared_ptr<ByteDataHolder>& data,
                                             const std::string& type_name) {
    // The converters are reached only with at least one byte of data; whether the length suits the
    // type is not checked here.
    if (!data || data->length <= 0) return 0.0;
    if (type_name == "int16") return EchonetVariableUtility::ConvertToShort(data);
    if (type_name == "int32") return EchonetVariableUtility::ConvertToLong(data);
    if (type_name == "char") return EchonetVariableUtility::ConvertTochar(data);
    if (type_name == "uint16") return EchonetVariableUtility::ConvertToUshort(data);
    if (type_name == "uint32") return EchonetVariableUtility::ConvertToUlong(data);
    return 0.0;
}

// Passes each value on unscaled, with its scale factor and unit beside it. A property that fails
// to convert still counts as 0.0, while one without a measurement id is left out.
void EchonetDeviceController::SetSummDat(const std::shared_ptr<PropertyList>& properties) {
    if (!properties) {
        LoggerLog::Debug(kTag, "SetSummDat : There is no argument content");
        return;
    }
    const std::string physical_id = GetPhysicalId();
    const std::int32_t device_number = logging_device_ ? logging_device_->GetDeviceNumber() : 0;
    for (const auto& property : *properties) {
        if (!property) continue;
        const std::int32_t epc = property->epc_;
        // Ignored codes are kept out of the summary only; SelectLogProperties and ChkErr do not
        // look at this set.
        if (logging_device_ && logging_device_->GetIgnoredEpcs().count(epc) != 0) continue;

        std::string measurement_id;
        if (epc == kUniversalMeterEpc) {
            measurement_id = kUniversalMeterMeasurementId;
        } else {
            // Without a definition no other code can be given a measurement id, so the loop ends.
            if (!definition_) break;
            measurement_id = RcvMmId(epc, definition_->properties_);
        }
        if (measurement_id.empty()) continue;

        const double value = property->data_ ? ConvertValue(property->data_, property->type_name_) : 0.0;
        LoggerLog::Debug(kTag, "SetSummDat : PhId[" + physical_id + "] branch_no[" + kBranchNo + "] epc[" +
                                   StringUtil::Format("0x%02x", epc) + "] mesuarement_id[" + measurement_id + "][" +
                                   StringUtil::Format("%f", value) + "][" + std::to_string(property->scale_) + "][" +
                                   property->unit_ + "]");
        summary_device_->AddValue(last_access_time_, kBranchNo, measurement_id, value, property->scale_,
                                  property->unit_, measurement_device_, device_number);
    }
}

// Looks past entries of the same code that have no measurement id, such as error-bit rows, and
// takes the first one that has an id.
std::string EchonetDeviceController::RcvMmId(std::int32_t epc,
                                             const std::shared_ptr<DefinitionList>& definitions) const {
    if (!definitions) {
        LoggerLog::Debug(kTag, "RcvMmId : There is no argument content");
        return "";
    }
    for (const auto& property : *definitions) {
        if (property && property->epc_ == epc && !property->measurement_id_.empty()) return property->measurement_id_;
    }
    return "";
}

std::shared_ptr<EchonetDeviceController::PropertyList> EchonetDeviceController::SelectLogProperties(
    const std::shared_ptr<PropertyList>& properties) {
    auto selected = std::make_shared<PropertyList>();
    if (!properties) return selected;
    for (const auto& property : *properties) {
        // Rows need class, maker, serial number and code to name their source. This test comes
        // before the log-once list is touched, so an incomplete property does not use up its
        // entry.
        if (!property || property->class_code_ == 0 || property->manufacture_code_.empty() ||
            property->serial_number_.empty() || property->epc_ == 0) {
            continue;
        }
        const std::int32_t epc = property->epc_;
        bool taken = Contains(*log_always_epcs_, epc);
        const auto once = std::find(log_once_epcs_->begin(), log_once_epcs_->end(), epc);
        if (once != log_once_epcs_->end()) {
            // Removing the entry is what makes the property a one-time one: the next answer no
            // longer finds it. The lists belong to this controller, so a new controller logs it
            // once again.
            log_once_epcs_->erase(once);
            taken = true;
        }
        if (taken) selected->push_back(property);
    }
    return selected;
}

// All rows of one answer carry the same time, that of the read, and not the moment of each insert.
void EchonetDeviceController::WriteDeviceLog(const std::shared_ptr<PropertyList>& properties) {
    if (!properties || properties->empty()) return;
    EchonetDeviceLogDatabase* database = EchonetDeviceLogDatabase::GetInstance();
    const std::string time = last_access_time_ ? last_access_time_->ToString() : TimeStamp::Now()->ToString();
    for (const auto& property : *properties) {
        if (!property) continue;
        // The class code is padded to two digits and the property code is not: 5 becomes "0x05" in
        // the first column but "0x5" in the fourth.
        const std::vector<std::string> row = {
            StringUtil::Format("0x%02x", static_cast<unsigned>(property->class_code_)),
            "0x" + property->manufacture_code_,
            property->serial_number_,
            StringUtil::Format("0x%x", static_cast<unsigned>(property->epc_)),
            "0x" + property->hex_text_,
            time,
        };
        // A refused row is only reported, and the remaining properties are still written.
        if (database->InsertDat(row)) continue;
        LoggerLog::Debug(kTag, "ENDevLDB : Writing Fail To DB : ClassCode [" +
                                   StringUtil::Format("%f", static_cast<double>(property->class_code_)) +
                                   "] ManufacturerCode [" + LogSafeText::Escape(property->manufacture_code_) +
                                   "] SerialNumber [" + LogSafeText::Escape(property->serial_number_) + "]");
    }
}

// Returns the first match; a second property with the same code in one answer would not be
// evaluated.
std::shared_ptr<EchonetLite::EchonetPropertyInfo> EchonetDeviceController::RcvErrPropInf(
    const std::shared_ptr<PropertyList>& properties) const {
    if (!properties) {
        LoggerLog::Debug(kTag, "RcvErrPropInf : There is no argument content");
        return nullptr;
    }
    for (const auto& property : *properties) {
        if (property && property->epc_ == kErrorEpc) return property;
    }
    return nullptr;
}

void EchonetDeviceController::ChkErr(const std::shared_ptr<EchonetLite::EchonetPropertyInfo>& error_property) {
    if (!error_property) {
        LoggerLog::Debug(kTag, "ChkErr : There is no argument content");
        return;
    }
    if (!error_property->data_) {
        LoggerLog::Debug(kTag, "ChkErr : There is no error epc value");
        return;
    }
    // With no definition RcvErrInf finds no description for any bit, so the lists below stay empty
    // and no entry changes.
    const std::shared_ptr<DefinitionList> definitions = definition_ ? definition_->properties_ : nullptr;
    // Takes the smaller of the announced size and the bytes really held, with a negative length as
    // 0, so the loop below never reads past the data.
    const std::int32_t size =
        std::min<std::int32_t>(error_property->size_, std::max<std::int32_t>(0, error_property->data_->length));

    // Every bit first, then the entries: bits whose descriptions share one
    // level and code share one entry, which must stay raised while any of
    // them is set, whatever the order of the bits.
    std::vector<std::pair<bool, std::shared_ptr<Variableinformation>>> bits;
    auto present = std::make_shared<EchonetDeviceError::ErrorList>();
    std::set<std::string> present_keys;
    // A size of 3 gives bytes 1 and 2 and so bits 1 to 16; a size of 0 or 1 gives no bits at all.
    for (std::int32_t p = 1; p < size; ++p) {
        const unsigned char byte = error_property->data_->data[p];
        for (std::int32_t i = 0; i < 8; ++i) {
            // Bits are counted from the lowest one up: in byte 2 the bit with value 0x08 has i =
            // 3, so its number is (2 - 1) * 8 + 3 + 1 = 12.
            const std::int32_t bit_number = (p - 1) * 8 + i + 1;
            std::shared_ptr<Variableinformation> error = RcvErrInf(bit_number, definitions);
            // Bits the definition does not describe are passed over, set or not.
            if (!error) continue;
            const bool set = (byte >> i) & 1;
            if (set) {
                present->push_back(error);
                // Same key as the one EchonetDeviceError files its entries under; the test before
                // ClearErr relies on the two agreeing.
                present_keys.insert(ErrorInformation::CreateEchonetKey(error->GetErrLevel(), error->GetErrCode()));
            }
            bits.emplace_back(set, std::move(error));
        }
    }
    for (const auto& [set, error] : bits) {
        if (set) device_error_->SetErr(*this, error);
    }
    for (const auto& [set, error] : bits) {
        if (set) continue;
        const std::string key = ErrorInformation::CreateEchonetKey(error->GetErrLevel(), error->GetErrCode());
        // If bits 4 and 5 share level and code and only bit 4 is set, the clear bit 5 finds the
        // key here and the entry raised by bit 4 stays.
        if (present_keys.count(key) == 0) device_error_->ClearErr(*this, error);
    }
    // Catches entries whose bit was not looked at this time. If bit 12 was raised and the next
    // answer has only bytes 0 and 1, bits 9 to 16 are never visited, so ClearErr is not called for
    // it.
    device_error_->RecoverAbsentErrors(*this, present);
}

// Gives a new description for the first property whose error-bit text is that number, or null. The
// text is parsed for each bit, and one that is no number is skipped, so it cannot match as 0.
std::shared_ptr<Variableinformation> EchonetDeviceController::RcvErrInf(
    std::int32_t bit, const std::shared_ptr<DefinitionList>& definitions) const {
    if (!definitions) {
        LoggerLog::Debug(kTag, "RcvErrInf : There is no argument content");
        return nullptr;
    }
    for (const auto& property : *definitions) {
        if (!property || property->err_bit_.empty()) continue;
        std::int32_t error = 0;
        const std::int32_t number = StringUtil::ToInt(property->err_bit_, &error);
        if (error != 0 || number != bit) continue;
        auto description = std::make_shared<Variableinformation>(property->name_, property->unit_,
                                                                 property->scale_factor_, property->measurement_id_, 0);
        // Level and code travel as attributes of the description; together they form the key under
        // which the error is filed.
        auto attributes = std::make_unique<Variableinformation::AttributeMap>();
        (*attributes)[kEnPropErrCode] = property->err_code_;
        (*attributes)[kEnPropErrLevel] = property->err_level_;
        (*attributes)[kEnPropErrBit] = property->err_bit_;
        description->SetAttributes(std::move(attributes));
        return description;
    }
    return nullptr;
}

}  // namespace orvf
