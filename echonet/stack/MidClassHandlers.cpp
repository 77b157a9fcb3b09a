/*
 * Checks, reads and writes the property values of the stack's local objects, class by class. The
 * checks look an EPC up in a rule table per class and fall back to the super class table where a
 * row or the table says so. The getters and setters work on the object's property image, take the
 * field size from the class's analyze row and, except for the node profile, pass EPCs without a
 * row to the super class handler. The setters do not run the rule tables themselves, so a value
 * must be checked separately. The last part packs, unpacks and checks records that start with a
 * date.
 */
#include "echonet/stack/MidClassHandlers.h"

#include <cstring>

#include "echonet/stack/MidLocalObjects.h"
#include "echonet/stack/MidPropertyTables.h"

namespace orvf {

namespace {

// ---- rule rows ----
constexpr MidCheckRule Rule(std::uint8_t first, std::uint8_t last, MidCheckKind kind) {
    // The -1 is the special value. Apply takes any special value of 0 or more as a real one, so 0
    // would not mean none.
    return {first, last, kind, 0, 0, 0, 0, 0, -1, {0, 0, 0, 0}, 0, nullptr};
}
// Only the first byte of the value is tested. e0..e3 are single values accepted besides lo..hi,
// and extra_count says how many of them count, because an unused slot holds 0 and 0 can be a real
// value. For the battery's 0xCF, 0x40..0x46, 0x48 and 0x49 pass and 0x47 does not.
constexpr MidCheckRule Bytes(std::uint8_t first, std::uint8_t last, std::uint8_t lo, std::uint8_t hi,
                             std::uint8_t e0 = 0, std::uint8_t e1 = 0, std::uint8_t e2 = 0, std::uint8_t e3 = 0,
                             std::uint8_t extra_count = 0) {
    return {first, last, MidCheckKind::Bytes, 0, lo, hi, 0, 0, -1, {e0, e1, e2, e3}, extra_count, nullptr};
}
// The inverse of Bytes: the 0x81 row refuses a first byte of 0x02..0x07 and takes 0x01 or 0x08.
constexpr MidCheckRule NotBytes(std::uint8_t first, std::uint8_t last, std::uint8_t lo, std::uint8_t hi) {
    return {first, last, MidCheckKind::NotBytes, 0, lo, hi, 0, 0, -1, {0, 0, 0, 0}, 0, nullptr};
}
// values is how many numbers of this type follow one another, each held to the same limits.
// special is a raw pattern accepted whatever the limits; it is compared unsigned, so 0xFFFFFFFE is
// passed as a positive 64-bit number.
constexpr MidCheckRule Range(std::uint8_t first, std::uint8_t last, std::uint8_t type, std::int64_t lo,
                             std::int64_t hi, std::uint8_t flags, std::uint8_t values = 1,
                             std::int64_t special = -1) {
    return {first, last, MidCheckKind::Range, type, lo, hi, flags, values, special, {0, 0, 0, 0}, 0, nullptr};
}
// extra[0] carries the answer for zero, which belongs to neither the negative nor the positive
// half. Here it is a flag, not an accepted byte.
constexpr MidCheckRule Split(std::uint8_t first, std::uint8_t last, std::uint8_t type, std::int64_t lo,
                             std::int64_t hi, std::uint8_t flags, bool zero_accepted) {
    return {first, last, MidCheckKind::Split, type, lo, hi, flags, 1, -1,
            {static_cast<std::uint8_t>(zero_accepted ? 1 : 0), 0, 0, 0}, 0, nullptr};
}
// The two limits bound the year only; those of month and day are fixed in Apply.
constexpr MidCheckRule Date(std::uint8_t first, std::uint8_t last, std::int64_t year_lo, std::int64_t year_hi) {
    return {first, last, MidCheckKind::Date, 0, year_lo, year_hi, 0, 0, -1, {0, 0, 0, 0}, 0, nullptr};
}
// The function gets the value without its length, so the buffer must hold all that it reads, for
// example 194 bytes for MeterHistory.
constexpr MidCheckRule Custom(std::uint8_t first, std::uint8_t last, int (*check)(std::uint8_t*)) {
    return {first, last, MidCheckKind::Custom, 0, 0, 0, 0, 0, -1, {0, 0, 0, 0}, 0, check};
}

constexpr auto kAny = MidCheckKind::Any;
constexpr auto kReject = MidCheckKind::Reject;
constexpr auto kSuper = MidCheckKind::Super;

std::uint32_t U32(const std::uint8_t* host) { return static_cast<std::uint32_t>(MidReadHost(host, 4)); }
// The year is stored high byte first: 07 E8 gives 7 * 256 + 232 = 2024.
int Year(const std::uint8_t* v) { return (v[0] << 8) | v[1]; }

// A meter value that is either "not measured" (0xFFFFFFFE) or 0..99999999.
bool MeterCount(const std::uint8_t* host) {
    const std::uint32_t n = U32(host);
    return n == 0xFFFFFFFEu || n <= 99999999u;
}

// Reads a two-byte day, 0..99 or 0xFF, then 48 four-byte counts from offset 2. The last count
// starts at 2 + 4 * 47 = 190, so the value takes 194 bytes.
int MeterHistory(std::uint8_t* v) {
    const unsigned day = static_cast<unsigned>(MidReadHost(v, 2));
    if (day != 0xFF && day > 99) return MID_ERR;
    for (int i = 0; i < 48; ++i) {
        if (!MeterCount(v + 2 + 4 * i)) return MID_ERR;
    }
    return MID_OK;
}

// MidChkDateTime lets year 0 through, so it is refused here first.
int MeterFixedTime(std::uint8_t* v) {
    if (Year(v) == 0) return MID_ERR;
    return MidChkFixedTimeValue(v, 0, 99999999u);
}

bool AllFF(const std::uint8_t* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (v[i] != 0xFF) return false;
    }
    return true;
}

// Covers six bytes, year to minute. The minute must be 0 or 30, so 10:15 is refused.
bool MeterCollectionDate(const std::uint8_t* v) {
    const int year = Year(v);
    return year >= 1 && year <= 9999 && v[2] >= 1 && v[2] <= 12 && v[3] >= 1 && v[3] <= 31 && v[4] <= 23 &&
           (v[5] == 0 || v[5] == 30);
}

// Six date bytes, a segment count, then two four-byte counts per segment: 7 + 8 * segments bytes.
// The date may be all 0xFF, but the segment count and the values behind it are tested even then.
int MeterHistory2(std::uint8_t* v) {
    if (!AllFF(v, 6) && !MeterCollectionDate(v)) return MID_ERR;
    const unsigned segments = v[6];
    // Bounded before the loop because it decides how far the loop reads: 12 segments mean 24
    // counts, ending at byte 103.
    if (segments < 1 || segments > 12) return MID_ERR;
    for (unsigned i = 0; i < 2 * segments; ++i) {
        if (!MeterCount(v + 7 + 4 * i)) return MID_ERR;
    }
    return MID_OK;
}

// When the six date bytes are all 0xFF, byte 6 is not looked at; with a real date it must be
// 1..12.
int MeterCollectionDay(std::uint8_t* v) {
    if (AllFF(v, 6)) return MID_OK;
    if (!MeterCollectionDate(v) || v[6] < 1 || v[6] > 12) return MID_ERR;
    return MID_OK;
}

// Besides four 0xFF bytes, a date may be incomplete: day 0 goes with any month, and month 0 only
// with day 0. So 07 E8 05 00 passes and 07 E8 00 05 does not.
int ControllerProductionDate(std::uint8_t* v) {
    if (AllFF(v, 4)) return MID_OK;
    const int year = Year(v);
    if (year < 1 || year > 9999) return MID_ERR;
    if (v[2] >= 1 && v[2] <= 12 && v[3] <= 31) return MID_OK;
    return v[2] == 0 && v[3] == 0 ? MID_OK : MID_ERR;
}

// ---- the rule tables ----

const MidCheckRule kSuperRules[] = {
    Bytes(0x80, 0x80, 0x30, 0x31),
    NotBytes(0x81, 0x81, 0x02, 0x07),
    Rule(0x82, 0x83, kAny),
    Range(0x84, 0x84, 0x12, 0, 65533, 3),
    Range(0x85, 0x85, 0x14, 0, 999999999, 0),
    Rule(0x86, 0x86, kAny),
    Bytes(0x87, 0x87, 0, 100),
    Bytes(0x88, 0x88, 0x41, 0x42),
    Rule(0x89, 0x8D, kAny),
    Date(0x8E, 0x8E, 0, 9999),
    Bytes(0x8F, 0x8F, 0x41, 0x42),
    Bytes(0x93, 0x93, 0x41, 0x42, 0x61, 0x62, 0, 0, 2),
    {0x97, 0x97, MidCheckKind::Time, 0, 0, 0, 0, 0, -1, {0, 0, 0, 0}, 0, nullptr},
    Date(0x98, 0x98, 1, 9999),
    Rule(0x99, 0x99, kAny),
    Bytes(0x9A, 0x9A, 0x41, 0x44),
    Rule(0x9D, 0x9F, kAny),
};

// The node profile's table ends in rejection, not in the super class, so the rows it shares with
// kSuperRules are repeated here and an EPC left out, such as 0x81, is refused.
const MidCheckRule kNodeProfileRules[] = {
    Bytes(0x80, 0x80, 0x30, 0x31),
    Rule(0x82, 0x83, kAny),
    Bytes(0x88, 0x88, 0x41, 0x42),
    Rule(0x89, 0x8D, kAny),
    Date(0x8E, 0x8E, 0, 9999),
    Rule(0x9D, 0x9F, kAny),
    Rule(0xBF, 0xBF, kAny),
    Rule(0xD3, 0xD4, kAny),
    Bytes(0xD5, 0xD5, 0, 84),
    Rule(0xD6, 0xD7, kAny),
};

// Rows whose range reaches below zero use a type without the 0x10 bit (0x04, 0x02); those starting
// at 0 or above have it. A row spanning several EPCs holds each of them to the same limits.
const MidCheckRule kStorageBatteryRules[] = {
    Range(0xA0, 0xA5, 0x14, 0, 999999999, 0),
    Range(0xA6, 0xA7, 0x11, 0, 100, 0),
    Range(0xA8, 0xAB, 0x14, 0, 999999999, 0),
    Range(0xC7, 0xC7, 0x14, 0, 999999999, 0),
    Range(0xC8, 0xC9, 0x14, 0, 999999999, 1, 2),
    Range(0xCA, 0xCB, 0x12, 0, 32766, 1, 2),
    Bytes(0xCC, 0xCE, 0x41, 0x42),
    Bytes(0xCF, 0xCF, 0x40, 0x46, 0x48, 0x49, 0, 0, 2),
    Range(0xD0, 0xD0, 0x14, 0, 999999999, 0),
    Range(0xD1, 0xD2, 0x12, 0, 32766, 0),
    Split(0xD3, 0xD3, 0x04, -999999999, 999999999, 3, true),
    Split(0xD4, 0xD5, 0x02, -32767, 32766, 3, true),
    Range(0xD6, 0xD6, 0x14, 0, 999999999, 0),
    Bytes(0xD7, 0xD7, 0, 0),
    Range(0xD8, 0xD8, 0x14, 0, 999999999, 0),
    Bytes(0xD9, 0xD9, 0, 0),
    Bytes(0xDA, 0xDA, 0x40, 0x46, 0x48, 0x49, 0, 0, 2),
    Bytes(0xDB, 0xDB, 0, 2),
    Range(0xDC, 0xDD, 0x14, 0, 999999999, 1, 2),
    Range(0xDE, 0xDF, 0x12, 0, 32766, 1, 2),
    Split(0xE0, 0xE0, 0x04, -999999999, 999999999, 0, false),
    Split(0xE1, 0xE1, 0x02, -32767, 32766, 0, false),
    Range(0xE2, 0xE2, 0x14, 0, 999999999, 0),
    Range(0xE3, 0xE3, 0x12, 0, 32766, 0),
    Range(0xE4, 0xE5, 0x11, 0, 100, 0),
    Rule(0xE6, 0xE6, kAny),
    Range(0xE7, 0xE8, 0x14, 0, 999999999, 0),
    Range(0xE9, 0xEA, 0x12, 0, 32766, 0),
    Range(0xEB, 0xEC, 0x14, 0, 999999999, 0),
    Range(0xED, 0xEE, 0x12, 0, 65533, 0),
    Range(0xEF, 0xEF, 0x12, 0, 32766, 0),
};

// The kReject rows name the same EPCs as MeterHidden, which the meter's getter and setter use, so
// change both together. The kSuper rows end in rejection too, since kSuperRules has nothing above
// 0x9F.
const MidCheckRule kSmartMeterRules[] = {
    Rule(0xD0, 0xD2, kReject),
    Range(0xD3, 0xD3, 0x14, 0, 999999, 0),
    Rule(0xD4, 0xD6, kReject),
    Range(0xD7, 0xD7, 0x11, 1, 8, 0),
    Rule(0xD8, 0xDF, kSuper),
    Range(0xE0, 0xE0, 0x14, 0, 99999999, 0, 1, 0xFFFFFFFE),
    Bytes(0xE1, 0xE1, 0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 4),
    Custom(0xE2, 0xE2, MeterHistory),
    Range(0xE3, 0xE3, 0x14, 0, 99999999, 0, 1, 0xFFFFFFFE),
    Custom(0xE4, 0xE4, MeterHistory),
    Bytes(0xE5, 0xE5, 0, 99, 0xFF, 0, 0, 0, 1),
    Rule(0xE6, 0xE6, kSuper),
    Range(0xE7, 0xE7, 0x04, -2147483647, 2147483645, 3, 1, 0x7FFFFFFE),
    Range(0xE8, 0xE8, 0x02, -32767, 32766, 3, 2, 0x7FFE),
    Rule(0xE9, 0xE9, kReject),
    Custom(0xEA, 0xEB, MeterFixedTime),
    Custom(0xEC, 0xEC, MeterHistory2),
    Custom(0xED, 0xED, MeterCollectionDay),
};

// For 0xCC, the range 0x08..0xFF plus the extra 0x00 leaves out just 0x01..0x07; the count of 1 at
// the end is what makes that 0x00 an accepted value.
const MidCheckRule kControllerRules[] = {
    Rule(0xC0, 0xC0, kAny),
    Range(0xC1, 0xC1, 0x12, 0, 65533, 0),
    Range(0xC2, 0xC2, 0x12, 1, 65533, 0),
    Rule(0xC3, 0xC5, kAny),
    Bytes(0xC6, 0xC6, 0x41, 0x44, 0xFF, 0, 0, 0, 1),
    Rule(0xC7, 0xC8, kAny),
    Custom(0xC9, 0xC9, ControllerProductionDate),
    Date(0xCA, 0xCA, 1, 9999),
    Range(0xCB, 0xCB, 0x12, 0, 65533, 0),
    Bytes(0xCC, 0xCC, 0x08, 0xFF, 0x00, 0, 0, 0, 1),
    Bytes(0xCD, 0xCD, 0x41, 0x42),
    Rule(0xCE, 0xCF, kAny),
    Rule(0xD0, 0xDF, kSuper),
    Rule(0xE0, 0xE0, kAny),
};

// EPCs without a row here, such as 0x80, take the super class rule through kSolarTable.
const MidCheckRule kSolarRules[] = {
    Bytes(0xD0, 0xD0, 0, 2),
    Range(0xE0, 0xE0, 0x12, 0, 65533, 3),
    Range(0xE1, 0xE1, 0x14, 0, 999999999, 0),
    Bytes(0xE2, 0xE2, 0, 0),
    Range(0xE3, 0xE3, 0x14, 0, 999999999, 0),
    Bytes(0xE4, 0xE4, 0, 0),
    Range(0xE5, 0xE5, 0x11, 0, 100, 0),
    Range(0xE6, 0xE9, 0x12, 0, 65533, 0),
};

// The row count comes from sizeof, so the argument must be the array itself; a pointer would give
// a wrong count.
#define MID_RULES(rules, otherwise) {rules, sizeof rules / sizeof rules[0], otherwise}
// EPCs 0x90-0x92, 0x94-0x96, 0x9B, 0x9C and those outside 0x80..0x9F have no
// super class rule and are rejected.
const MidCheckTable kSuperTable = MID_RULES(kSuperRules, kReject);
const MidCheckTable kNodeProfileTable = MID_RULES(kNodeProfileRules, kReject);
const MidCheckTable kStorageBatteryTable = MID_RULES(kStorageBatteryRules, kSuper);
const MidCheckTable kSmartMeterTable = MID_RULES(kSmartMeterRules, kSuper);
const MidCheckTable kControllerTable = MID_RULES(kControllerRules, kSuper);
const MidCheckTable kSolarTable = MID_RULES(kSolarRules, kSuper);
#undef MID_RULES

// 0x14 and 0x04 both give 4, 0x12 gives 2 and 0x11 gives 1.
std::size_t TypeWidth(std::uint8_t type) { return type & 0x07; }

// The first row whose span holds the EPC decides, so row order would matter if spans overlapped.
// No length is passed: v must hold every byte the chosen rule reads.
int Apply(const MidCheckTable& table, std::uint8_t epc, std::uint8_t* v) {
    if (!v) return MID_ERR;
    const MidCheckRule* rule = nullptr;
    for (std::size_t i = 0; i < table.count; ++i) {
        if (epc >= table.rules[i].first && epc <= table.rules[i].last) {
            rule = &table.rules[i];
            break;
        }
    }
    // Without a row the kind is kReject or kSuper, as in the tables above, and neither case
    // touches rule. A table whose otherwise needed limits would make the cases below use a null
    // pointer.
    const MidCheckKind kind = rule ? rule->kind : table.otherwise;
    switch (kind) {
        case MidCheckKind::Any:
            return MID_OK;
        case MidCheckKind::Reject:
            return MID_ERR;
        case MidCheckKind::Super:
            // The super class has nothing to fall back to. Without the address test, a kSuper row
            // in its table would make Apply call itself without end.
            return &table == &kSuperTable ? MID_ERR : Apply(kSuperTable, epc, v);
        case MidCheckKind::Bytes: {
            if (v[0] >= rule->lo && v[0] <= rule->hi) return MID_OK;
            for (std::uint8_t i = 0; i < rule->extra_count; ++i) {
                if (v[0] == rule->extra[i]) return MID_OK;
            }
            return MID_ERR;
        }
        case MidCheckKind::NotBytes:
            return v[0] >= rule->lo && v[0] <= rule->hi ? MID_ERR : MID_OK;
        case MidCheckKind::Range: {
            const std::size_t width = TypeWidth(rule->type);
            for (std::uint8_t i = 0; i < rule->values; ++i) {
                std::uint8_t* number = v + i * width;
                // Tested before the limits because it can lie outside them: 0xFFFFFFFE for the
                // meter's 0xE0 is far above 99999999. Only this number is skipped; the next one is
                // still checked.
                if (rule->special >= 0 && MidReadHost(number, width) == static_cast<std::uint64_t>(rule->special)) {
                    continue;
                }
                const int result = MidChkRange(number, rule->type, rule->lo, rule->hi, rule->flags);
                if (result != MID_OK) return result;
            }
            return MID_OK;
        }
        case MidCheckKind::Split: {
            const std::size_t width = TypeWidth(rule->type);
            const std::uint64_t raw = MidReadHost(v, width);
            // Zero has to be settled before the sign test, as the positive half starts at 1 and
            // the negative one ends at -1.
            if (raw == 0) return rule->extra[0] ? MID_OK : MID_ERR;
            // The top bit is the sign. For width 2 the shift is 15, so 0xFFFF is held to lo..-1
            // and 0x0001 to 1..hi.
            const bool negative = (raw >> (width * 8 - 1)) & 1;
            return negative ? MidChkRange(v, rule->type, rule->lo, -1, rule->flags)
                            : MidChkRange(v, rule->type, 1, rule->hi, rule->flags);
        }
        case MidCheckKind::Date: {
            const int year = Year(v);
            return year >= rule->lo && year <= rule->hi && v[2] >= 1 && v[2] <= 12 && v[3] >= 1 && v[3] <= 31
                       ? MID_OK
                       : MID_ERR;
        }
        case MidCheckKind::Time:
            return v[0] <= 23 && v[1] <= 59 ? MID_OK : MID_ERR;
        case MidCheckKind::Custom:
            return rule->custom(v);
    }
    return MID_ERR;
}

// ---- images ----

const AnlzRow* OwnRow(std::uint32_t class_code, std::uint8_t epc) {
    const AnlzRow* table = nullptr;
    // Class code 0 stands for the super class, whose table is taken directly. Other codes are
    // looked up, and a failed lookup gives no row.
    if (class_code == 0) {
        table = MidSuperClassEntry()->anlz_tbl;
    } else if (MidGetAnlzTbl(class_code, &table) != MID_OK) {
        return nullptr;
    }
    const AnlzRow* found = nullptr;
    // A row with EPC 0 ends the table. The walk does not stop at a match, so of several enabled
    // rows for one EPC the last wins.
    for (const AnlzRow* row = table; row->epc != 0; ++row) {
        if (row->disabled == 0 && row->epc == epc) found = row;
    }
    return found;
}

PropertyImage* ImageOf(LocalObjectEntry* object) { return object ? object->image : nullptr; }

// Copies size bytes whatever length was stored, so out must have room for them. The getters come
// here only after OwnRow found a row, which keeps unknown EPCs away from the index.
void Copy(PropertyImage* image, std::uint8_t epc, std::uint8_t size, std::uint8_t* out, std::uint8_t* out_size) {
    std::memcpy(out, image->value[epc - 0x80], size);
    *out_size = size;
}

// For properties of variable length: the stored length, cut to at_most, so that the zeros behind
// the value are not sent.
std::uint8_t Stored(const PropertyImage* image, std::uint8_t epc, std::uint8_t at_most) {
    const std::uint8_t length = image->length[epc - 0x80];
    return length < at_most ? length : at_most;
}

// Stores a value in its field; marks it for announcement when it changed and
// the class announces that EPC.
int Store(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value,
          const std::uint8_t* announced, std::size_t announced_count) {
    PropertyImage* image = object->image;
    std::uint8_t* field = image->value[epc - 0x80];
    // Compared before the field is overwritten. A new length alone counts as a change.
    const bool changed = image->length[epc - 0x80] != size || std::memcmp(field, value, size) != 0;
    // The whole field is cleared so that no old bytes stay behind a shorter value, since many
    // getters answer with the row's full size. value must not point into this field, or it would
    // be wiped before the copy.
    std::memset(field, 0, kMaxEdt);
    std::memcpy(field, value, size);
    image->length[epc - 0x80] = size;
    if (changed) {
        for (std::size_t i = 0; i < announced_count; ++i) {
            if (announced[i] == epc) MidSetAnnounceFlag(object, epc);
        }
    }
    return MID_OK;
}

// Also false for an object without an image, which the handlers use without a further test. The
// setters have one pointer to test and pass it twice.
bool Args(LocalObjectEntry* object, const void* a, const void* b) { return ImageOf(object) && a && b; }

}  // namespace

