/*
 * Holds one field definition and the arithmetic that the typed fields share. Attributes are kept
 * as texts in slots, and Reparse caches what is derived from them, so it must follow every change.
 * Decoding runs from byte position to raw integer, through mask and sign, to PrepareValue and
 * Deliver; writing runs from text through WriteInteger to WriteRaw and WriteUnsigned. The received
 * text and a switched unit belong to the current DeviceDefinitionState, keyed by the object's
 * address, because devices share a definition. WriteRequestField chooses the value of a request
 * field by its name.
 */
#include "devicedef/Variableinformation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "database/OutputControlUpdateScheduleInfoData.h"
#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/ErrorCode.h"
#include "devicedef/OutputControlQuery.h"
#include "devicedef/Query.h"
#include "devicedef/VariableNumberText.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TextCleaner.h"

namespace orvf {

namespace {

const std::string kTag = "VarInf";

// A bound of the range check; false when it is absent, empty or not wholly a
// number (such a bound bounds nothing).
bool ReadBound(const std::string& text, double* bound) {
    if (text.empty()) return false;
    std::int32_t error = 0;
    *bound = StringUtil::ToDouble(text, &error);
    return error == 0;
}

// Request field names with a value of their own.
const std::string kFieldUnitId = "UnitID";
const std::string kFieldCurrentUnixTime = "CurrentUnixTime";
const std::string kFieldByteCount = "ByteCount";
const std::string kFieldWriteData = "WriteData";
const std::string kFieldLimit = "Limit";
const std::string kFieldLimitSet = "LimitSet";
// These name attributes, not request fields: WriteLimit scales between Value0 and Value100 with
// ValueMin as the floor, and WriteLimitSet picks ValueOn or ValueOff.
const std::string kValue0 = "Value0";
const std::string kValue100 = "Value100";
const std::string kValueMin = "ValueMin";
const std::string kValueOn = "ValueOn";
const std::string kValueOff = "ValueOff";

// Text beyond 63 characters is cut; the callers here use the result for log messages only.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The leading decimal number of a text, as a float; false without one.
bool ReadLeadingFloat(const std::string& text, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double read = std::strtod(begin, &end);
    // What follows the number is ignored, so "5000W" reads as 5000. Infinity and NaN are refused,
    // which keeps the scaling in WriteLimit finite at its ends.
    if (end == begin || !std::isfinite(read)) return false;
    *value = read;
    return true;
}

// A rate outside 0 to 100 percent (a device or control that reports one)
// would drive the device past its own range.
float ClampRate(float rate) {
    // A rate that is not a number counts as 0 percent.
    if (std::isnan(rate)) return 0.0F;
    return std::min(100.0F, std::max(0.0F, rate));
}

// The nearest int32 of a finite value, halves away from zero, held to the
// int32 range.
std::int32_t RoundToInt32(double value) {
    const double rounded = std::round(value);
    // The limits are tested on the double, because casting a value outside the int32 range is
    // undefined. 2.5 gives 3 and -2.5 gives -3.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

// Keys of the stored attribute texts. A new slot also needs its name in kSlotNames; without it
// SetAttributes and SetAttribute drop the attribute.
enum class Variableinformation::Slot : std::uint8_t {
    kBitmask,
    kMinValue,
    kMaxValue,
    kIndex,
    kTarget,
    kDefaultValue,
    kErrCode,
    kErrLevel,
    kDesc,
    kErrCodeListId,
    kErrCodeList,
    kStatusCode,
    kDeviceNumber,
    kNumber,
    kValue0,
    kValue100,
    kValueMin,
    kValueOn,
    kValueOff,
};

namespace {

using Slot = Variableinformation::Slot;

// Ties an attribute name to its slot. The name is held by address, so building the table does not
// depend on the name strings having been constructed before it.
struct SlotName {
    const std::string* name;
    Slot slot;
    bool error;  // makes an error variable; a companion leaves it behind
};

// Every attribute a field reads besides its identity; any other attribute
// of the element is dropped at load.
const SlotName kSlotNames[] = {
    {&kVarBitmask, Slot::kBitmask, false},          {&kVarMinValue, Slot::kMinValue, false},
    {&kVarMaxValue, Slot::kMaxValue, false},        {&kVarIndex, Slot::kIndex, true},
    {&kVarTarget, Slot::kTarget, false},            {&kVarDefaultValue, Slot::kDefaultValue, false},
    {&kVarErrCode, Slot::kErrCode, true},           {&kVarErrLevel, Slot::kErrLevel, true},
    {&kVarDesc, Slot::kDesc, true},                 {&kVarErrCodeListId, Slot::kErrCodeListId, true},
    {&kVarErrCodeList, Slot::kErrCodeList, true},   {&kVarStatusCode, Slot::kStatusCode, true},
    {&kVarDeviceNumber, Slot::kDeviceNumber, false}, {&kVarNumber, Slot::kNumber, false},
    {&kValue0, Slot::kValue0, false},               {&kValue100, Slot::kValue100, false},
    {&kValueMin, Slot::kValueMin, false},           {&kValueOn, Slot::kValueOn, false},
    {&kValueOff, Slot::kValueOff, false},
};

const SlotName* FindSlotName(const std::string& name) {
    for (const SlotName& entry : kSlotNames) {
        // The match is exact, including case; null tells the caller that the attribute is not
        // kept.
        if (*entry.name == name) return &entry;
    }
    return nullptr;
}

bool IsErrorSlot(Slot slot) {
    for (const SlotName& entry : kSlotNames) {
        if (entry.slot == slot) return entry.error;
    }
    return false;
}

// Stands in for an absent Index, so that the conditional in Reparse yields a reference and copies
// no string.
const std::string kEmpty;

}  // namespace

Variableinformation::Variableinformation(const std::string& name, const std::string& unit, std::int32_t scale_factor,
                                         const std::string& measurement_id, std::int32_t address)
    : name_(name),
      unit_(unit),
      scale_factor_(scale_factor),
      measurement_id_(measurement_id),
      address_(address) {
    // The role is settled once, from the exact name, and the role queries further down only
    // compare it. Another name keeps the member's initial role.
    if (name_ == kFrameSlaveAddress) {
        role_ = Role::kSlaveAddress;
    } else if (name_ == kFrameFunction) {
        role_ = Role::kFunction;
    } else if (name_ == kCheckByteCount) {
        role_ = Role::kByteCount;
    } else if (name_ == "Data") {
        role_ = Role::kData;
    } else if (name_ == kFrameErrorCheck) {
        role_ = Role::kErrorCheck;
    } else if (name_ == "unit") {
        role_ = Role::kUnit;
    }
}

// The state finds texts and units by this object's address. Without Forget, a later object at the
// same address could take over what was kept for this one.
Variableinformation::~Variableinformation() { DeviceDefinitionState::Forget(this); }

// Width 0 stands for a field without a codec: ReadUnsigned and ExtractRawBytes both refuse it.
std::int32_t Variableinformation::GetSize() const { return 0; }

std::int32_t Variableinformation::GetLength() const { return GetSize(); }

void Variableinformation::ReceiveValue(DeviceOperationInterface*, const unsigned char*, std::int32_t,
                                       std::int32_t) const {}

bool Variableinformation::CompareValue(const unsigned char*, std::int32_t, std::int32_t, const std::string&) const {
    return false;
}

bool Variableinformation::CompareBit(const unsigned char*, std::int32_t, std::int32_t, const std::string&) const {
    return false;
}

// The writers answer the number of bytes written, so 0 says that nothing went into the buffer.
std::int32_t Variableinformation::SetValue(const std::string&, unsigned char*, std::int32_t, std::int32_t) const {
    return 0;
}

std::int32_t Variableinformation::SetIntValue(std::int32_t value, unsigned char* buffer, std::int32_t buffer_size,
                                              std::int32_t offset) const {
    // Numbers take the way through text by default, so a subclass that overrides SetValue alone
    // can write them as well.
    return SetValue(std::to_string(value), buffer, buffer_size, offset);
}

std::int32_t Variableinformation::SetLongValue(std::int64_t value, unsigned char* buffer, std::int32_t buffer_size,
                                               std::int32_t offset) const {
    return SetValue(std::to_string(value), buffer, buffer_size, offset);
}

std::int32_t Variableinformation::GetIntValue(const unsigned char*, std::int32_t, std::int32_t, std::int32_t*) const {
    // The error output is not touched, so whatever the caller put there remains.
    return 0;
}

void Variableinformation::CheckError(const unsigned char*, std::int32_t, std::int32_t, VariableList&, VariableList&,
                                     const std::shared_ptr<Variableinformation>&) const {}

void Variableinformation::AddBit(const std::shared_ptr<VariableBit>&) {}

bool Variableinformation::HasErrorInfo() const { return has_error_info_; }

// This version carries over only the constructor's values. Attributes, byte order, offset, bit and
// branch number are not copied, and a caller who needs them has to set them on the copy.
std::unique_ptr<Variableinformation> Variableinformation::Clone() const {
    return std::make_unique<Variableinformation>(name_, unit_, scale_factor_, measurement_id_, address_);
}

std::int32_t Variableinformation::GetIntValueAt(const unsigned char* data, std::int32_t length, std::int64_t distance,
                                               std::int32_t* error) const {
    // The field's own address less the distance is the start address that
    // puts it there; past the int range a copy stands at the distance.
    const std::int64_t start = static_cast<std::int64_t>(address_) - distance;
    // With address 100 and distance 4 the start becomes 96, and GetIntValue finds the field 4
    // registers into the data. Neither the object nor a copy has to be moved for this.
    if (start >= INT32_MIN && start <= INT32_MAX) {
        return GetIntValue(data, length, static_cast<std::int32_t>(start), error);
    }
    if (distance < INT32_MIN || distance > INT32_MAX) {
        if (error != nullptr) *error = -2;
        return 0;
    }
    // The definition is shared and stays where it is. The copy stands at the distance and is read
    // from start 0, which gives the same byte position; it also needs the byte order, which
    // decides how the bytes are put together.
    const std::unique_ptr<Variableinformation> moved = Clone();
    moved->SetAddress(static_cast<std::int32_t>(distance));
    moved->SetByteOrder(little_endian_);
    return moved->GetIntValue(data, length, 0, error);
}

void Variableinformation::ReceiveValueAt(DeviceOperationInterface* device, const unsigned char* data,
                                         std::int32_t length, std::int32_t start_address, std::int64_t address) const {
    // Moving the start down has the effect of moving the field up: with address_ 10, address 14
    // and start 8 the start becomes 4, and 10 - 4 equals 14 - 8. The shared object is left
    // unchanged.
    const std::int64_t start = static_cast<std::int64_t>(start_address) - (address - address_);
    // A start outside the int32 range cannot be passed on, and the value is dropped without a
    // message.
    if (start < INT32_MIN || start > INT32_MAX) return;
    ReceiveValue(device, data, length, static_cast<std::int32_t>(start));
}

std::string Variableinformation::GetName() const { return name_; }
std::string Variableinformation::GetUnit() const {
    // A unit switched in the current state goes before the loaded one; Deliver keeps the same
    // order.
    if (const std::string* unit = DeviceDefinitionState::Current().FindUnit(this)) return *unit;
    return unit_;
}
std::string Variableinformation::GetMeasurementId() const { return measurement_id_; }
double Variableinformation::GetVariableOffset() const { return variable_offset_; }
const std::string& Variableinformation::GetBranchNo() const { return branch_no_; }

std::string Variableinformation::GetReceivedText() const {
    const std::string* text = DeviceDefinitionState::Current().FindText(this);
    // No text and an empty text look the same to the caller.
    return text != nullptr ? *text : std::string();
}

void Variableinformation::SetUnit(const std::string& unit) { unit_ = unit; }
void Variableinformation::SetMeasurementId(const std::string& measurement_id) { measurement_id_ = measurement_id; }
void Variableinformation::SetAddress(std::int32_t address) { address_ = address; }
void Variableinformation::SetByteOrder(std::int32_t little_endian) { little_endian_ = little_endian; }
void Variableinformation::SetVariableOffset(double offset) { variable_offset_ = offset; }
void Variableinformation::SetBit(std::int32_t bit) { bit_ = bit; }

// Const although it stores something: the text goes into the current state and not into the shared
// definition.
void Variableinformation::SetReceivedText(const std::string& text) const {
    // A reply's text goes on as an error code into events, the database and
    // messages: a device's line noise must not travel with it.
    DeviceDefinitionState::Current().SetText(this, TextCleaner::Clean(text));
}

void Variableinformation::SetBranchNo(std::int32_t n) {
    char text[16];
    // At least two digits: 3 gives "03", 12 gives "12" and 123 keeps its three.
    std::snprintf(text, sizeof(text), "%02d", n);
    branch_no_ = text;
}

void Variableinformation::SetAttributes(std::unique_ptr<AttributeMap> attributes) {
    // The old texts go first, so a null map leaves the variable without attributes, and Reparse
    // then resets the cached values to match.
    type_.clear();
    texts_.clear();
    if (attributes) {
        for (const auto& entry : *attributes) {
            if (entry.first == kVarType) {
                type_ = entry.second;
            } else if (const SlotName* slot = FindSlotName(entry.first)) {
                // Name, unit and measurement id are no slots and are passed over here; the
                // constructor and the setters supply them.
                texts_.emplace_back(slot->slot, entry.second);
            }
        }
    }
    texts_.shrink_to_fit();
    Reparse();
}

void Variableinformation::CopyAttributesFrom(const Variableinformation& other, bool without_error_attributes) {
    type_ = other.type_;
    // The other object must not be this one, since the own texts are cleared before its texts are
    // read.
    texts_.clear();
    for (const auto& entry : other.texts_) {
        // This leaves out the code, the level and both list attributes, so Reparse then finds no
        // error information in the copy.
        if (without_error_attributes && IsErrorSlot(entry.first)) continue;
        texts_.push_back(entry);
    }
    texts_.shrink_to_fit();
    Reparse();
}

const std::string* Variableinformation::FindText(Slot slot) const {
    for (const auto& entry : texts_) {
        // The pointer reaches into texts_ and is void once StoreText appends an entry or the
        // attributes are loaded again.
        if (entry.first == slot) return &entry.second;
    }
    return nullptr;
}

// Replaces in place to keep one entry per slot, since FindText sees only the first. It does not
// refresh the cached values: the caller has to run Reparse when its changes are done.
void Variableinformation::StoreText(Slot slot, const std::string& value) {
    for (auto& entry : texts_) {
        if (entry.first == slot) {
            entry.second = value;
            return;
        }
    }
    texts_.emplace_back(slot, value);
}

void Variableinformation::Reparse() {
    const std::string* min_text = FindText(Slot::kMinValue);
    const std::string* max_text = FindText(Slot::kMaxValue);
    // An absent or unreadable bound lowers its flag, and IsInRange leaves that side open. The
    // number beside a lowered flag has no meaning.
    has_min_ = min_text != nullptr && ReadBound(*min_text, &min_value_);
    has_max_ = max_text != nullptr && ReadBound(*max_text, &max_value_);
    has_bitmask_ = FindText(Slot::kBitmask) != nullptr && !FindText(Slot::kBitmask)->empty();
    const std::string* index = FindText(Slot::kIndex);
    std::int32_t error = 0;
    // Index is kept in two widths because CheckIntegerError needs 64 bits for unsigned 32-bit
    // fields: 4000000000 does not fit an int32. Each width has its own flag, so an Index too wide
    // for one can still serve the other.
    index64_ = StringUtil::ToInt64(index != nullptr ? *index : kEmpty, &error);
    index64_ok_ = error == 0;
    error = 0;
    index32_ = StringUtil::ToInt(index != nullptr ? *index : kEmpty, &error);
    index32_ok_ = error == 0;
    has_error_list_ = !GetErrorCodeListName().empty();
    // Either the code and its level together or a list name alone makes the variable one that can
    // report errors.
    has_error_info_ = (!GetErrCode().empty() && !GetErrLevel().empty()) || has_error_list_;
}

void Variableinformation::SetErrorCodes(const std::vector<std::shared_ptr<ErrorCode>>& codes) { error_codes_ = codes; }

const std::vector<std::shared_ptr<ErrorCode>>& Variableinformation::GetErrorCodes() const { return error_codes_; }

std::shared_ptr<Variableinformation> Variableinformation::CloneShared() const {
    return std::shared_ptr<Variableinformation>(Clone());
}

std::string Variableinformation::GetAttribute(const std::string& name) const {
    if (name == kVarType) return type_;
    // The identity is held in members of its own.
    if (name == kVarName) return name_;
    // This is the loaded unit, even while another is switched on for the device; GetUnit gives the
    // switched one.
    if (name == kVarUnit) return unit_;
    if (name == kVarMeasurementId) return measurement_id_;
    const SlotName* slot = FindSlotName(name);
    if (slot == nullptr) return std::string();
    const std::string* text = FindText(slot->slot);
    return text != nullptr ? *text : std::string();
}

void Variableinformation::SetAttribute(const std::string& name, const std::string& value) {
    if (name == kVarType) {
        type_ = value;
        return;
    }
    // Names that are no slot are ignored without a message. This includes the name, unit and
    // measurement id, although GetAttribute does answer them.
    const SlotName* slot = FindSlotName(name);
    if (slot == nullptr) return;
    StoreText(slot->slot, value);
    // Bounds, index and error flags may rest on the text just stored.
    Reparse();
}

const std::string& Variableinformation::GetType() const { return type_; }

namespace {

// Makes an absent attribute look like an empty one; code that must tell them apart has to use
// FindText.
std::string TextOr(const std::string* text) { return text != nullptr ? *text : std::string(); }

}  // namespace

std::string Variableinformation::GetErrCode() const { return TextOr(FindText(Slot::kErrCode)); }
std::string Variableinformation::GetErrLevel() const { return TextOr(FindText(Slot::kErrLevel)); }
std::string Variableinformation::GetDesc() const { return TextOr(FindText(Slot::kDesc)); }
std::string Variableinformation::GetDeviceNumber() const { return TextOr(FindText(Slot::kDeviceNumber)); }
std::string Variableinformation::GetStatusCode() const { return TextOr(FindText(Slot::kStatusCode)); }
std::string Variableinformation::GetErrCodeList() const { return TextOr(FindText(Slot::kErrCodeList)); }

std::string Variableinformation::GetErrorCodeListName() const {
    const std::string* list = FindText(Slot::kErrCodeList);
    // The list attribute goes before the list id, and an empty one counts as absent.
    if (list != nullptr && !list->empty()) return *list;
    const std::string* id = FindText(Slot::kErrCodeListId);
    return id != nullptr ? *id : std::string();
}

std::string Variableinformation::GetDefaultValue() const { return TextOr(FindText(Slot::kDefaultValue)); }
std::string Variableinformation::GetNumber() const { return TextOr(FindText(Slot::kNumber)); }
std::int32_t Variableinformation::GetTarget() const { return StringUtil::ToInt(TextOr(FindText(Slot::kTarget))); }

// Null for an empty mask as well. Otherwise a type that reads masks like values would take the
// empty text as 0 and mask every bit away.
const std::string* Variableinformation::FindBitmask() const {
    return has_bitmask_ ? FindText(Slot::kBitmask) : nullptr;
}

bool Variableinformation::IsNone() const {
    const std::string* value = FindText(Slot::kDefaultValue);
    return value != nullptr && StringUtil::CompareIgnoreCase(*value, kCheckNone) == 0;
}

bool Variableinformation::IsFunction() const { return role_ == Role::kFunction; }
bool Variableinformation::IsByteCount() const { return role_ == Role::kByteCount; }
bool Variableinformation::IsSlaveAddress() const { return role_ == Role::kSlaveAddress; }
bool Variableinformation::IsData() const { return role_ == Role::kData; }
bool Variableinformation::IsErrorCheck() const { return role_ == Role::kErrorCheck; }
bool Variableinformation::IsUnit() const { return role_ == Role::kUnit; }
// Case is ignored for this type only; the two tests below want the exact lower-case text.
bool Variableinformation::IsCsv() const { return StringUtil::CompareIgnoreCase(type_, "csv") == 0; }
bool Variableinformation::IsUnknownBinary() const { return type_ == "unknownbinary"; }
bool Variableinformation::IsString() const { return type_ == "string"; }

std::int64_t Variableinformation::GetBytePosition(std::int32_t start_address, std::int32_t bytes_per_address) const {
    // The difference is formed in 64 bits, as two int32 addresses can lie further apart than an
    // int32 holds. A field before the start has no position and gives -1.
    const std::int64_t distance = static_cast<std::int64_t>(address_) - start_address;
    if (distance < 0) return -1;
    std::int64_t position = static_cast<std::int64_t>(bytes_per_address) * distance;
    // A one-byte field sits in the low half of its register. With address 12 and start 10 the
    // register begins at byte 4, so the field is at 5 in big-endian order and at 4 in
    // little-endian order.
    if (GetSize() == 1 && bytes_per_address == 2 && little_endian_ == 0) position += 1;
    return position;
}

std::int64_t Variableinformation::GetRegisterBytePosition(std::int32_t start_address) const {
    return GetBytePosition(start_address, 2);
}

std::shared_ptr<ByteDataHolder> Variableinformation::ExtractRawBytes(const unsigned char* data, std::int32_t length,
                                                                     std::int32_t start_address) const {
    const std::int64_t position = GetRegisterBytePosition(start_address);
    const std::int32_t size = GetSize();
    // A field that lies only partly inside the reply gives null, not a shortened copy.
    if (position < 0 || data == nullptr || size <= 0 || static_cast<std::int64_t>(length) < position + size) {
        return nullptr;
    }
    auto raw = std::make_shared<ByteDataHolder>(size);
    // The bytes are copied in the order of the reply, without exchange for the byte order.
    std::memcpy(raw->data, data + position, static_cast<std::size_t>(size));
    return raw;
}

bool Variableinformation::HasRawBytes(const unsigned char* data, std::int32_t length,
                                      std::int32_t start_address) const {
    return ExtractRawBytes(data, length, start_address) != nullptr;
}

bool Variableinformation::ApplyBitmask(const std::shared_ptr<ByteDataHolder>& raw,
                                       const std::shared_ptr<ByteDataHolder>& mask) {
    // Unequal lengths are refused before any byte is changed. On success the caller's own holder
    // is altered, not a copy.
    if (!raw || !mask || raw->length != mask->length) return false;
    for (std::int32_t i = 0; i < raw->length; ++i) raw->data[i] &= mask->data[i];
    return true;
}

bool Variableinformation::GetMinValue(double* value) const {
    // The output is written only if there is a bound, so a value preset by the caller remains
    // otherwise.
    if (has_min_) *value = min_value_;
    return has_min_;
}

bool Variableinformation::GetMaxValue(double* value) const {
    if (has_max_) *value = max_value_;
    return has_max_;
}

// Both bounds are inclusive: with 0 and 100, 100 passes and 100.1 does not.
bool Variableinformation::IsInRange(double value) const {
    if (has_min_ && value < min_value_) return false;
    if (has_max_ && value > max_value_) return false;
    return true;
}

std::shared_ptr<Variableinformation> Variableinformation::MakeErrorRecord(const std::string& err_code,
                                                                         const std::string* err_level,
                                                                         const std::string* desc) const {
    // The record is an object of the base class whatever the type of this one: it carries texts
    // for a report and decodes nothing. Branch number, offset, byte order and the list of codes
    // are not taken along.
    auto record = std::make_shared<Variableinformation>(name_, unit_, scale_factor_, measurement_id_, address_);
    record->type_ = type_;
    record->texts_ = texts_;
    record->StoreText(Slot::kErrCode, err_code);
    // A null level or description leaves the definition's own text in the record.
    if (err_level != nullptr) record->StoreText(Slot::kErrLevel, *err_level);
    if (desc != nullptr) record->StoreText(Slot::kDesc, *desc);
    // The texts were set directly, so the error flags and bounds of the record are still to be
    // derived.
    record->Reparse();
    return record;
}

void Variableinformation::CheckErrorCodeList(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                             VariableList& occurred, VariableList& cleared) const {
    for (const auto& code : error_codes_) {
        // Integer fields convert an empty text to 0, so a code without a value would otherwise
        // occur on every zero reply.
        if (!code || code->GetValue().empty()) continue;
        // A record of its own per code: the lists outlive this pass, and the
        // definition is shared with other devices.
        std::shared_ptr<Variableinformation> descriptor =
            MakeErrorRecord(code->GetErrCode(), &code->GetErrLevel(), &code->GetDesc());
        // The virtual compare lets each type apply its own text rule. For integer fields a code
        // value that does not convert counts as not matching and goes into the cleared list.
        if (CompareValue(data, length, start_address, code->GetValue())) {
            occurred.push_back(descriptor);
        } else {
            cleared.push_back(descriptor);
        }
    }
}

bool Variableinformation::ReadUnsigned(const unsigned char* data, std::int32_t length, std::int64_t position,
                                       std::int32_t size, std::uint64_t* raw) const {
    // Eight bytes are all that raw can hold. The size has to be tested here, as a type without a
    // codec passes 0.
    if (data == nullptr || position < 0 || size <= 0 || size > 8 || length < 0) return false;
    // The sum is the end of the field, exclusive: two bytes at position 6 need a length of 8.
    if (position + size > static_cast<std::int64_t>(length)) return false;
    const unsigned char* at = data + position;
    // The register widths, read without the loop.
    if (size == 2) {
        *raw = little_endian_ != 0 ? (at[1] << 8) | at[0] : (at[0] << 8) | at[1];
        return true;
    }
    if (size == 4) {
        // The bytes are cast before the shift, since they would otherwise be promoted to signed
        // int, where a first byte of 128 or more shifted by 24 does not fit.
        const std::uint32_t big = (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
                                  (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
        const std::uint32_t little = (static_cast<std::uint32_t>(at[3]) << 24) |
                                     (static_cast<std::uint32_t>(at[2]) << 16) |
                                     (static_cast<std::uint32_t>(at[1]) << 8) | at[0];
        *raw = little_endian_ != 0 ? little : big;
        return true;
    }
    std::uint64_t value = 0;
    for (std::int32_t i = 0; i < size; ++i) {
        // The most significant byte is taken first in either order: 01 02 03 gives 0x010203 in
        // big-endian order and 0x030201 in little-endian order.
        const std::int32_t index = little_endian_ != 0 ? size - 1 - i : i;
        value = (value << 8) | data[position + index];
    }
    *raw = value;
    return true;
}

// The error is -1 when the field lies before the start address, and -2 when its bytes are not all
// in the data or its width cannot be read. On success the error output is left as it was, so the
// caller has to preset it.
bool Variableinformation::ReadRegisterField(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                            std::uint64_t* raw, std::int32_t* error) const {
    const std::int64_t position = GetRegisterBytePosition(start_address);
    if (position < 0) {
        if (error != nullptr) *error = -1;
        return false;
    }
    if (!ReadUnsigned(data, length, position, GetSize(), raw)) {
        if (error != nullptr) *error = -2;
        return false;
    }
    return true;
}

bool Variableinformation::ReadFieldOfSize(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                          std::int32_t size, std::uint64_t* raw) const {
    // GetBytePosition with the width given.
    const std::int64_t distance = static_cast<std::int64_t>(address_) - start_address;
    if (distance < 0) return false;
    std::int64_t position = 2 * distance;
    // This is the low-half rule of GetBytePosition again. If only one of the two changed,
    // ReceiveValue and GetIntValue would read different bytes.
    if (size == 1 && little_endian_ == 0) position += 1;
    return ReadUnsigned(data, length, position, size, raw);
}

bool Variableinformation::Fits(const unsigned char* buffer, std::int32_t buffer_size, std::int32_t offset,
                               std::int64_t size) {
    // The end is computed in 64 bits, so an offset near the int32 maximum cannot wrap and pass the
    // test.
    return buffer != nullptr && buffer_size > 0 && offset >= 0 &&
           static_cast<std::int64_t>(offset) + size <= static_cast<std::int64_t>(buffer_size);
}

bool Variableinformation::WriteUnsigned(std::uint64_t raw, std::int32_t size, unsigned char* buffer,
                                        std::int32_t buffer_size, std::int32_t offset) const {
    // The room is tested before the first byte goes out, so a field is written whole or not at
    // all.
    if (size <= 0 || size > 8 || !Fits(buffer, buffer_size, offset, size)) return false;
    for (std::int32_t i = 0; i < size; ++i) {
        // Bytes are taken from the low end of raw: for 0x1234 in big-endian order 34 goes to index
        // 1 and then 12 to index 0. ReadUnsigned puts them together again in the same order.
        const std::int32_t index = little_endian_ != 0 ? i : size - 1 - i;
        buffer[offset + index] = static_cast<unsigned char>(raw & 0xFFu);
        raw >>= 8;
    }
    return true;
}

bool Variableinformation::PrepareValue(DeviceOperationInterface* device, double decoded, double* value) const {
    // The offset comes off before the range check, so the bounds apply to the corrected number:
    // 250 with an offset of 50 is tested as 200.
    const double result = decoded - variable_offset_;
    if (!std::isfinite(result)) {
        LoggerLog::Warning(kTag, "[" + (device != nullptr ? device->GetDeviceId() : std::string()) +
                                     "] Value is not finite. Name[" + name_ + "] MeasurementId[" + measurement_id_ +
                                     "]");
        return false;
    }
    // A value outside the bounds is dropped without a message and is not moved to the nearer
    // bound.
    if (!IsInRange(result)) return false;
    *value = result;
    return true;
}

void Variableinformation::Deliver(DeviceOperationInterface* device, double value, std::int32_t scale_factor) const {
    if (device == nullptr) return;
    // Values from HandOn have passed this test already; it serves a caller that computes further
    // or comes here directly.
    if (!std::isfinite(value)) {
        LoggerLog::Warning(kTag, "[" + device->GetDeviceId() + "] Scaled value is not finite. Name[" + name_ +
                                     "] MeasurementId[" + measurement_id_ + "]");
        return;
    }
    const DeviceDefinitionState& state = DeviceDefinitionState::Current();
    const std::string* unit = state.HasUnits() ? state.FindUnit(this) : nullptr;
    // A switched unit goes before the loaded one, and the reference saves a string copy for each
    // value.
    const std::string& delivered_unit = unit != nullptr ? *unit : unit_;
    // A series_ of 0 or more is passed on to name the series; a negative one sends the value by
    // its measurement id alone. The value is not multiplied here: the scale factor travels beside
    // it.
    if (series_ >= 0) {
        device->SetSeriesValue(series_, branch_no_, measurement_id_, scale_factor, value, delivered_unit);
    } else {
        device->SetMeasurementValue(branch_no_, measurement_id_, scale_factor, value, delivered_unit);
    }
}

void Variableinformation::HandOn(DeviceOperationInterface* device, double decoded) const {
    double value = 0.0;
    // The shared end of decoding: without a device, or with a value that PrepareValue refuses,
    // nothing is delivered.
    if (device == nullptr || !PrepareValue(device, decoded, &value)) return;
    Deliver(device, value, scale_factor_);
}

std::uint64_t Variableinformation::WidthMask(std::int32_t bits) {
    // Shifting a 64-bit number by 64 is undefined, so full width is a case of its own. 16 bits
    // give 0xFFFF.
    return bits >= 64 ? ~static_cast<std::uint64_t>(0) : ((static_cast<std::uint64_t>(1) << bits) - 1);
}

// Turns 0x00010002 into 0x00020001. Applied twice it gives back the start, so reading and writing
// share it. Bits above the low 32 are lost, which limits it to 32-bit formats.
std::uint64_t Variableinformation::SwapWords(std::uint64_t raw32) {
    return ((raw32 & 0xFFFFu) << 16) | ((raw32 >> 16) & 0xFFFFu);
}

// Yields a 64-bit pattern, with negative numbers in two's complement: "-1" becomes all ones, and
// the callers cut it to the field with WidthMask. The accepted range is that of the text rule and
// not that of the field width.
bool Variableinformation::ParseInteger(const IntegerFormat& format, const std::string& text, std::uint64_t* value) {
    std::int64_t number = 0;
    switch (format.text) {
        case TextRule::kLeadingInt32:
            if (!VariableNumberText::ToInteger(text, false, INT32_MIN, INT32_MAX, &number)) return false;
            break;
        case TextRule::kWholeInt32:
            if (!VariableNumberText::ToInteger(text, true, INT32_MIN, INT32_MAX, &number)) return false;
            break;
        case TextRule::kWholeInt64:
            if (!VariableNumberText::ToInteger(text, true, INT64_MIN, INT64_MAX, &number)) return false;
            break;
        case TextRule::kWholeUInt64:
            // Returned directly, since the signed number used by the other rules cannot hold the
            // upper half of the unsigned range.
            return VariableNumberText::ToUnsigned64(text, value);
    }
    *value = static_cast<std::uint64_t>(number);
    return true;
}

std::uint64_t Variableinformation::Extend(const IntegerFormat& format, std::uint64_t raw) {
    raw &= WidthMask(format.bits);
    // A signed 16-bit 0xFFFE has its top bit set and becomes 0xFFFFFFFFFFFFFFFE, which is -2 as an
    // int64. A 64-bit value already fills the type and needs no extension.
    if (format.is_signed && format.bits < 64 && ((raw >> (format.bits - 1)) & 1u) != 0) {
        raw |= ~WidthMask(format.bits);
    }
    return raw;
}

double Variableinformation::ToNumber(const IntegerFormat& format, std::uint64_t raw) {
    const std::uint64_t extended = Extend(format, raw);
    if (!format.is_signed) return static_cast<double>(extended);
    // The step through int64 brings the sign back; converted straight from the unsigned pattern,
    // -2 would become about 1.8e19. Above 2^53 a double no longer holds every integer, so large
    // 64-bit values are rounded.
    return static_cast<double>(static_cast<std::int64_t>(extended));
}

void Variableinformation::ReceiveInteger(const IntegerFormat& format, DeviceOperationInterface* device,
                                         std::uint64_t raw) const {
    if (const std::string* mask_pointer = FindBitmask()) {
        const std::string& mask_text = *mask_pointer;
        std::uint64_t mask = 0;
        bool converted = false;
        // Under this rule a mask of "010" is decimal 10; read like a value it would be octal 8.
        if (format.mask == MaskRule::kLowerHexOrDecimal) {
            std::int64_t number = 0;
            converted = VariableNumberText::ToLowerHexOrDecimal(mask_text, &number);
            mask = static_cast<std::uint64_t>(number);
        } else {
            converted = ParseInteger(format, mask_text, &mask);
        }
        // The mask works on the raw bits before the sign is extended: a signed 16-bit 0x8005 with
        // the mask 0x7FFF hands on 5. A mask that does not convert is ignored and the full value
        // goes on.
        if (converted) raw &= mask & WidthMask(format.bits);
    }
    HandOn(device, ToNumber(format, raw));
}

bool Variableinformation::CompareInteger(const IntegerFormat& format, std::uint64_t raw, const std::string& text) {
    std::uint64_t number = 0;
    if (!ParseInteger(format, text, &number)) return false;
    if (format.text == TextRule::kLeadingInt32) {
        // A one-byte field against the number as a signed 16-bit value: only
        // 0 to 255 can match.
        return static_cast<std::int64_t>(raw) == static_cast<std::int16_t>(number & 0xFFFFu);
    }
    // Both sides are cut to the field width, so "-1" and "65535" both match FF FF in a 16-bit
    // field.
    return (number & WidthMask(format.bits)) == (raw & WidthMask(format.bits));
}

bool Variableinformation::TestBit(const IntegerFormat& format, std::uint64_t raw, const std::string& bit_text) {
    std::uint64_t number = 0;
    if (!ParseInteger(format, bit_text, &number)) return false;
    const std::int64_t bit = static_cast<std::int64_t>(number);
    // This has to come before the shift, since a negative count or one of 64 or more is undefined.
    // Bits are numbered from 1, so 0 is refused too.
    if (bit < 1 || bit > format.bits) return false;
    return ((raw >> (bit - 1)) & 1u) != 0;
}

void Variableinformation::CheckIntegerError(const IntegerFormat& format, std::uint64_t raw, const unsigned char* data,
                                            std::int32_t length, std::int32_t start_address, VariableList& occurred,
                                            VariableList& cleared,
                                            const std::shared_ptr<Variableinformation>& self) const {
    // A code list takes the place of the Index comparison altogether, even when an Index is
    // present.
    if (has_error_list_) {
        CheckErrorCodeList(data, length, start_address, occurred, cleared);
        return;
    }
    std::uint64_t index = 0;
    // An unsigned 32-bit Index can exceed the int32 range, so it takes the 64-bit conversion; the
    // other formats use the 32-bit one. If the conversion in use failed, neither list gets an
    // entry.
    if (format.bits == 32 && !format.is_signed) {
        if (!index64_ok_) return;
        index = static_cast<std::uint64_t>(index64_);
    } else {
        if (!index32_ok_) return;
        index = static_cast<std::uint64_t>(static_cast<std::int64_t>(index32_));
    }
    // The error is present when the field equals Index at the field's width, so an Index of -1
    // matches FF FF in a 16-bit field.
    if ((index & WidthMask(format.bits)) == (raw & WidthMask(format.bits))) {
        // The pointer is stored as passed, without a record of its own, because none of its
        // attributes has to change for the report.
        occurred.push_back(self);
    } else {
        cleared.push_back(self);
    }
}

std::int32_t Variableinformation::WriteInteger(const IntegerFormat& format, const std::string& text,
                                               unsigned char* buffer, std::int32_t buffer_size,
                                               std::int32_t offset) const {
    if (!Fits(buffer, buffer_size, offset, format.bits / 8)) return 0;
    std::uint64_t number = 0;
    // Text that does not convert leaves the buffer as it was, while an empty text converts to 0
    // and writes a field of zeros.
    if (!ParseInteger(format, text, &number)) return 0;
    return WriteRaw(format, number, buffer, buffer_size, offset);
}

std::int32_t Variableinformation::WriteRaw(const IntegerFormat& format, std::uint64_t value, unsigned char* buffer,
                                           std::int32_t buffer_size, std::int32_t offset) const {
    std::uint64_t raw = value & WidthMask(format.bits);
    // The words are exchanged before the bytes are laid out, the reverse of reading, so a written
    // value reads back the same: 0x00020001 goes out as 00 01 00 02 in big-endian order.
    if (format.word_swapped) raw = SwapWords(raw);
    const std::int32_t width = format.bits / 8;
    return WriteUnsigned(raw, width, buffer, buffer_size, offset) ? width : 0;
}

// ---------------------------------------------------------------- request fields

std::int32_t Variableinformation::WriteRequestField(unsigned char* buffer, std::int32_t buffer_size,
                                                   DeviceOperationInterface* device, const Query& query,
                                                   const std::string& protocol, const std::string& error_check_kind,
                                                   const unsigned char* frame_start,
                                                   std::int32_t frame_length) const {
    if (name_.empty() || buffer == nullptr || buffer_size <= 0 || device == nullptr) return 0;
    // The first matching name decides the value. The encoding is left to the Set methods of the
    // field's type, so the type decides how many bytes go out.
    if (name_ == kFrameSlaveAddress) return SetIntValue(device->GetSlaveAddress(), buffer, buffer_size, 0);
    if (name_ == kFieldUnitId) return SetIntValue(device->GetUnitId(), buffer, buffer_size, 0);
    if (name_ == kFrameFunction) {
        std::string function = query.GetFunction();
        // The code is turned into decimal text because the integer types read bare digits as
        // decimal. A function that does not convert writes nothing.
        if (Query::IsHexExpression(device->GetDeviceOperation())) {
            std::int32_t code = 0;
            if (!Query::ReadHexFunction(function, &code)) return 0;
            function = std::to_string(code);
        }
        return SetValue(function, buffer, buffer_size, 0);
    }
    if (name_ == kFrameAddress) {
        // Widened before the subtraction so that the difference cannot overflow: address 105 with
        // offset 100 writes 5.
        const std::int64_t address = static_cast<std::int64_t>(query.GetAddress()) - query.GetAddressOffset();
        return SetLongValue(address, buffer, buffer_size, 0);
    }
    // Returns here so that a DefaultValue of this field is not sent by the general rule at the
    // end.
    if (name_ == kFieldCurrentUnixTime) return 0;
    if (name_ == kFrameNumber) return SetIntValue(query.GetNumber(), buffer, buffer_size, 0);
    if (name_ == kFieldByteCount) {
        return SetIntValue(static_cast<std::int32_t>(query.GetByteCount()), buffer, buffer_size, 0);
    }
    if (name_ == kFieldWriteData) return SetValue(query.GetWriteData(), buffer, buffer_size, 0);
    if (name_ == kFieldLimit) return WriteLimit(buffer, buffer_size, device);
    if (name_ == kFieldLimitSet) return WriteLimitSet(buffer, buffer_size, device);
    if (name_ == kFrameErrorCheck) {
        // The ASCII rule writes its own check; Modbus TCP frames carry none.
        if (protocol != kFrameModbusRTU || frame_length < 0) return 0;
        // The check covers the bytes from frame_start on, so the fields before this one must
        // already be written when it is computed.
        const auto count = static_cast<std::uint32_t>(frame_length);
        std::shared_ptr<ByteDataHolder> check;
        // The kind is compared without regard to case. One kind gives the X.25 CRC, one a single
        // XOR byte, and any other text falls to the Modbus CRC.
        if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCS) == 0) {
            check = CheckSum::Crc16X25(frame_start, count);
        } else if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCC) == 0) {
            const unsigned char bcc = CheckSum::XorBcc(frame_start, count);
            check = std::make_shared<ByteDataHolder>(1);
            check->data[0] = bcc;
        } else {
            check = CheckSum::Crc16Modbus(frame_start, count);
        }
        // The length of the check counts, not the width of the field's type. The bytes are copied
        // in the order in which they stand in the holder, and the field's own byte order plays no
        // part.
        if (!check || check->length <= 0 || check->length > buffer_size) return 0;
        std::memcpy(buffer, check->data, static_cast<std::size_t>(check->length));
        return check->length;
    }
    const std::string default_value = GetDefaultValue();
    // A field without a value writes nothing; passed on to an integer type, the empty text would
    // become zeros.
    if (default_value.empty()) return 0;
    return SetValue(default_value, buffer, buffer_size, 0);
}

// Converts the permitted output from percent to the device's own setting, on the line through
// Value0 and Value100. Under output control, with a server rate of 50, a rated output of 10 and a
// solar_battery_power of 8, the rate is 40 percent; ends of 0 and 1000 then give a setting of 400.
std::int32_t Variableinformation::WriteLimit(unsigned char* buffer, std::int32_t buffer_size,
                                             DeviceOperationInterface* device) const {
    const bool output_control = OutputControlQuery::IsOutputControlEnabled();
    double lo = 0.0;
    double hi = 0.0;
    if (output_control) {
        std::int32_t lo_int = 0;
        std::int32_t hi_int = 0;
        // An end that cannot be read gives up here, before the device is told of a new rate.
        if (!DecimalId::Parse(GetAttribute(kValue0), &lo_int) || !DecimalId::Parse(GetAttribute(kValue100), &hi_int)) {
            return 0;
        }
        lo = lo_int;
        hi = hi_int;
    } else {
        if (!ReadLeadingFloat(GetAttribute(kValue0), &lo) || !ReadLeadingFloat(GetAttribute(kValue100), &hi)) return 0;
        // Without output control the ends may have a fraction and are rounded to one decimal:
        // 99.96 becomes 100.
        lo = std::round(lo * 10.0) / 10.0;
        hi = std::round(hi * 10.0) / 10.0;
    }
    // Without a ValueMin the floor is -1, which leaves settings from -1 upwards as they are.
    std::int32_t floor = -1;
    const std::string min_text = GetAttribute(kValueMin);
    if (!min_text.empty()) {
        double min_value = 0.0;
        if (!ReadLeadingFloat(min_text, &min_value)) return 0;
        // The fraction is cut off towards zero, so a ValueMin of 5.9 gives a floor of 5.
        floor = RoundToInt32(std::trunc(min_value));
    }
    // Each figure is read from the device once, so the calculation and the log lines show the same
    // numbers.
    const std::int32_t server_rate = device->GetServerRate();
    const float self_rate = device->GetSelfConsumptionRate();
    const float rated_output = device->GetRatedOutput();
    const float solar_battery_power = device->GetSolarBatteryPower();
    float rate = 0.0F;
    if (output_control) {
        // The rate shrinks in the proportion of solar_battery_power to rated_output, unless the
        // rated output is not the larger one or the rate is 100, which passes unchanged. The first
        // test also keeps a rated output of 0 from becoming the divisor as long as
        // solar_battery_power is not negative.
        rate = (rated_output <= solar_battery_power || server_rate == 100)
                   ? static_cast<float>(server_rate)
                   : static_cast<float>(server_rate) * solar_battery_power / rated_output;
    } else {
        rate = (rated_output <= solar_battery_power || self_rate == 100.0F)
                   ? self_rate
                   : solar_battery_power * self_rate / rated_output;
    }
    rate = ClampRate(rate);
    // With the rate held to 0 to 100, the setting lies between the two ends whichever is larger: a
    // Value0 of 1000 and a Value100 of 0 give 750 at 25 percent.
    const auto set_rate = static_cast<float>(static_cast<double>(rate) / 100.0 * (hi - lo) + lo);
    if (output_control) {
        LoggerLog::Debug(kTag, "Limit setRate[" + Format("%f", set_rate) + "] rate[" + Format("%f", rate) +
                                   "] value100[" + std::to_string(static_cast<std::int32_t>(hi)) + "] value0[" +
                                   std::to_string(static_cast<std::int32_t>(lo)) + "]");
    } else {
        LoggerLog::Debug(kTag, "Limit setRate[" + Format("%f", set_rate) + "] rate[" + Format("%f", rate) +
                                   "] value100[" + Format("%f", hi) + "] value0[" + Format("%f", lo) + "]");
    }
    // The floor is applied after rounding and raises only the setting; the rate reported below
    // stays as calculated.
    const std::int32_t set_value = std::max(RoundToInt32(set_rate), floor);
    // The device is told the new setting and rate before the field is written, whatever
    // SetIntValue then answers.
    device->ChangeOutputRateToDevice(set_value, rate);
    const std::int32_t written = SetIntValue(set_value, buffer, buffer_size, 0);
    // The log shows the rate that went into the calculation, before scaling and clamping.
    const std::string rate_text =
        output_control ? std::to_string(server_rate) : Format("%f", static_cast<double>(self_rate));
    LoggerLog::Debug(kTag, "Limit rt[" + std::to_string(static_cast<std::uint32_t>(written)) + "] int_set_rate[" +
                               std::to_string(set_value) + "] server_rate[" + rate_text + "] rated_output[" +
                               Format("%f", rated_output) + "] solar_battery_power[" +
                               Format("%f", solar_battery_power) + "]");
    return written;
}

std::int32_t Variableinformation::WriteLimitSet(unsigned char* buffer, std::int32_t buffer_size,
                                                DeviceOperationInterface* device) const {
    // Off is the starting choice; each branch below only has a reason to change it to on.
    std::string key = kValueOff;
    if (OutputControlQuery::IsOutputControlEnabled()) {
        OutputControlUpdateScheduleInfoData info;
        OutputControlUpdateScheduleInfoDatabase::GetInstance()->GetUpdateScheduleInfo(info);
        // A plantId in the stored schedule information is what counts as a limit being in force
        // under output control.
        if (!info.plantId.empty()) key = kValueOn;
    } else if (device->GetSelfConsumptionRate() != 100.0F) {
        key = kValueOn;
    }
    const std::string value = GetAttribute(key);
    // An absent value writes nothing, whatever the type would make of "".
    const std::int32_t written = value.empty() ? 0 : SetValue(value, buffer, buffer_size, 0);
    LoggerLog::Verbose(kTag, "LimitSet rt[" + std::to_string(static_cast<std::uint32_t>(written)) + "] val[" + value +
                                 "] key[" + key + "]");
    return written;
}

}  // namespace orvf
