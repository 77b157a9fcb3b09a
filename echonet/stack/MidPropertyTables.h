#pragma once
// What the stack knows of object classes, all of it constant data: the
// device-class registry, the analyze tables (one row per property), the
// super class table, the name tables, the data types with their byte-order
// conversion and range checks, and the property maps.

#include <cstddef>
#include <cstdint>

#include "echonet/stack/MidCommon.h"

namespace orvf {

struct LocalObjectEntry;

struct AnlzRow {
    std::uint32_t disabled;  // not 0: hidden from every lookup
    std::uint8_t epc;        // 0 ends the table
    std::uint8_t max_pdc;
    std::uint8_t type;
    std::uint8_t count;
    std::uint32_t access;    // MID_ACCESS_* bits
};

using MidGetHandler = int (*)(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value);
using MidSetHandler = int (*)(LocalObjectEntry* object, std::uint8_t epc, std::uint8_t size,
                              const std::uint8_t* value);
// The value buffer holds at least kMaxEdt bytes (zero past the value); the
// handler may rewrite it with an overflow or underflow code.
using MidCheckHandler = int (*)(std::uint8_t epc, std::uint8_t* value);

struct DeviceClassEntry {
    std::uint32_t class_code;  // 0x00GGCC00; 0 for the super class
    MidGetHandler get;
    MidSetHandler set;
    MidCheckHandler check;
    const AnlzRow* anlz_tbl;   // ends with an EPC 0 row
};

struct NameTableRow {
    std::uint32_t epc;  // 0 ends the table
    const char* name;
    const char* unit;   // may be null
};

struct NameTable {
    std::uint32_t class_code;  // 0 for the super class
    const NameTableRow* rows;
};

// Data-type codes.
constexpr std::uint8_t MID_TYPE_S8 = 0x01, MID_TYPE_S16 = 0x02, MID_TYPE_S32 = 0x04, MID_TYPE_U8 = 0x11,
                       MID_TYPE_U16 = 0x12, MID_TYPE_U32 = 0x14, MID_TYPE_SBYTES = 0x81, MID_TYPE_UBYTES = 0x91;

// The registry and the tables, for lookups and for the table tests.
const DeviceClassEntry* MidDeviceClassRegistry(std::size_t* count);
const DeviceClassEntry* MidSuperClassEntry();
const NameTable* MidNameTableRegistry(std::size_t* count);
std::size_t MidAnlzRowCount(const AnlzRow* table);
std::size_t MidNameRowCount(const NameTableRow* table);

int MidFindDeviceTable(std::uint32_t eoj, const DeviceClassEntry** entry);
int MidGetAnlzTbl(std::uint32_t eoj, const AnlzRow** table);
// table: the class's analyze table (as MidGetAnlzTbl gives it).
int MidChkAnlzTbl(std::uint32_t eoj, std::uint8_t epc, std::uint32_t access_mask, const AnlzRow* table,
                  const AnlzRow** row);
int MidChkAnlzTblNoEoj(std::uint8_t epc, std::uint32_t access_mask, const AnlzRow* table, const AnlzRow** row);
int MidFindNameTbl(std::uint32_t eoj, const NameTableRow** table);
int MidFindNameRow(std::uint32_t epc, const NameTableRow* table, const NameTableRow** row);

// Size in bytes of one value of a type whose size does not depend on the
// count (the composite types 0xF2..0xFE), of one element otherwise; 0 for an
// unknown type.
std::size_t MidTypeElementSize(std::uint8_t type);
// The type's EDT length follows the PDC (byte strings and the composites
// whose number of elements the PDC gives).
bool MidTypeSizedByPdc(std::uint8_t type);

// Reorders between the EDT form (big-endian) and the host form (least
// significant byte first); direction 1 host to EDT, 2 EDT to host. Reads at
// most src_len bytes and writes at most dst_cap; a value that does not fit
// either gives 0. Result: bytes produced.
int MidEndianConv(std::uint8_t type, std::size_t count, int direction, const std::uint8_t* src, std::size_t src_len,
                  std::uint8_t* dst, std::size_t dst_cap);
// A received EDT of src_len bytes to host form; -1 for a failure.
int MidConvToHost(std::uint8_t* dst, std::size_t dst_cap, const std::uint8_t* src, std::size_t src_len,
                  std::uint8_t type, std::size_t count);

int MidChkRange(std::uint8_t* value, std::uint8_t type, std::int64_t minimum, std::int64_t maximum, int flags);
inline int MidChkRangeCode(std::uint8_t* value, std::uint8_t type, std::int64_t minimum, std::int64_t maximum) {
    return MidChkRange(value, type, minimum, maximum, 3);
}
int MidRangeCheck(std::uint32_t eoj, std::uint8_t epc, std::size_t size, const std::uint8_t* value);

// map: 17 bytes. Mask 1 Get map, 2 Set map, 4 announcement map.
int MidGetPropertyMap(std::uint32_t eoj, std::uint8_t* map, std::uint8_t* size, std::uint32_t access_mask);
int MidGetPropertyMapChk(std::uint32_t eoj, std::uint8_t* map, std::uint8_t* size, std::uint32_t access_mask);
// Reads a received property map EDT: bitmap form exactly when the PDC is 17,
// list form otherwise (count byte, then the EPCs). epcs holds 128 entries.
int MidParsePropertyMap(const std::uint8_t* edt, std::size_t pdc, std::uint8_t* epcs, std::size_t* count);

// Little-endian host form helpers shared by the range checks and handlers.
std::uint64_t MidReadHost(const std::uint8_t* value, std::size_t width);
void MidWriteHost(std::uint8_t* value, std::size_t width, std::uint64_t number);

}  // namespace orvf
