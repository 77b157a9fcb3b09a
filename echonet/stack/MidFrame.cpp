/*
 * Builds frames from property lists and reads received ones, in buffers the caller owns and with
 * no state kept between calls. MidCreateRequest finds the table of the destination's class, lets
 * RequestBody append the properties that table accepts, and writes the header last. On the
 * receiving side MidValidateFrame walks the property lists to the exact end of the frame, and
 * MidRcvDevChk adds the match with the request. MidRecvDevicePropGet then finds one property and
 * converts its value by the table of the sender's class. The small getters and setters touch only
 * header bytes.
 */
#include "echonet/stack/MidFrame.h"

#include <cstring>

#include "echonet/stack/MidPropertyTables.h"

namespace orvf {

namespace {

// These ESVs carry two property lists, each with its own count byte: first the set list, then the
// get list.
bool IsSetGetFamily(std::uint8_t esv) {
    return esv == ESV_SETGET || esv == ESV_SETGET_RES || esv == ESV_SETGET_SNA;
}

// Covers the fixed 12 bytes only. The property lists are not walked, so a caller may rely on
// header fields but not on what follows them.
bool GoodHeader(const std::uint8_t* frame, std::size_t length) {
    return frame && length >= kFrameHeaderSize && frame[0] == 0x10 && frame[1] == 0x81;
}

// Walks `count` properties from `pos`; false when one runs past the end.
bool WalkProperties(const std::uint8_t* frame, std::size_t length, std::size_t count, std::size_t* pos) {
    for (std::size_t i = 0; i < count; ++i) {
        // The EPC and PDC bytes must both lie inside the frame before the PDC is read.
        if (*pos + 2 > length) return false;
        const std::size_t pdc = frame[*pos + 1];
        // A property that ends exactly at the end of the frame is accepted. With a length of 16,
        // one at 12 with PDC 2 fits (12 + 2 + 2) and one with PDC 3 does not.
        if (*pos + 2 + pdc > length) return false;
        *pos += 2 + pdc;
    }
    return true;
}

// Looks for the EPC among `count` properties from `pos`. Positions are EDT
// offsets from byte 12; with a start position only a later EDT is taken.
bool FindProperty(const std::uint8_t* frame, std::size_t length, std::size_t count, std::size_t* pos,
                  std::uint8_t epc, bool after_start, std::size_t start, std::size_t* found_edt) {
    for (std::size_t i = 0; i < count; ++i) {
        if (*pos + 2 > length) return false;
        const std::size_t pdc = frame[*pos + 1];
        if (*pos + 2 + pdc > length) return false;
        const std::size_t edt = *pos + 2;
        // The first property has its EPC at byte 12 and its EDT at byte 14, which is offset 2. No
        // EDT therefore has offset 0, and a start of 0 lets the first property match.
        if (frame[*pos] == epc && (!after_start || edt - kFrameHeaderSize > start)) {
            *found_edt = edt;
            return true;
        }
        *pos += 2 + pdc;
    }
    return false;
}

}  // namespace

namespace {

// What a request of that ESV carries after its header.
enum class RequestBodyKind { kGets, kSets, kSetGet, kInvalid };

// Set_Res goes with the reads because its properties are bare EPCs with PDC 0. Get_Res, INF and
// INFC carry values and so are built like writes. ESVs not named here, such as the SNA codes, are
// refused by MidCreateRequest.
RequestBodyKind RequestBodyKindOf(std::uint8_t esv) {
    if (esv == ESV_GET || esv == ESV_INF_REQ || esv == ESV_SET_RES) return RequestBodyKind::kGets;
    if (esv == ESV_SETI || esv == ESV_SETC || esv == ESV_GET_RES || esv == ESV_INF || esv == ESV_INFC) {
        return RequestBodyKind::kSets;
    }
    return esv == ESV_SETGET ? RequestBodyKind::kSetGet : RequestBodyKind::kInvalid;
}

// The properties of a request after its header, appended while they fit;
// the first that does not fit ends the body. Properties that the object's
// class does not know, or whose value it cannot take, are left out with a
// message each.
class RequestBody {
public:
    // Keeps a reference to the class entry and the bare frame pointer, so both must outlive this
    // object.
    RequestBody(std::uint8_t* frame, std::size_t capacity, std::uint32_t deoj, const DeviceClassEntry& entry)
        : frame_(frame), capacity_(capacity), deoj_(deoj), entry_(entry) {}

