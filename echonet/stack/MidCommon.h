#pragma once
// The ECHONET Lite stack: plain functions over constant tables, integer result
// codes, caller-owned buffers. It uses nothing of the rest of the daemon (and no
// Poco), so that its frame handling can be fuzzed and checked on its own.

#include <cstddef>
#include <cstdint>

namespace orvf {

constexpr int MID_OK = 0;
constexpr int MID_ERR = 4;
constexpr int MID_ERR_NO_NODE_PROFILE = 5;
constexpr int MID_ERR_SIZE = 11;
constexpr int MID_ERR_ESV = 16;
constexpr int MID_ERR_CONV = 20;
constexpr int MID_OVERFLOW = 30;
constexpr int MID_UNDERFLOW = 31;
constexpr int MID_ERR_NO_OBJECT = 51;
constexpr int MID_ERR_NO_EPC = 52;
constexpr int MID_PARTIAL = 100;

// Access bits of a property.
constexpr std::uint32_t MID_ACCESS_GET = 0x1;
constexpr std::uint32_t MID_ACCESS_SET = 0x2;
constexpr std::uint32_t MID_ACCESS_ANNO = 0x4;

constexpr std::uint32_t kNodeProfileClass = 0x0EF000;
constexpr std::uint32_t kNodeProfileEoj = 0x0EF001;
constexpr std::size_t kFrameHeaderSize = 12;
// The largest EDT: PDC is one byte.
constexpr std::size_t kMaxEdt = 255;

// The ESV codes.
constexpr std::uint8_t ESV_SETI = 0x60, ESV_SETC = 0x61, ESV_GET = 0x62, ESV_INF_REQ = 0x63, ESV_SETGET = 0x6E,
                       ESV_SET_RES = 0x71, ESV_GET_RES = 0x72, ESV_INF = 0x73, ESV_INFC = 0x74,
                       ESV_INFC_RES = 0x7A, ESV_SETGET_RES = 0x7E, ESV_SETI_SNA = 0x50, ESV_SETC_SNA = 0x51,
                       ESV_GET_SNA = 0x52, ESV_INF_SNA = 0x53, ESV_SETGET_SNA = 0x5E;

// Bit 0: error messages; bit 1: ESV trace of the serving side; bit 10: call
// trace; bit 15: hex dumps.
extern std::uint32_t mid_debug_flags;
constexpr std::uint32_t MID_DBG_ERROR = 0x1;
constexpr std::uint32_t MID_DBG_ESV = 0x2;
constexpr std::uint32_t MID_DBG_TRACE = 0x400;
constexpr std::uint32_t MID_DBG_DUMP = 0x8000;

// Every text of the stack goes through this hook (standard output when none is
// set), so that a host or a test can take the lines.
using MidPrintHook = void (*)(const char* text);
void MidSetPrintHook(MidPrintHook hook);
// Printed whatever the flags.
void MidPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Printed while bit 0 of the flags is set.
void MidPrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Printed while any of the given flag bits is set.
void MidPrintIf(std::uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));

void MidDumpHex(const char* title, const std::uint8_t* data, std::size_t size);

inline std::uint32_t MidMaskEoj(std::uint32_t eoj) { return eoj & 0xFFFFFFu; }
inline std::uint32_t MidEojClass(std::uint32_t eoj) { return eoj & 0xFFFF00u; }
void MidPutEoj(std::uint8_t* out, std::uint32_t eoj);
std::uint32_t MidGetEoj(const std::uint8_t* in);

}  // namespace orvf
