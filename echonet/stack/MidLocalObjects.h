#pragma once
// The stack's own objects on the network (the node profile 0x0EF001 and the
// controller 0x05FF01), their default values, reading and writing their
// properties, and the serving side: answers to requests addressed to them and
// notifications built from their values.

#include <cstddef>
#include <cstdint>

#include "echonet/stack/MidClassHandlers.h"
#include "echonet/stack/MidCommon.h"
#include "echonet/stack/MidPropertyTables.h"

namespace orvf {

// Mode 1: a property is about to be read for a response (value and size
// absent); mode 2: store a written value (host form). Not 0 rejects.
using MidWriteCallback = int (*)(std::uint32_t deoj, std::uint8_t epc, const std::uint8_t* value, std::size_t size,
                                 int mode);

struct LocalObjectEntry {
    std::uint32_t eoj;
    PropertyImage* image;
    MidWriteCallback write_callback;
    std::int16_t valid;
    std::uint8_t announce_count;
    std::uint8_t announce_map[16];
};

// The built-in table: the node profile and the controller, with the host's
// write callback (set by the host layer; absent until then).
LocalObjectEntry* MidLocalObjects(std::size_t* count);
void MidSetDefaultWriteCallback(MidWriteCallback callback);
// Back to fresh images, no marks (for the tests and a host restart).
void MidResetLocalObjects();

int MidSetLocalObject(LocalObjectEntry* table, std::size_t count);
int MidFindLocalObject(std::uint32_t eoj, LocalObjectEntry** entry);
int MidSetAnnounceFlag(LocalObjectEntry* entry, std::uint8_t epc);
int MidGetAnnounceList(LocalObjectEntry* entry, std::uint8_t* epcs, std::uint8_t* count);
int MidSetAnnounceInstanceList();
int MidSetLockHook(void (*hook)());
int MidSetUnlockHook(void (*hook)());

int MidSetPropertyLocal(std::uint32_t eoj, std::uint8_t epc, std::size_t size, const std::uint8_t* value,
                        int no_check = 0);
int MidGetPropertyLocal(std::uint32_t eoj, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value,
                        int no_check = 0);
int MidSetDefNodeProf();
int MidSetDefDevObj(std::uint32_t eoj);

int MidGetInstanceCount(std::uint8_t* out, std::uint8_t* size);
int MidGetInstanceCountChk(std::uint8_t* out, std::uint8_t* size);
int MidGetClassCount(std::uint8_t* out, std::uint8_t* size);
// size: capacity on entry, length on return.
int MidGetInstanceList(std::uint8_t* out, std::size_t* size, std::size_t* start, int* more, std::uint8_t epc);
int MidGetInstanceListChk(std::uint8_t* out, std::size_t* size, std::size_t* start, int* more, std::uint8_t epc);
int MidGetClassList(std::uint8_t* out, std::uint8_t* size);
std::size_t MidCountLocalClasses(std::uint16_t* list, std::size_t* count, std::size_t capacity,
                                 bool include_node_profile);

// response_length: capacity on entry, the response's length on return (0: no
// response is to be sent).
int MidRecvProcessVer(const std::uint8_t* frame, std::size_t size, std::uint8_t* response,
                      std::size_t* response_length, std::uint8_t access_mask, std::uint8_t trace);
int MidParseEdata(const std::uint8_t* frame, std::size_t size, std::uint8_t* response, std::size_t* response_length,
                  std::uint8_t access_mask);
int MidParseEdataWrite(LocalObjectEntry* object, const DeviceClassEntry* entry, std::uint32_t deoj, std::uint8_t epc,
                       std::uint8_t pdc, const std::uint8_t* edt, std::uint8_t access_mask);
int MidParseEdataRead(LocalObjectEntry* object, const DeviceClassEntry* entry, std::uint32_t deoj, std::uint8_t epc,
                      std::uint8_t* edt, std::size_t* size, std::uint8_t access_mask, std::uint8_t request_esv);
// length: capacity on entry, the frame's length on return.
int MidCreateNotification(std::uint32_t eoj, std::uint32_t deoj, std::uint8_t esv, const std::uint8_t* epcs,
                          std::uint8_t count, std::uint16_t tid, std::uint8_t* frame, std::size_t* length);

}  // namespace orvf