    // The EPCs to read (second: the get list of a SetGet).
    int AddGets(std::size_t count, const std::uint8_t* epcs, bool second, std::size_t* added) {
        // A null list is an error only when its count is not zero, so an unused list may be passed
        // as null.
        if (count && !epcs) return MID_ERR;
        for (std::size_t i = 0; i < count && !overflow_; ++i) {
            const AnlzRow* row = nullptr;
            if (MidChkAnlzTbl(deoj_, epcs[i], 0, entry_.anlz_tbl, &row) != MID_OK) {
                if (second) {
                    MidPrintErr("<MidCreateRequest>: invalid EPC code-4. [0x%02X]\n", epcs[i]);
                } else {
                    MidPrintErr("<MidCreateRequest>: invalid EPC code-2.eoj[0x%06lX] epc[0x%02X]\n",
                                static_cast<unsigned long>(deoj_), epcs[i]);
                }
                continue;
            }
            Append(epcs[i], 0, nullptr);
            // This also counts a property that did not fit. The count is then never sent, because
            // MidCreateRequest gives up the whole frame on overflow.
            ++*added;
        }
        return MID_OK;
    }

    // The properties to write, each value in its 255-byte slot of `edts`
    // (setget: the set list of a SetGet, where an empty value is allowed).
    int AddSets(std::size_t count, const std::uint8_t* epcs, const std::uint8_t* pdcs, const std::uint8_t* edts,
                bool setget, std::size_t* added) {
        if (count && (!epcs || !pdcs || !edts)) return MID_ERR;
        for (std::size_t i = 0; i < count && !overflow_; ++i) {
            if (!Writable(epcs[i], pdcs[i], setget)) continue;
            // The slot follows the index in the input, not the number of properties added, so a
            // skipped entry does not shift later values. The value of entry 2 is at byte 510 even
            // if entry 1 was left out.
            Append(epcs[i], pdcs[i], edts + i * kMaxEdt);
            ++*added;
        }
        return MID_OK;
    }

    // Keeps the byte of a second property count; false when it does not fit.
    bool ReserveCount(std::size_t* at) {
        if (overflow_) return false;
        // Takes part in the same overflow state as Append, so a missing count byte fails the
        // request just as a missing property does.
        if (pos_ + 1 > capacity_) {
            overflow_ = true;
            return false;
        }
        *at = pos_++;
        return true;
    }

    bool Overflow() const { return overflow_; }
    std::size_t Size() const { return pos_; }

private:
    bool Writable(std::uint8_t epc, std::uint8_t pdc, bool setget) const {
        const AnlzRow* row = nullptr;
        if (MidChkAnlzTbl(deoj_, epc, 0, entry_.anlz_tbl, &row) != MID_OK) {
            if (setget) {
                MidPrintErr("<MidCreateRequest>: invalid EPC code-3. [0x%02X]\n", epc);
            } else {
                MidPrintErr("<MidCreateRequest>: invalid EPC code-1.eoj[0x%06lX] epc[0x%02X]\n",
                            static_cast<unsigned long>(deoj_), epc);
            }
            return false;
        }
        // The table's maximum is the only upper limit checked here. A shorter value passes, and
        // its content is not looked at.
        if (pdc > row->max_pdc) {
            if (setget) {
                MidPrintErr("<MidCreateRequest>: PDC code overflow-2. PDC[0x%02X] max[0x%02X]\n", pdc, row->max_pdc);
            } else {
                MidPrintErr("<MidCreateRequest>: PDC code overflow-1. EPC[0x%02X] PDC[0x%02X] max[0x%02X]\n", epc,
                            pdc, row->max_pdc);
            }
            return false;
        }
        if (pdc == 0 && !setget) {
            MidPrintErr("<MidCreateRequest>: PDC code underflow-1. EPC[0x%02X] PDC[0x%02X] min[0x00]\n", epc, pdc);
            return false;
        }
        return true;
    }

    void Append(std::uint8_t epc, std::uint8_t pdc, const std::uint8_t* edt) {
        // The whole property is tested before a byte is written, so none is ever stored in part.
        // At position 16 with a capacity of 20, PDC 2 just fits and PDC 3 sets the overflow.
        if (pos_ + 2 + pdc > capacity_) {
            overflow_ = true;
            return;
        }
        frame_[pos_] = epc;
        frame_[pos_ + 1] = pdc;
        // For reads edt is null and PDC is 0, so the copy must be skipped.
        if (pdc) std::memcpy(frame_ + pos_ + 2, edt, pdc);
        pos_ += 2 + pdc;
    }

