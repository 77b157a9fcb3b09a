#pragma once
// The get, set and check handlers of the device classes, the property images
// they work on, and the date-time and composite helpers of the smart meter.
// The check rules are tables of rows (MidCheckRule), one table per class.

#include <cstddef>
#include <cstdint>

#include "echonet/stack/MidCommon.h"

namespace orvf {

struct LocalObjectEntry;

// The values of one local object in host form, one field per EPC 0x80..0xFF,
// each as large as the largest EDT, with the stored length of each. A class
// uses the fields of the EPCs its tables know; the super class part is the
// fields 0x80..0x9F.
struct PropertyImage {
    std::uint8_t value[128][kMaxEdt];
    std::uint8_t length[128];
};
using SuperClassImage = PropertyImage;
using NodeProfileImage = PropertyImage;
using ControllerImage = PropertyImage;

// ---- check rules as data ----
enum class MidCheckKind : std::uint8_t {
    Any,        // any value
    Reject,     // never
    Super,      // the super class rule decides
    Bytes,      // first byte within lo..hi or one of the extra values
    NotBytes,   // first byte not within lo..hi
    Range,      // MidChkRange(type, lo, hi, flags) for each of `values` numbers; `special` accepted as is
    Split,      // signed: 0 accepted when extra[0], else rejected; positive 1..hi, negative lo..-1
    Date,       // year (2 bytes big-endian) lo..hi, month 1..12, day 1..31
    Time,       // hour 0..23, minute 0..59
    Custom,     // the function decides
};

struct MidCheckRule {
    std::uint8_t first;  // EPC range first..last
    std::uint8_t last;
    MidCheckKind kind;
    std::uint8_t type;   // Range, Split
    std::int64_t lo;
    std::int64_t hi;
    std::uint8_t flags;  // MidChkRange flags: 1 overflow code, 3 both codes
    std::uint8_t values;  // Range: how many numbers follow each other
    std::int64_t special;  // Range: a value accepted as it is (-1: none)
    std::uint8_t extra[4];  // Bytes: extra accepted values (count in extra_count); Split: extra[0] = 0 accepted
    std::uint8_t extra_count;
    int (*custom)(std::uint8_t* value);
};

struct MidCheckTable {
    const MidCheckRule* rules;
    std::size_t count;
    MidCheckKind otherwise;  // for EPCs no rule names: Super or Reject
};

// The rule tables, for the tests.
const MidCheckTable& MidSuperCheckTable();
const MidCheckTable& MidNodeProfileCheckTable();
const MidCheckTable& MidStorageBatteryCheckTable();
const MidCheckTable& MidSmartMeterCheckTable();
const MidCheckTable& MidControllerCheckTable();
const MidCheckTable& MidSolarCheckTable();

// ---- handlers of the registry ----
int MidSuperGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidSuperSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidSuperCheck(std::uint8_t epc, std::uint8_t* value);
int MidDefaultGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidDefaultSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidDefaultCheck(std::uint8_t epc, std::uint8_t* value);
int MidNodeProfileGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidNodeProfileSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidNodeProfileCheck(std::uint8_t epc, std::uint8_t* value);
int MidStorageBatteryGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidStorageBatterySet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidStorageBatteryCheck(std::uint8_t epc, std::uint8_t* value);
int MidSmartMeterGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidSmartMeterSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidSmartMeterCheck(std::uint8_t epc, std::uint8_t* value);
int MidControllerGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidControllerSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidControllerCheck(std::uint8_t epc, std::uint8_t* value);
int MidSolarGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
int MidSolarSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value);
int MidSolarCheck(std::uint8_t epc, std::uint8_t* value);

// ---- date-time and composite values ----
struct MidFixedTimeValue {
    std::uint8_t date_time[7];
    std::uint32_t value;
};
struct MidHistoryRecord {
    std::uint8_t date_time[7];
    std::uint32_t values[24];
    std::uint32_t total;
    std::uint16_t extra;
};

int MidPackDateTime(int year, int month, int day, int hour, int minute, int second, std::uint8_t* size,
                    std::uint8_t* bytes);
int MidUnpackDateTime(const std::uint8_t* bytes, int* year, int* month, int* day, int* hour, int* minute,
                      int* second);
int MidChkDateTime(const std::uint8_t* bytes);
// The host forms (date-time as received, then the numbers least significant
// byte first) to and from the records.
int MidPackFixedTimeValue(const MidFixedTimeValue* record, std::uint8_t* bytes);
int MidUnpackFixedTimeValue(const std::uint8_t* bytes, MidFixedTimeValue* record);
int MidChkFixedTimeValue(const std::uint8_t* bytes, std::uint32_t minimum, std::uint32_t maximum);
int MidPackHistoryRecord(const MidHistoryRecord* record, std::uint8_t* bytes);
int MidUnpackHistoryRecord(const std::uint8_t* bytes, MidHistoryRecord* record);
int MidChkHistoryRecord(const std::uint8_t* bytes, std::uint32_t min1, std::uint32_t max1, std::uint32_t min2,
                        std::uint32_t max2, std::uint32_t min3, std::uint32_t max3);
int MidChkDayValues(const std::uint8_t* bytes, std::int16_t minimum, std::int16_t maximum);

}  // namespace orvf