const MidCheckTable& MidSuperCheckTable() { return kSuperTable; }
const MidCheckTable& MidNodeProfileCheckTable() { return kNodeProfileTable; }
const MidCheckTable& MidStorageBatteryCheckTable() { return kStorageBatteryTable; }
const MidCheckTable& MidSmartMeterCheckTable() { return kSmartMeterTable; }
const MidCheckTable& MidControllerCheckTable() { return kControllerTable; }
const MidCheckTable& MidSolarCheckTable() { return kSolarTable; }

// Each class check starts at its own table; this is the end of the chain for those that fall back.
int MidSuperCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kSuperTable, epc, value); }
int MidDefaultCheck(std::uint8_t epc, std::uint8_t* value) { return MidSuperCheck(epc, value); }
int MidNodeProfileCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kNodeProfileTable, epc, value); }
int MidStorageBatteryCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kStorageBatteryTable, epc, value); }
int MidSmartMeterCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kSmartMeterTable, epc, value); }
int MidControllerCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kControllerTable, epc, value); }
int MidSolarCheck(std::uint8_t epc, std::uint8_t* value) { return Apply(kSolarTable, epc, value); }

// Answers with the row's max_pdc unless the EPC has its own length rule below, so a value set
// shorter than that is sent with the zeros Store left behind it.
int MidSuperGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    *size = 0;
    const AnlzRow* row = OwnRow(0, epc);
    if (!row) return MID_ERR;
    const PropertyImage* image = object->image;
    const std::uint8_t first = image->value[epc - 0x80][0];
    std::uint8_t n = row->max_pdc;
    // For this EPC and the next, the first stored byte decides the length: 0x81 has 17 bytes after
    // 0x01 and otherwise one, 0x83 has 17 after 0xFE and otherwise nine.
    if (epc == 0x81) n = first == 0x01 ? 17 : 1;
    if (epc == 0x83) n = first == 0xFE ? 17 : 9;
    if (epc == 0x86) n = Stored(image, epc, 225);
    if (epc >= 0x9D && epc <= 0x9F) n = Stored(image, epc, 17);
    Copy(object->image, epc, n, value, size);
    return MID_OK;
}

int MidSuperSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0, epc);
    if (!row) return MID_ERR;
    // The same length rule as in MidSuperGet, so a Get sends back exactly what was stored.
    if (epc == 0x81 && size != (value[0] == 0x01 ? 17 : 1)) return MID_ERR_SIZE;
    if (size > row->max_pdc) return MID_ERR_SIZE;
    static const std::uint8_t kAnnounced[] = {0x80, 0x81, 0x88};
    return Store(object, epc, size, value, kAnnounced, sizeof kAnnounced);
}

// Turns any failure into MID_ERR with length 0. size is tested again because a null size is itself
// one of the failures.
int MidDefaultGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    const int result = MidSuperGet(object, epc, size, value);
    if (result != MID_OK) {
        if (size) *size = 0;
        return MID_ERR;
    }
    return MID_OK;
}

// A value refused for its length comes back as MID_ERR too, not as MID_ERR_SIZE.
int MidDefaultSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    return MidSuperSet(object, epc, size, value) == MID_OK ? MID_OK : MID_ERR;
}

// Works from the node profile's own rows only; an EPC missing there is an error, with no step to
// the super class.
int MidNodeProfileGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    *size = 0;
    const AnlzRow* row = OwnRow(kNodeProfileClass, epc);
    if (!row) return MID_ERR;
    std::uint8_t n = row->max_pdc;
    if (epc >= 0x9D && epc <= 0x9F) n = Stored(object->image, epc, 17);
    // These answer with the length last stored, while EPCs outside this and the previous span get
    // the row's full size.
    if (epc >= 0xD5 && epc <= 0xD7) n = Stored(object->image, epc, row->max_pdc);
    Copy(object->image, epc, n, value, size);
    return MID_OK;
}

int MidNodeProfileSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(kNodeProfileClass, epc);
    if (!row) return MID_ERR;
    if (size > row->max_pdc) return MID_ERR_SIZE;
    static const std::uint8_t kAnnounced[] = {0x80, 0xD5};
    return Store(object, epc, size, value, kAnnounced, sizeof kAnnounced);
}

int MidStorageBatteryGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x027D00, epc);
    if (!row) return MidSuperGet(object, epc, size, value);
    Copy(object->image, epc, row->max_pdc, value, size);
    return MID_OK;
}

int MidStorageBatterySet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x027D00, epc);
    if (!row) return MidSuperSet(object, epc, size, value);
    if (size > row->max_pdc) return MID_ERR_SIZE;
    // Covers only EPCs with a row in this class. Those passed to MidSuperSet follow that
    // function's own list.
    static const std::uint8_t kAnnounced[] = {0xAA, 0xAB, 0xCF, 0xDA};
    return Store(object, epc, size, value, kAnnounced, sizeof kAnnounced);
}

namespace {
// Tested before the row lookup in both getter and setter, so these EPCs do not reach the super
// class handler either.
bool MeterHidden(std::uint8_t epc) {
    return (epc >= 0xD0 && epc <= 0xD2) || (epc >= 0xD4 && epc <= 0xD6) || epc == 0xE9;
}
}  // namespace

int MidSmartMeterGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    *size = 0;
    if (MeterHidden(epc)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x028800, epc);
    if (!row) return MidSuperGet(object, epc, size, value);
    std::uint8_t n = row->max_pdc;
    // Seven date-time bytes and a four-byte count, the layout MidChkFixedTimeValue reads.
    if (epc == 0xEA || epc == 0xEB) n = 11;
    if (epc == 0xEC) n = Stored(object->image, epc, 103);
    if (epc == 0xED) n = 7;
    Copy(object->image, epc, n, value, size);
    return MID_OK;
}

int MidSmartMeterSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    if (MeterHidden(epc)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x028800, epc);
    if (!row) return MidSuperSet(object, epc, size, value);
    // The size must agree with the segment count in byte 6, so 3 segments need 7 + 8 * 3 = 31
    // bytes. Testing size < 7 first makes sure that byte 6 is there. A mismatch gives MID_ERR, not
    // MID_ERR_SIZE.
    if (epc == 0xEC && (size < 7 || value[6] > 12 || size != 7 + 8 * value[6])) return MID_ERR;
    if (size > row->max_pdc) return MID_ERR_SIZE;
    return Store(object, epc, size, value, nullptr, 0);
}

namespace {
// These EPCs are answered with the length last stored. Any other in the controller's table is sent
// at full size, zeros included.
bool ControllerVariable(std::uint8_t epc) {
    return epc == 0xC0 || epc == 0xC3 || epc == 0xC5 || epc == 0xC8 || epc == 0xCE || epc == 0xCF || epc == 0xE0;
}
}  // namespace

int MidControllerGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x05FF00, epc);
    if (!row) return MidSuperGet(object, epc, size, value);
    const std::uint8_t n = ControllerVariable(epc) ? Stored(object->image, epc, row->max_pdc) : row->max_pdc;
    Copy(object->image, epc, n, value, size);
    return MID_OK;
}

// MID_OK does not prove that the value was stored, as one too long for the field leaves the image
// unchanged. The controller's own EPCs are not marked for announcement: the list is empty.
int MidControllerSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x05FF00, epc);
    if (!row) return MidSuperSet(object, epc, size, value);
    // A value larger than the field is ignored, as the controller always did.
    if (size > row->max_pdc) return MID_OK;
    return Store(object, epc, size, value, nullptr, 0);
}

int MidSolarGet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value) {
    if (!Args(object, size, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x027900, epc);
    if (!row) return MidSuperGet(object, epc, size, value);
    Copy(object->image, epc, row->max_pdc, value, size);
    return MID_OK;
}

// Unlike MidControllerSet, reports a value that is too long, with MID_ERR_SIZE.
int MidSolarSet(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size, const std::uint8_t* value) {
    if (!Args(object, value, value)) return MID_ERR;
    const AnlzRow* row = OwnRow(0x027900, epc);
    if (!row) return MidSuperSet(object, epc, size, value);
    if (size > row->max_pdc) return MID_ERR_SIZE;
    return Store(object, epc, size, value, nullptr, 0);
}

// ---- date-time and composites ----

int MidPackDateTime(int year, int month, int day, int hour, int minute, int second, std::uint8_t* size,
                    std::uint8_t* bytes) {
    if (!size || !bytes) return MID_ERR;
    // The year goes high byte first, so 2024 becomes 07 E8. Each part is cut to its bytes without
    // a range test; MidChkDateTime does that on the packed form.
    bytes[0] = static_cast<std::uint8_t>(year >> 8);
    bytes[1] = static_cast<std::uint8_t>(year);
    bytes[2] = static_cast<std::uint8_t>(month);
    bytes[3] = static_cast<std::uint8_t>(day);
    bytes[4] = static_cast<std::uint8_t>(hour);
    bytes[5] = static_cast<std::uint8_t>(minute);
    bytes[6] = static_cast<std::uint8_t>(second);
    *size = 7;
    return MID_OK;
}

int MidUnpackDateTime(const std::uint8_t* bytes, int* year, int* month, int* day, int* hour, int* minute,
                      int* second) {
    if (!bytes || !year || !month || !day || !hour || !minute || !second) return MID_ERR;
    *year = Year(bytes);
    *month = bytes[2];
    *day = bytes[3];
    *hour = bytes[4];
    *minute = bytes[5];
    *second = bytes[6];
    return MID_OK;
}

// The year has no lower limit here, so year 0 passes; a caller that needs a real year tests it
// itself, as MeterFixedTime does.
int MidChkDateTime(const std::uint8_t* b) {
    if (!b) return MID_ERR;
    return Year(b) <= 9999 && b[2] >= 1 && b[2] <= 12 && b[3] >= 1 && b[3] <= 31 && b[4] <= 23 && b[5] <= 59 &&
                   b[6] <= 59
               ? MID_OK
               : MID_ERR;
}

// Fills 11 bytes, with the value at offset 7. Copying field by field keeps any padding of the
// struct out of the bytes.
int MidPackFixedTimeValue(const MidFixedTimeValue* record, std::uint8_t* bytes) {
    if (!record || !bytes) return MID_ERR;
    std::memcpy(bytes, record->date_time, 7);
    MidWriteHost(bytes + 7, 4, record->value);
    return MID_OK;
}

int MidUnpackFixedTimeValue(const std::uint8_t* bytes, MidFixedTimeValue* record) {
    if (!record || !bytes) return MID_ERR;
    std::memcpy(record->date_time, bytes, 7);
    record->value = U32(bytes + 7);
    return MID_OK;
}

// 0xFFFFFFFE passes whatever the limits are.
int MidChkFixedTimeValue(const std::uint8_t* bytes, std::uint32_t minimum, std::uint32_t maximum) {
    if (!bytes || MidChkDateTime(bytes) != MID_OK) return MID_ERR;
    const std::uint32_t value = U32(bytes + 7);
    return value == 0xFFFFFFFEu || (value >= minimum && value <= maximum) ? MID_OK : MID_ERR;
}

// Fills 109 bytes: the date-time, 24 values from offset 7 to 7 + 4 * 24 = 103, the total there and
// the two-byte extra at 107. MidUnpackHistoryRecord and MidChkHistoryRecord use the same offsets.
int MidPackHistoryRecord(const MidHistoryRecord* record, std::uint8_t* bytes) {
    if (!record || !bytes) return MID_ERR;
    std::memcpy(bytes, record->date_time, 7);
    for (int i = 0; i < 24; ++i) MidWriteHost(bytes + 7 + 4 * i, 4, record->values[i]);
    MidWriteHost(bytes + 103, 4, record->total);
    MidWriteHost(bytes + 107, 2, record->extra);
    return MID_OK;
}

int MidUnpackHistoryRecord(const std::uint8_t* bytes, MidHistoryRecord* record) {
    if (!record || !bytes) return MID_ERR;
    std::memcpy(record->date_time, bytes, 7);
    for (int i = 0; i < 24; ++i) record->values[i] = U32(bytes + 7 + 4 * i);
    record->total = U32(bytes + 103);
    record->extra = static_cast<std::uint16_t>(MidReadHost(bytes + 107, 2));
    return MID_OK;
}

// The first pair of limits holds for each of the 24 values, the second for the total and the third
// for the extra.
int MidChkHistoryRecord(const std::uint8_t* bytes, std::uint32_t min1, std::uint32_t max1, std::uint32_t min2,
                        std::uint32_t max2, std::uint32_t min3, std::uint32_t max3) {
    if (!bytes || MidChkDateTime(bytes) != MID_OK) return MID_ERR;
    for (int i = 0; i < 24; ++i) {
        const std::uint32_t v = U32(bytes + 7 + 4 * i);
        if (v < min1 || v > max1) return MID_ERR;
    }
    const std::uint32_t total = U32(bytes + 103);
    // Only the total may be 0xFFFFFFFE regardless of its limits; among the 24 values it passes
    // only if max1 reaches that far.
    if (total != 0xFFFFFFFEu && (total < min2 || total > max2)) return MID_ERR;
    const std::uint32_t extra = static_cast<std::uint32_t>(MidReadHost(bytes + 107, 2));
    return extra >= min3 && extra <= max3 ? MID_OK : MID_ERR;
}

// Reads 51 bytes: month, day and hour, then 24 two-byte numbers from offset 3.
int MidChkDayValues(const std::uint8_t* bytes, std::int16_t minimum, std::int16_t maximum) {
    if (!bytes) return MID_ERR;
    if (bytes[0] < 1 || bytes[0] > 12 || bytes[1] < 1 || bytes[1] > 31 || bytes[2] > 23) return MID_ERR;
    for (int i = 0; i < 24; ++i) {
        // The cast brings back the sign: 0xFFFF, read as 65535, becomes -1 before the comparison.
        const auto v = static_cast<std::int16_t>(MidReadHost(bytes + 3 + 2 * i, 2));
        if (v < minimum || v > maximum) return MID_ERR;
    }
    return MID_OK;
}

}  // namespace orvf