    std::uint8_t* const frame_;
    const std::size_t capacity_;
    const std::uint32_t deoj_;
    const DeviceClassEntry& entry_;
    // Starts behind the 12 header bytes, which PutRequestHeader fills in later. It is also the
    // frame size so far.
    std::size_t pos_ = kFrameHeaderSize;
    // Once set it stays set and ends the loops of AddGets and AddSets, so no smaller property
    // slips in after one that did not fit.
    bool overflow_ = false;
};

// EHD, TID, SEOJ (the node profile's class for an announcement), DEOJ, ESV
// and the first property count.
void PutRequestHeader(std::uint8_t* frame, std::uint16_t tid, std::uint32_t seoj, std::uint32_t deoj,
                      std::uint8_t esv, std::size_t opc) {
    frame[0] = 0x10;
    frame[1] = 0x81;
    frame[2] = static_cast<std::uint8_t>(tid >> 8);
    frame[3] = static_cast<std::uint8_t>(tid);
    MidPutEoj(frame + 4, (esv == ESV_INF || esv == ESV_INFC) ? 0x0EF000 : seoj);
    MidPutEoj(frame + 7, deoj);
    frame[10] = esv;
    // The cast loses nothing, since MidCreateRequest refuses lists of more than 255 entries.
    frame[11] = static_cast<std::uint8_t>(opc);
}

}  // namespace

// Which lists are used depends on the ESV: reads take the get list, writes the set list, SetGet
// both. Left-out properties do not fail the call, so if the table accepts none the result is
// MID_OK with a 12-byte frame and a count of 0. On failure the length is 0, but body bytes may
// already have been written to the buffer.
int MidCreateRequest(std::uint16_t tid, std::uint32_t seoj, std::uint32_t deoj, std::uint8_t esv,
                     std::size_t get_count, const std::uint8_t* get_epcs, std::size_t set_count,
                     const std::uint8_t* set_epcs, const std::uint8_t* set_pdcs, const std::uint8_t* set_edts,
                     std::uint8_t* frame, std::size_t capacity, std::int16_t* length) {
    if (!frame || !length) return MID_ERR;
    *length = 0;
    const DeviceClassEntry* entry = nullptr;
    // The destination's class decides, because the properties named in the request are those of
    // the destination object.
    if (MidFindDeviceTable(deoj, &entry) != MID_OK) {
        MidPrintErr("<MidCreateRequest>:invalid EOJ code [0x%06X]\n", static_cast<unsigned>(deoj));
        return MID_ERR_NO_OBJECT;
    }
    if (get_count > 255 || set_count > 255 || capacity < kFrameHeaderSize) return MID_ERR_SIZE;
    // A length is a 16-bit number: the frame stays below 32 KiB.
    if (capacity > 32767) capacity = 32767;
    const RequestBodyKind kind = RequestBodyKindOf(esv);
    if (kind == RequestBodyKind::kInvalid) {
        MidPrintErr("<MidCreateRequest>: invalid ESV code. [0x%02X]\n", esv);
        return MID_ERR;
    }

    RequestBody body(frame, capacity, deoj, *entry);
    std::size_t first = 0;
    int result = MID_OK;
    if (kind == RequestBodyKind::kGets) {
        result = body.AddGets(get_count, get_epcs, false, &first);
    } else {
        const bool setget = kind == RequestBodyKind::kSetGet;
        result = body.AddSets(set_count, set_epcs, set_pdcs, set_edts, setget, &first);
        std::size_t count_at = 0;
        // The second count stands between the two lists, and its value is known only after the get
        // list has been filtered, so its byte is reserved first and filled in afterwards. With one
        // set property of 2 bytes at 12..15, the count is at 16 and the get list starts at 17.
        if (result == MID_OK && setget && body.ReserveCount(&count_at)) {
            std::size_t second = 0;
            result = body.AddGets(get_count, get_epcs, true, &second);
            frame[count_at] = static_cast<std::uint8_t>(second);
        }
    }
    if (result != MID_OK) return result;
    if (body.Overflow()) {
        MidPrintErr("<MidCreateRequest>: frame does not fit. [capacity=%d]\n", static_cast<int>(capacity));
        return MID_ERR_SIZE;
    }
    // The header goes in last, once the body is known to fit.
    PutRequestHeader(frame, tid, seoj, deoj, esv, first);
    *length = static_cast<std::int16_t>(body.Size());
    return MID_OK;
}

// MID_ERR means wrong first bytes; MID_ERR_SIZE means that the lengths inside the frame do not
// agree with its size.
int MidValidateFrame(const std::uint8_t* frame, std::size_t length) {
    if (!frame || length < kFrameHeaderSize) return MID_ERR_SIZE;
    if (frame[0] != 0x10 || frame[1] != 0x81) return MID_ERR;
    std::size_t pos = kFrameHeaderSize;
    if (!WalkProperties(frame, length, frame[11], &pos)) return MID_ERR_SIZE;
    if (IsSetGetFamily(frame[10])) {
        // Even an empty get list needs its count byte.
        if (pos + 1 > length) return MID_ERR_SIZE;
        const std::size_t opc_get = frame[pos++];
        if (!WalkProperties(frame, length, opc_get, &pos)) return MID_ERR_SIZE;
    }
    // Bytes left over after the last property are an error too. One property with PDC 1 ends at
    // 15, so a frame of 16 bytes is refused.
    return pos == length ? MID_OK : MID_ERR_SIZE;
}

// The length belongs to the received frame. The request comes without one, so it must hold at
// least its first 11 bytes, up to the ESV.
int MidRcvDevChk(std::size_t length, const std::uint8_t* frame, const std::uint8_t* request) {
    if (!GoodHeader(frame, length) || MidValidateFrame(frame, length) != MID_OK) return MID_ERR;
    if (!request) return MID_OK;
    // The TID ties an answer to its request; a late answer to an earlier request with another TID
    // is dropped here.
    if (frame[2] != request[2] || frame[3] != request[3]) return MID_ERR;
    struct Pair {
        std::uint8_t answer, request;
    };
    // Each answer ESV appears once, so the first match below is final. A request may have several
    // answers: SetC can be met by Set_Res or by its SNA. INF counts only as the answer to INF_REQ,
    // so an announcement is refused when a request is given.
    static const Pair kPairs[] = {
        {ESV_SETI_SNA, ESV_SETI},    {ESV_SETC_SNA, ESV_SETC},     {ESV_SET_RES, ESV_SETC},
        {ESV_GET_SNA, ESV_GET},      {ESV_GET_RES, ESV_GET},       {ESV_INF_SNA, ESV_INF_REQ},
        {ESV_INF, ESV_INF_REQ},      {ESV_INFC_RES, ESV_INFC},     {ESV_SETGET_SNA, ESV_SETGET},
        {ESV_SETGET_RES, ESV_SETGET},
    };
    for (const Pair& pair : kPairs) {
        if (pair.answer == frame[10]) return pair.request == request[10] ? MID_OK : MID_ERR;
    }
    return MID_ERR;
}

int MidRecvDevicePropGet(const std::uint8_t* frame, std::size_t length, std::uint8_t epc, std::uint8_t* type,
                         std::uint8_t* size, std::uint8_t* value, std::size_t value_capacity,
                         std::uint16_t* position) {
    if (!frame || !type || !size || !value || length < kFrameHeaderSize) return MID_ERR;
    const std::uint32_t seoj = MidGetEoj(frame + 4);
    const DeviceClassEntry* entry = nullptr;
    // The sender's class is used here, not the destination's, because the properties in an answer
    // belong to the object that sent it.
    if (MidFindDeviceTable(seoj, &entry) != MID_OK) {
        MidPrintErr("<MidRecvDevicePropGet>:invalid recv SEOJ code [0x%06X]\n", static_cast<unsigned>(seoj));
        return MID_ERR_NO_OBJECT;
    }
    const AnlzRow* row = nullptr;
    if (MidChkAnlzTbl(seoj, epc, 0, entry->anlz_tbl, &row) != MID_OK) {
        MidPrintErr("<MidRecvDevicePropGet>: invalid EPC code. [0x%02X]\n", epc);
        return MID_ERR_NO_EPC;
    }
    // To step through repeated EPCs, begin with a position of 0 and pass the returned one back
    // each time. Two equal EPCs with PDC 1 have their EDTs at bytes 14 and 17, giving positions 2
    // and 5; the third call finds nothing and returns MID_ERR.
    const std::size_t start = position ? *position : 0;
    const bool setget = frame[10] == ESV_SETGET_RES || frame[10] == ESV_SETGET_SNA;
    std::size_t pos = kFrameHeaderSize;
    std::size_t edt = 0;
    bool found = false;
    if (setget) {
        // In a SetGet answer values are taken from the get list alone; the set list is only walked
        // over to reach the second count.
        if (!WalkProperties(frame, length, frame[11], &pos)) return MID_ERR;
    } else {
        found = FindProperty(frame, length, frame[11], &pos, epc, true, start, &edt);
    }
    if (!found && setget && pos < length) {
        const std::size_t opc_get = frame[pos++];
        // The start position applies here too: a caller stepping through the
        // occurrences of an EPC must come to an end.
        found = FindProperty(frame, length, opc_get, &pos, epc, true, start, &edt);
    }
    if (!found) return MID_ERR;
    // The PDC is the byte just before the EDT.
    const std::size_t pdc = frame[edt - 1];
    *size = 0;
    // A value larger than its property, or too short for its fixed layout,
    // cannot be taken.
    if (pdc == 0 || pdc > row->max_pdc) return MID_ERR;
    const std::uint8_t t = row->type;
    // For these types the number of elements follows from the PDC received; the others have a
    // fixed layout, whose count comes from the table row.
    const bool by_pdc = t == 0x01 || t == 0x11 || t == 0x81 || t == 0x91 || t == 0xF6 || (t >= 0xF8 && t <= 0xFB);
    const int produced = MidConvToHost(value, value_capacity, frame + edt, pdc, t, by_pdc ? pdc : row->count);
    // The size is handed back in one byte, so a host form of more than 255 bytes cannot be
    // reported.
    if (produced < 1 || produced > 255) return MID_ERR;
    *type = t;
    *size = static_cast<std::uint8_t>(produced);
    // Written only on success, so a failed call leaves the caller's position where it was.
    if (position) *position = static_cast<std::uint16_t>(edt - kFrameHeaderSize);
    return MID_OK;
}

// Needs just the first 4 bytes and does not look at EHD. A TID is 0..65535, so -1 cannot be
// mistaken for one.
int MidGetTid(const std::uint8_t* frame, std::size_t length) {
    if (!frame || length < 4) return -1;
    return (frame[2] << 8) | frame[3];
}

// Sorts by the high half of the ESV: 1 for requests (0x6_), 2 for answers and announcements
// (0x7_), 3 for refusals (0x5_), and 255 for other codes or a bad header. INFC, 0x74, is therefore
// kind 2 although it expects an answer.
int MidGetEsvKind(const std::uint8_t* frame, std::size_t length) {
    if (!GoodHeader(frame, length)) return 255;
    const std::uint8_t esv = frame[10];
    if (esv >= 0x60 && esv <= 0x6F) return 1;
    if (esv >= 0x70 && esv <= 0x7F) return 2;
    if (esv >= 0x50 && esv <= 0x5F) return 3;
    return 255;
}

int MidGetEsv(const std::uint8_t* frame, std::size_t length) { return GoodHeader(frame, length) ? frame[10] : 255; }

int MidGetDeojInstance(const std::uint8_t* frame, std::size_t length) {
    // DEOJ takes bytes 7..9, and its last byte is the instance.
    return GoodHeader(frame, length) ? frame[9] : 255;
}

std::int32_t MidGetSeoj(const std::uint8_t* frame, std::size_t length) {
    // An EOJ has 24 bits, so the cast never gives a negative number and -1 stays free for a bad
    // header.
    return GoodHeader(frame, length) ? static_cast<std::int32_t>(MidGetEoj(frame + 4)) : -1;
}

std::int32_t MidGetDeoj(const std::uint8_t* frame, std::size_t length) {
    return GoodHeader(frame, length) ? static_cast<std::int32_t>(MidGetEoj(frame + 7)) : -1;
}

// Checks the size but not the EHD bytes. The object code is replaced in place, and the properties
// are not tested against the new class.
int MidSetSeoj(std::uint8_t* frame, std::size_t length, std::uint32_t eoj) {
    if (!frame || length < kFrameHeaderSize) return MID_ERR;
    MidPutEoj(frame + 4, eoj);
    return MID_OK;
}

int MidSetDeoj(std::uint8_t* frame, std::size_t length, std::uint32_t eoj) {
    if (!frame || length < kFrameHeaderSize) return MID_ERR;
    MidPutEoj(frame + 7, eoj);
    return MID_OK;
}

// Searches the first property list only, which in a SetGet answer is the set list, and the first
// occurrence of the EPC decides. The ESV is not looked at.
int MidChkSetResult(const std::uint8_t* frame, std::size_t length, std::uint8_t epc) {
    if (!frame || length < kFrameHeaderSize) return -1;
    std::size_t pos = kFrameHeaderSize;
    std::size_t edt = 0;
    if (!FindProperty(frame, length, frame[11], &pos, epc, false, 0, &edt)) return -1;
    // In a set answer PDC 0 means that the value was taken, while a refused one comes back with
    // its EDT. Refused, absent and cut-off properties all give -1.
    return frame[edt - 1] == 0 ? 0 : -1;
}

}  // namespace orvf
