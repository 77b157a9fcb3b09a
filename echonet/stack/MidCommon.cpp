/*
 * Formats the stack's texts and hands them to the installed hook or standard output, and moves
 * 24-bit object codes between a number and three bytes. The print functions differ in the test of
 * mid_debug_flags they make before PrintV, which gives them one output path and one length limit.
 */
#include "echonet/stack/MidCommon.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace orvf {

std::uint32_t mid_debug_flags = MID_DBG_ERROR;

namespace {

std::atomic<MidPrintHook> g_print_hook{nullptr};

void PrintV(const char* format, va_list args) {
    // vsnprintf cuts a longer text to 2047 characters and still ends it with a zero.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    // Loaded once into a local, so that a MidSetPrintHook on another thread cannot clear it
    // between test and call.
    MidPrintHook hook = g_print_hook.load();
    if (hook) {
        hook(text);
    } else {
        std::fputs(text, stdout);
    }
}

}  // namespace

void MidSetPrintHook(MidPrintHook hook) { g_print_hook.store(hook); }

void MidPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void MidPrintErr(const char* format, ...) {
    if (!(mid_debug_flags & MID_DBG_ERROR)) return;
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void MidPrintIf(std::uint32_t flags, const char* format, ...) {
    if (!(mid_debug_flags & flags)) return;
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void MidDumpHex(const char* title, const std::uint8_t* data, std::size_t size) {
    if (!data || !(mid_debug_flags & MID_DBG_DUMP)) return;
    constexpr std::size_t kMaxDump = 1024;
    MidPrint("--- %s%d bytes ---\n", title ? title : "", static_cast<int>(size));
    // The title line gives the full size, but at most 1024 bytes are listed.
    std::size_t shown = size < kMaxDump ? size : kMaxDump;
    for (std::size_t i = 0; i < shown; ++i) {
        MidPrint("%02x ", data[i]);
        if ((i + 1) % 16 == 0) MidPrint("\n");
    }
    MidPrint("\n-------------------------");
    if (size > kMaxDump) MidPrint("omitted more than %d bytes...\n", static_cast<int>(kMaxDump));
}

void MidPutEoj(std::uint8_t* out, std::uint32_t eoj) {
    if (!out) return;
    // Most significant byte first: 0x0EF001 becomes 0E F0 01, and bits above the 24th are dropped.
    out[0] = static_cast<std::uint8_t>(eoj >> 16);
    out[1] = static_cast<std::uint8_t>(eoj >> 8);
    out[2] = static_cast<std::uint8_t>(eoj);
}

std::uint32_t MidGetEoj(const std::uint8_t* in) {
    if (!in) return 0;
    return (static_cast<std::uint32_t>(in[0]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) | in[2];
}

}  // namespace orvf
