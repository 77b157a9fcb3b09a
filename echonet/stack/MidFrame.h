#pragma once
// ECHONET Lite frames (EHD 0x1081) as the stack builds and reads them: the
// request builder, the validation every received frame passes once before
// anything reads it, the pairing of an answer with its request, the value
// extractor and the header accessors. Every reader takes the frame's length
// and reads nothing outside it.

#include <cstddef>
#include <cstdint>

#include "echonet/stack/MidCommon.h"

namespace orvf {

// set_edts: consecutive slots of 255 bytes, slot i the EDT of set property i.
// capacity: the frame buffer's size; more than 255 properties in a list, or a
// frame that would not fit, is refused with MID_ERR_SIZE and length 0.
int MidCreateRequest(std::uint16_t tid, std::uint32_t seoj, std::uint32_t deoj, std::uint8_t esv,
                     std::size_t get_count, const std::uint8_t* get_epcs, std::size_t set_count,
                     const std::uint8_t* set_epcs, const std::uint8_t* set_pdcs, const std::uint8_t* set_edts,
                     std::uint8_t* frame, std::size_t capacity, std::int16_t* length);

// 0 when the frame is a whole ECHONET Lite frame of exactly `length` bytes:
// at least 12, EHD 0x10 0x81, every property's EPC, PDC and EDT inside it
// and the last one ending at its end (SetGet and its answers: the set part,
// the OPCGet byte, the get part); else MID_ERR_SIZE (MID_ERR for a bad EHD).
int MidValidateFrame(const std::uint8_t* frame, std::size_t length);

// 0 when the received frame is valid and answers the request (or is valid
// and there is no request); else MID_ERR.
int MidRcvDevChk(std::size_t length, const std::uint8_t* frame, const std::uint8_t* request);

// position: EDT offset from byte 12, in/out (none: from the start).
int MidRecvDevicePropGet(const std::uint8_t* frame, std::size_t length, std::uint8_t epc, std::uint8_t* type,
                         std::uint8_t* size, std::uint8_t* value, std::size_t value_capacity,
                         std::uint16_t* position);

int MidGetTid(const std::uint8_t* frame, std::size_t length);
int MidGetEsvKind(const std::uint8_t* frame, std::size_t length);
int MidGetEsv(const std::uint8_t* frame, std::size_t length);
int MidGetDeojInstance(const std::uint8_t* frame, std::size_t length);
std::int32_t MidGetSeoj(const std::uint8_t* frame, std::size_t length);
std::int32_t MidGetDeoj(const std::uint8_t* frame, std::size_t length);
int MidSetSeoj(std::uint8_t* frame, std::size_t length, std::uint32_t eoj);
int MidSetDeoj(std::uint8_t* frame, std::size_t length, std::uint32_t eoj);
int MidChkSetResult(const std::uint8_t* frame, std::size_t length, std::uint8_t epc);

}  // namespace orvf
