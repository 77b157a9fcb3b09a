/*
 * Holds the table of ECHONET objects this node hosts and answers requests and builds announcements
 * from it. A received frame goes from MidRecvProcessVer to MidParseEdata, which finds the object
 * and its class table, checks the whole length, and then has EdataResponse handle one property at
 * a time through MidParseEdataWrite or MidParseEdataRead. Property values are reached through the
 * class table's get and set in host form and converted at the frame's edge. The table pointer, its
 * count and the two lock hooks are shared state. Install hooks and table before setting defaults,
 * because the default lists are computed from the table installed at that moment.
 */
#include "echonet/stack/MidLocalObjects.h"

#include <cstdio>
#include <cstring>


namespace orvf {

namespace {

// Storage behind the two built-in objects. The table entries hold plain pointers to it, so both
// images live as long as the program.
NodeProfileImage g_node_profile_image{};
ControllerImage g_controller_image{};

// The table in use until MidSetLocalObject installs another. Both entries start valid, without a
// write callback and with nothing flagged for announcement.
LocalObjectEntry g_builtin[] = {
    {kNodeProfileEoj, &g_node_profile_image, nullptr, 1, 0, {}},
    {0x05FF01, &g_controller_image, nullptr, 1, 0, {}},
};

// The table in force and its length belong together: whoever changes one must change the other
// under the same Guard, or a search could run past the end of the shorter table.
LocalObjectEntry* g_table = g_builtin;
std::size_t g_count = sizeof g_builtin / sizeof g_builtin[0];
// Optional hooks around table access. While they are null, Guard does nothing and callers on
// several threads are not serialised.
void (*g_lock)() = nullptr;
void (*g_unlock)() = nullptr;

// Holds the lock for one scope, so that each early return in the functions below releases it. The
// two hooks are read separately, at construction and at destruction, so changing them while a
// Guard is alive would pair a lock with the wrong unlock.
struct Guard {
    Guard() {
        if (g_lock) g_lock();
    }
    ~Guard() {
        if (g_unlock) g_unlock();
    }
};

// Compares the class part alone, so a node profile is recognised whatever its instance number. The
// device counts and lists use this to leave it out.
bool IsNodeProfile(const LocalObjectEntry& e) { return MidEojClass(e.eoj) == kNodeProfileClass; }

// One default value. `size` is the number of bytes handed to the setter; bytes of `value` not
// listed are zero by aggregate initialisation, so {0x83, 17, {0xFE}} is 0xFE followed by sixteen
// zeros. A default longer than 17 bytes needs a wider array.
struct Fixed {
    std::uint8_t epc;
    std::uint8_t size;
    std::uint8_t value[17];
};

// Applied in this order by MidSetDefNodeProf. A row that the class table refuses is logged and
// passed over, so it does not keep the later rows from being set.
const Fixed kNodeProfileDefaults[] = {
    {0x80, 1, {0x30}},
    {0x82, 4, {0x01, 0x0C, 0x01, 0x00}},
    {0x83, 17, {0xFE}},
    {0x88, 1, {0x42}},
    {0x89, 2, {}},
    {0x8A, 3, {}},
    {0x8B, 3, {}},
    {0x8C, 12, {}},
    {0x8D, 12, {}},
    {0x8E, 4, {0x07, 0xD0, 0x01, 0x01}},
};

// Applied by MidSetDefDevObj to each device object it selects, whatever the class. A class without
// one of these properties merely causes a warning for that row.
const Fixed kDeviceDefaults[] = {
    {0x80, 1, {0x30}},      {0x81, 1, {0x00}},  {0x82, 4, {0x00, 0x00, 0x4A, 0x00}},
    {0x83, 17, {}},         {0x84, 2, {}},      {0x85, 4, {}},
    {0x86, 4, {}},          {0x87, 1, {0x00}},  {0x88, 1, {0x42}},
    {0x89, 2, {}},          {0x8A, 3, {}},      {0x8B, 3, {}},
    {0x8C, 12, {}},         {0x8D, 12, {}},     {0x8E, 4, {0x07, 0xD0, 0x01, 0x01}},
    {0x8F, 1, {0x42}},      {0x93, 1, {0x41}},  {0x97, 2, {}},
    {0x98, 4, {0x07, 0xD0, 0x01, 0x01}},        {0x99, 2, {}},
    {0x9A, 5, {0x41}},
};

// The three maps; result 0, or what the default-value functions give.
int StoreMaps(std::uint32_t eoj) {
    // The mask bits are those the request handlers test in the analyze table: 4 with 1 for
    // INF_REQ, 2 for writes, 1 for reads. The maps therefore have to be built with the same bits,
    // or they would advertise something other than what the handlers accept.
    static const struct {
        std::uint8_t epc;
        std::uint32_t mask;
    } kMaps[] = {{0x9D, 4}, {0x9E, 2}, {0x9F, 1}};
    for (int i = 0; i < 3; ++i) {
        std::uint8_t map[17];
        std::uint8_t size = 0;
        if (MidGetPropertyMap(eoj, map, &size, kMaps[i].mask) != MID_OK) {
            MidPrintErr("EPC[0x%02X] GetPropertyMap Error!-%d [size=%d]\n", kMaps[i].epc, i + 1, size);
            return MID_ERR;
        }
        // An empty map is left unset, since MidSetPropertyLocal refuses size 0 and would turn it
        // into a failure.
        if (size == 0) continue;
        const int stored = MidSetPropertyLocal(eoj, kMaps[i].epc, size, map);
        // Overflow and underflow count as success because the setter has already stored the value
        // when it returns them.
        if (stored != MID_OK && stored != MID_OVERFLOW && stored != MID_UNDERFLOW) {
            MidPrintErr("EPC[0x%02X] Set Property Error!-%d [size=%d]\n", kMaps[i].epc, i + 1, size);
            return MID_PARTIAL;
        }
    }
    return MID_OK;
}

// Tells whether MidSetPropertyLocal put a value in place. It returns the range rule's verdict
// after storing, so MID_OVERFLOW and MID_UNDERFLOW mean stored as well; comparing with MID_OK
// alone would report those as failures.
bool Stored(int result) { return result == MID_OK || result == MID_OVERFLOW || result == MID_UNDERFLOW; }

}  // namespace

// Hands out the live table without taking the lock. The pointer and count describe the table at
// this moment and go stale when MidSetLocalObject or MidResetLocalObjects switches it.
LocalObjectEntry* MidLocalObjects(std::size_t* count) {
    if (count) *count = g_count;
    return g_table;
}

// Reaches the built-in entries alone; a table installed through MidSetLocalObject carries its own
// callbacks.
void MidSetDefaultWriteCallback(MidWriteCallback callback) {
    for (LocalObjectEntry& e : g_builtin) e.write_callback = callback;
}

// Goes back to the built-in table with zeroed images, no pending announcements and both entries
// valid. Write callbacks and lock hooks are kept, and the entries of a table installed earlier are
// not touched. It takes no lock, so nothing else may be using the table meanwhile.
void MidResetLocalObjects() {
    std::memset(&g_node_profile_image, 0, sizeof g_node_profile_image);
    std::memset(&g_controller_image, 0, sizeof g_controller_image);
    for (LocalObjectEntry& e : g_builtin) {
        e.announce_count = 0;
        std::memset(e.announce_map, 0, sizeof e.announce_map);
        e.valid = 1;
    }
    g_table = g_builtin;
    g_count = sizeof g_builtin / sizeof g_builtin[0];
}

// Keeps the caller's pointer rather than a copy, so the array must stay alive and in place while
// it is installed. The table needs a valid node profile: without one the result is MID_ERR,
// although the new table is by then already in force.
int MidSetLocalObject(LocalObjectEntry* table, std::size_t count) {
    if (!table || count == 0) return MID_ERR;
    {
        // This scope ends before the announcement is flagged, because that step searches the table
        // through MidFindLocalObject, which takes the lock itself.
        Guard guard;
        g_table = table;
        g_count = count;
    }
    if (MidSetAnnounceInstanceList() != MID_OK) {
        MidPrintErr("[MidSetLocalObject]:InstanceList Announce set Error!");
        return MID_ERR;
    }
    return MID_OK;
}

// Finds the first valid entry with this object code. Instance number 0 works as a wildcard for the
// class: 0x05FF00 finds the built-in 0x05FF01. The lock covers the search alone, so the entry
// pointer is used after it is released and depends on the table staying installed.
int MidFindLocalObject(std::uint32_t eoj, LocalObjectEntry** entry) {
    if (!entry) return MID_ERR;
    Guard guard;
    eoj = MidMaskEoj(eoj);
    for (std::size_t i = 0; i < g_count; ++i) {
        LocalObjectEntry& e = g_table[i];
        // An entry marked invalid stays in the table but cannot be addressed, and the counts and
        // lists leave it out too.
        if (!e.valid) continue;
        if (MidMaskEoj(e.eoj) == eoj || ((eoj & 0xFF) == 0 && MidEojClass(e.eoj) == eoj)) {
            *entry = &e;
            return MID_OK;
        }
    }
    return MID_ERR_NO_OBJECT;
}

// Marks a property for announcement in a 16-byte bitmap: the low digit of the EPC picks the byte,
// the high digit less 8 the bit. For 0xD5 that is byte 5, bit 5, so 0x20 is set. The count rises
// on each call, also for an EPC already marked, and stops at 255 instead of wrapping to 0.
int MidSetAnnounceFlag(LocalObjectEntry* entry, std::uint8_t epc) {
    if (!entry) return MID_ERR;
    if (entry->announce_count < 255) ++entry->announce_count;
    if (epc >= 0x80) entry->announce_map[epc & 0x0F] |= static_cast<std::uint8_t>(1u << ((epc >> 4) & 7));
    return MID_OK;
}

// Lists the marked properties in rising EPC order and leaves the marks in place. `epcs` needs room
// for up to 128 entries, one for each EPC from 0x80 to 0xFF.
int MidGetAnnounceList(LocalObjectEntry* entry, std::uint8_t* epcs, std::uint8_t* count) {
    if (!entry || !epcs || !count) return MID_ERR;
    *count = 0;
    // The count can exceed the number of marked bits when an EPC was flagged twice, so it serves
    // as an upper limit and the bitmap decides. It lets the scan stop early, at once when nothing
    // was flagged.
    for (unsigned epc = 0x80; epc <= 0xFF && *count < entry->announce_count; ++epc) {
        if (entry->announce_map[epc & 0x0F] & (1u << ((epc >> 4) & 7))) epcs[(*count)++] = static_cast<std::uint8_t>(epc);
    }
    return MID_OK;
}

// Flags the node profile's instance list, 0xD5, for announcement. MidSetLocalObject calls it
// because a new table means a new list. It must be called without holding a Guard unless the hook
// allows nesting, as the search locks again.
int MidSetAnnounceInstanceList() {
    LocalObjectEntry* node = nullptr;
    if (MidFindLocalObject(kNodeProfileEoj, &node) != MID_OK) {
        MidPrintErr("[MidSetAnnounceInstanceList]:local object not find [eoj=0x%06lX]\n",
                    static_cast<unsigned long>(kNodeProfileEoj));
        return MID_ERR_NO_OBJECT;
    }
    return MidSetAnnounceFlag(node, 0xD5);
}

// Stored without locking, so set both hooks before other threads use the table. Passing null turns
// the hook off.
int MidSetLockHook(void (*hook)()) {
    g_lock = hook;
    return MID_OK;
}

int MidSetUnlockHook(void (*hook)()) {
    g_unlock = hook;
    return MID_OK;
}

namespace {

// The addressed local object and its class's table, which every handling
// of a local object looks up first. The messages open with "[caller]" and
// the note, and name the object code by `label`.
int FindObjectAndTable(const char* caller, const char* note, const char* label, std::uint32_t eoj,
                       LocalObjectEntry** object, const DeviceClassEntry** entry) {
    // The search may resolve a class-wide code to a concrete object, so the class table is then
    // looked up by the code of the object found and not by the one asked for.
    if (MidFindLocalObject(eoj, object) != MID_OK) {
        MidPrintErr("[%s]%s:local object not find [%s=0x%lX]\n", caller, note, label, static_cast<unsigned long>(eoj));
        return MID_ERR_NO_OBJECT;
    }
    if (MidFindDeviceTable((*object)->eoj, entry) != MID_OK) {
        MidPrintErr("[%s]%s:device table not find [v%s=0x%lX]\n", caller, note, label,
                    static_cast<unsigned long>(eoj));
        return MID_ERR_NO_OBJECT;
    }
    return MID_OK;
}

// The same and the property's analyze row, for a local set or get.
int FindLocalProperty(const char* caller, std::uint32_t eoj, std::uint8_t epc, int no_check,
                      LocalObjectEntry** object, const DeviceClassEntry** entry, const AnlzRow** row) {
    // Room for the longest int: "-2147483648" is 11 characters, plus the terminating zero.
    char note[12];
    std::snprintf(note, sizeof note, "%d", no_check);
    const int located = FindObjectAndTable(caller, note, "eoj", eoj, object, entry);
    if (located != MID_OK) return located;
    // Access mask 0 here: a local call is not checked against the read, write or announce bits
    // that the handlers of received frames pass.
    const int found = MidChkAnlzTbl((*object)->eoj, epc, 0, (*entry)->anlz_tbl, row);
    if (found != MID_OK) {
        MidPrintErr("[%s]%s:anlz_tbl check error! [veoj=0x%lX][epc=%02x][ret=%ld]\n", caller, note,
                    static_cast<unsigned long>(eoj), epc, static_cast<long>(found));
    }
    return found;
}

}  // namespace

// Checks that the property exists and the size fits, applies the class's range rule, then stores
// through the class table. The result is the rule's verdict, so MID_OVERFLOW or MID_UNDERFLOW
// comes back although a value was stored. `no_check` skips the range rule but not the lookup or
// the size limit.
int MidSetPropertyLocal(std::uint32_t eoj, std::uint8_t epc, std::size_t size, const std::uint8_t* value,
                        int no_check) {
    if (!value) return MID_ERR;
    if (size == 0) return MID_ERR_SIZE;
    LocalObjectEntry* object = nullptr;
    const DeviceClassEntry* entry = nullptr;
    const AnlzRow* row = nullptr;
    const int found = FindLocalProperty("MidSetPropertyLocal", eoj, epc, no_check, &object, &entry, &row);
    if (found != MID_OK) return found;
    // This must come before the copy below, since it is what bounds the number of bytes written
    // into `work`.
    if (size > row->max_pdc) {
        MidPrintErr("[MidSetPropertyLocal]%d:size overflow! [veoj=0x%lX][epc=%02x][max_size=%d][size=%d]\n", no_check,
                    static_cast<unsigned long>(eoj), epc, row->max_pdc, static_cast<int>(size));
        return MID_ERR_SIZE;
    }
    // The rule judges (and may clamp) a copy: it reads the whole width of its
    // type, whatever the size given.
    std::uint8_t work[kMaxEdt] = {};
    std::memcpy(work, value, size);
    int checked = MID_OK;
    if (!no_check) {
        // The rule works on `work`, and `work` is what gets stored, so a clamped value reaches the
        // image while the caller's buffer keeps the original.
        checked = entry->check(epc, work);
        if (checked != MID_OK && checked != MID_OVERFLOW && checked != MID_UNDERFLOW) {
            MidPrintErr("[MidSetPropertyLocal]%d:Range check error! [veoj=0x%lX][epc=%02x]\n", no_check,
                        static_cast<unsigned long>(eoj), epc);
            return MID_ERR;
        }
    }
    if (entry->set(object, epc, static_cast<std::uint8_t>(size), work) != MID_OK) {
        MidPrintErr("[MidSetPropertyLocal]%d:DevSetProperty error! [veoj=0x%lX][epc=%02x]\n", no_check,
                    static_cast<unsigned long>(eoj), epc);
        return MID_ERR;
    }
    return checked;
}

// Reads a property from the object's image into `value`, which must be large enough for whatever
// the class table returns, as no capacity is passed. With `no_check` set, the stored value is
// returned without judging it.
int MidGetPropertyLocal(std::uint32_t eoj, std::uint8_t epc, std::uint8_t* size, std::uint8_t* value, int no_check) {
    if (!size || !value) return MID_ERR;
    LocalObjectEntry* object = nullptr;
    const DeviceClassEntry* entry = nullptr;
    const AnlzRow* row = nullptr;
    const int found = FindLocalProperty("MidGetPropertyLocal", eoj, epc, no_check, &object, &entry, &row);
    if (found != MID_OK) return found;
    const int got = entry->get(object, epc, size, value);
    if (got != MID_OK) {
        MidPrintErr("[MidGetPropertyLocal]%d:get property error [veoj=0x%lX][epc=%02x]\n", no_check,
                    static_cast<unsigned long>(eoj), epc);
        return got;
    }
    if (no_check) return MID_OK;
    // The rule may change what it is given, so it gets a zero-padded copy. `value` and `size` are
    // already filled when the verdict is bad: unlike a set, an out-of-range value is logged here
    // and still left with the caller.
    std::uint8_t work[kMaxEdt] = {};
    std::memcpy(work, value, *size);
    const int checked = entry->check(epc, work);
    if (checked != MID_OK) {
        MidPrintErr("[MidGetPropertyLocal]%d:range check error! [veoj=0x%lX][epc=%02x][ret=%ld]\n", no_check,
                    static_cast<unsigned long>(eoj), epc, static_cast<long>(checked));
    }
    return checked;
}

// Fills the node profile in a fixed sequence: constants, property maps, 0xBF, then the counts and
// lists 0xD3 to 0xD7 derived from the current table. A constant that fails is a warning, while a
// map or list that fails ends the work with an error. Call it again after the table changes, as
// the stored lists do not follow it.
int MidSetDefNodeProf() {
    LocalObjectEntry* node = nullptr;
    {
        // The lock is held for the search alone; the setters that follow lock again inside
        // MidFindLocalObject.
        Guard guard;
        for (std::size_t i = 0; i < g_count; ++i) {
            if (MidEojClass(g_table[i].eoj) == kNodeProfileClass) {
                node = &g_table[i];
                break;
            }
        }
    }
    if (!node) {
        MidPrintErr("Node profile not found");
        return MID_ERR_NO_NODE_PROFILE;
    }
    const std::uint32_t eoj = node->eoj;
    for (const Fixed& f : kNodeProfileDefaults) {
        if (!Stored(MidSetPropertyLocal(eoj, f.epc, f.size, f.value))) {
            MidPrintErr("EPC[0x%02X] Warning: Set Property Error! [size=%d]\n", f.epc, f.size);
        }
    }
    const int maps = StoreMaps(eoj);
    if (maps != MID_OK) return maps;
    const std::uint8_t unit[2] = {0, 0};
    if (!Stored(MidSetPropertyLocal(eoj, 0xBF, 2, unit))) {
        MidPrintErr("EPC[0x%02X] Warning: Set Property Error! [size=%d]\n", 0xBF, 2);
    }
    std::uint8_t list[kMaxEdt];
    std::uint8_t size = 0;
    std::size_t list_size = 0;
    // Steps 0 to 4 give EPC 0xD3 to 0xD7. Each builder reports its length in its own way, so the
    // length is gathered in `list_size`, and one store at the bottom serves all five.
    for (int step = 0; step < 5; ++step) {
        const std::uint8_t epc = static_cast<std::uint8_t>(0xD3 + step);
        int built = MID_OK;
        switch (epc) {
            case 0xD3: built = MidGetInstanceCount(list, &size); list_size = size; break;
            case 0xD4: built = MidGetClassCount(list, &size); list_size = size; break;
            case 0xD5:
            case 0xD6: {
                std::size_t start = 0;
                // In and out: the capacity goes in and the bytes used come back. 255 bytes hold 84
                // instances, and with `more` null and no second call, what is stored is the first
                // page.
                list_size = 255;
                built = MidGetInstanceList(list, &list_size, &start, nullptr, epc);
                break;
            }
            default: built = MidGetClassList(list, &size); list_size = size; break;
        }
        if (built != MID_OK) return MID_ERR;
        // With no device in the table the instance lists are empty. Skipping them avoids the
        // setter's error for size 0.
        if (list_size == 0) continue;
        if (!Stored(MidSetPropertyLocal(eoj, epc, list_size, list))) {
            MidPrintErr("EPC[0x%02X] Set Property Error!-%d [size=%d]\n", epc, 4 + step, static_cast<int>(list_size));
            return MID_PARTIAL;
        }
    }
    return MID_OK;
}

// Sets the defaults of the device object given, or of each valid device when `eoj` is 0. The code
// must match in full: instance 0 is no wildcard here. No match still gives MID_OK. A failing map
// ends the loop, and later objects keep what they had.
int MidSetDefDevObj(std::uint32_t eoj) {
    // Held across MidSetPropertyLocal, which locks again through MidFindLocalObject, so the lock
    // hook has to let one thread take it more than once.
    Guard guard;
    for (std::size_t i = 0; i < g_count; ++i) {
        const LocalObjectEntry& e = g_table[i];
        if (!e.valid || IsNodeProfile(e) || (eoj != 0 && MidMaskEoj(e.eoj) != MidMaskEoj(eoj))) continue;
        for (const Fixed& f : kDeviceDefaults) {
            if (!Stored(MidSetPropertyLocal(e.eoj, f.epc, f.size, f.value))) {
                MidPrintErr("EPC[0x%02X] Warning: Set Property Error! [size=%d]\n", f.epc, f.size);
            }
        }
        const int maps = StoreMaps(e.eoj);
        if (maps != MID_OK) return maps;
    }
    return MID_OK;
}

// Counts the valid objects other than the node profile, which is 1 for the built-in table. The
// count is a 3-byte field, so the writer for 3-byte object codes serves for it too.
int MidGetInstanceCount(std::uint8_t* out, std::uint8_t* size) {
    if (!out || !size) return MID_ERR;
    Guard guard;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < g_count; ++i) {
        if (g_table[i].valid && !IsNodeProfile(g_table[i])) ++n;
    }
    MidPutEoj(out, n);
    *size = 3;
    return MID_OK;
}

int MidGetInstanceCountChk(std::uint8_t* out, std::uint8_t* size) { return MidGetInstanceCount(out, size); }

// Counts distinct classes and can also list them in the order first met. `count` is in and out, so
// it must start at the number already in `list`. The result covers classes beyond `capacity`: with
// ten classes and room for eight, it returns 10 and leaves 8 in the count.
std::size_t MidCountLocalClasses(std::uint16_t* list, std::size_t* count, std::size_t capacity,
                                 bool include_node_profile) {
    Guard guard;
    std::uint32_t seen[256];
    std::size_t n = 0;
    for (std::size_t i = 0; i < g_count; ++i) {
        const LocalObjectEntry& e = g_table[i];
        if (!e.valid || (!include_node_profile && IsNodeProfile(e))) continue;
        const std::uint32_t class_code = MidEojClass(e.eoj);
        bool known = false;
        // A linear search is enough for up to 256 classes, which is also the room in `seen`; any
        // further class is left uncounted rather than written past its end.
        for (std::size_t j = 0; j < n; ++j) known = known || seen[j] == class_code;
        if (known || n == 256) continue;
        seen[n] = class_code;
        // The instance byte is dropped to get the 2-byte class code: 0x05FF00 becomes 0x05FF.
        if (list && count && *count < capacity) list[(*count)++] = static_cast<std::uint16_t>(class_code >> 8);
        ++n;
    }
    return n;
}

int MidGetClassCount(std::uint8_t* out, std::uint8_t* size) {
    if (!out || !size) return MID_ERR;
    // The node profile's class is included here but not in MidGetClassList, so the built-in table
    // gives a count of 2 and a list of one.
    const std::size_t n = MidCountLocalClasses(nullptr, nullptr, 0, true);
    out[0] = static_cast<std::uint8_t>(n >> 8);
    out[1] = static_cast<std::uint8_t>(n);
    *size = 2;
    return MID_OK;
}

// Writes the number of classes and then 2 bytes for each, high byte first. The built-in table
// gives 01 05 FF, size 3. At most eight classes are listed, so `out` needs 17 bytes.
int MidGetClassList(std::uint8_t* out, std::uint8_t* size) {
    if (!out || !size) return MID_ERR;
    std::uint16_t classes[8];
    std::size_t listed = 0;
    MidCountLocalClasses(classes, &listed, 8, false);
    out[0] = static_cast<std::uint8_t>(listed);
    for (std::size_t i = 0; i < listed; ++i) {
        out[1 + 2 * i] = static_cast<std::uint8_t>(classes[i] >> 8);
        out[2 + 2 * i] = static_cast<std::uint8_t>(classes[i]);
    }
    *size = static_cast<std::uint8_t>(2 * listed + 1);
    return MID_OK;
}

// Writes one page of device codes: a count byte, then 3 bytes for each object. `size` brings the
// capacity and returns the bytes used, 0 when there was nothing to list. `start` is an index into
// the table, not a number of devices, and returns where the next page begins; `more` tells whether
// a device remains there.
int MidGetInstanceList(std::uint8_t* out, std::size_t* size, std::size_t* start, int* more, std::uint8_t epc) {
    if (!out || !size) return MID_ERR;
    const std::size_t capacity = *size;
    if (capacity <= 3) return MID_ERR;
    // One byte goes to the count. A capacity of 255 gives room for 84 codes, which take 253 bytes.
    const std::size_t room = (capacity - 1) / 3;
    *size = 0;
    if (more) *more = 0;
    Guard guard;
    std::size_t total = 0;
    for (std::size_t i = 0; i < g_count; ++i) {
        if (g_table[i].valid && !IsNodeProfile(g_table[i])) ++total;
    }
    std::size_t index = start ? *start : 0;
    std::size_t appended = 0;
    for (; index < g_count && appended < room; ++index) {
        const LocalObjectEntry& e = g_table[index];
        if (!e.valid || IsNodeProfile(e)) continue;
        MidPutEoj(out + 1 + 3 * appended, e.eoj);
        ++appended;
    }
    if (start) *start = index;
    if (more) {
        for (std::size_t i = index; i < g_count; ++i) {
            if (g_table[i].valid && !IsNodeProfile(g_table[i])) *more = 1;
        }
    }
    // For 0xD5 the first byte counts this page, for other EPCs all devices, capped at 255. With
    // 100 devices and 255 bytes, 0xD5 gives pages starting with 84 and 16, while the first page
    // for 0xD6 starts with 100 though it lists 84.
    out[0] = static_cast<std::uint8_t>(epc == 0xD5 ? (appended < 84 ? appended : 84) : (total < 255 ? total : 255));
    *size = appended ? 3 * appended + 1 : 0;
    return MID_OK;
}

int MidGetInstanceListChk(std::uint8_t* out, std::size_t* size, std::size_t* start, int* more, std::uint8_t epc) {
    if (epc != 0xD5 && epc != 0xD6) return MID_ERR;
    return MidGetInstanceList(out, size, start, more, epc);
}

// Takes one property of a write request: checks access and size, converts the value to host form
// and passes it to the object's callback. The image is not changed here. Without a callback the
// result is MID_OK; any nonzero callback result is passed on, and WritePart then refuses the
// property.
int MidParseEdataWrite(LocalObjectEntry* object, const DeviceClassEntry* entry, std::uint32_t deoj, std::uint8_t epc,
                       std::uint8_t pdc, const std::uint8_t* edt, std::uint8_t access_mask) {
    if (!object || !entry || !edt) return MID_ERR;
    MidPrintIf(MID_DBG_TRACE, "MidParseEdataWrite(%p,%p,0x%lx,0x%x,0x%x,%p,%d)...\n", static_cast<void*>(object),
               static_cast<const void*>(entry), static_cast<unsigned long>(deoj), epc, pdc,
               static_cast<const void*>(edt), access_mask);
    const AnlzRow* row = nullptr;
    const int found = MidChkAnlzTbl(object->eoj, epc, access_mask & 2, entry->anlz_tbl, &row);
    if (found != MID_OK) {
        MidPrintErr("[MidParseEdataWrite]:anlz_tbl check error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(found));
        return found;
    }
    // For these types max_pdc is an upper limit; for the rest the size must match it exactly. A
    // 1-byte value for a fixed 2-byte property is thus refused before conversion.
    const bool variable = row->type == 0x81 || row->type == 0x91 || row->type == 0xF6 ||
                          (row->type >= 0xF8 && row->type <= 0xFB);
    if (variable && pdc > row->max_pdc) {
        MidPrintErr("[MidParseEdataWrite]:size overflow! [veoj=%08lx][epc=%02x][max_size=%d][size=%d]\n",
                    static_cast<unsigned long>(deoj), epc, row->max_pdc, pdc);
        return MID_ERR_SIZE;
    }
    if (!variable && pdc != row->max_pdc) {
        MidPrintErr("[MidParseEdataWrite]:size no match! [veoj=%08lx][epc=%02x][max_size=%d][size=%d]\n",
                    static_cast<unsigned long>(deoj), epc, row->max_pdc, pdc);
        return MID_ERR_SIZE;
    }
    std::uint8_t host[kMaxEdt] = {};
    int converted;
    // These types are copied byte for byte. An empty value leaves `converted` at 0 and is refused
    // below with MID_ERR_CONV.
    if (row->type == 0x81 || row->type == 0x91) {
        std::memcpy(host, edt, pdc);
        converted = pdc;
    } else {
        converted = MidEndianConv(row->type, row->count, 2, edt, pdc, host, sizeof host);
    }
    if (converted <= 0) {
        MidPrintErr("[MidParseEdataWrite]:endian convert error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(converted));
        return MID_ERR_CONV;
    }
    if (!object->write_callback) return MID_OK;
    // The callback gets the object code as addressed, which may carry instance 0, and the size
    // received. The last argument is 2 for a write and 1 for a read.
    const int result = object->write_callback(deoj, epc, host, pdc, 2);
    if (result != 0) {
        MidPrintErr("[MidParseEdataWrite]:callback error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(result));
    }
    return result;
}

// Fetches one property for an answer. `size` brings the room at `edt` and returns the bytes placed
// there; it is cleared at once, so an error leaves it at 0. An empty property is a success with
// size 0.
int MidParseEdataRead(LocalObjectEntry* object, const DeviceClassEntry* entry, std::uint32_t deoj, std::uint8_t epc,
                      std::uint8_t* edt, std::size_t* size, std::uint8_t access_mask, std::uint8_t request_esv) {
    if (!object || !entry || !edt || !size) return MID_ERR;
    MidPrintIf(MID_DBG_TRACE, "MidParseEdataRead(%p,%p,0x%lx,0x%x,%p,%p,%d,0x%x)...\n", static_cast<void*>(object),
               static_cast<const void*>(entry), static_cast<unsigned long>(deoj), epc, static_cast<void*>(edt),
               static_cast<void*>(size), access_mask, request_esv);
    const std::size_t limit = *size;
    *size = 0;
    // An INF_REQ is looked up with the announce bit 4 as well as the read bit 1, other reads with
    // the read bit alone.
    const std::uint32_t mask = request_esv == ESV_INF_REQ ? (access_mask & 5u) : (access_mask & 1u);
    const AnlzRow* row = nullptr;
    const int found = MidChkAnlzTbl(object->eoj, epc, mask, entry->anlz_tbl, &row);
    if (found != MID_OK) {
        MidPrintErr("[MidParseEdataRead]:anlz_tbl check error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(found));
        return found;
    }
    // Called before the image is read, with a null value and size 0, so a callback that refreshes
    // the image does so in time for this answer. A nonzero result makes the read fail.
    if (object->write_callback) {
        const int result = object->write_callback(deoj, epc, nullptr, 0, 1);
        if (result != 0) {
            MidPrintErr("[MidParseEdataRead]:callback error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                        static_cast<unsigned long>(deoj), epc, static_cast<long>(result));
            return result;
        }
    }
    std::uint8_t host[kMaxEdt] = {};
    std::uint8_t got = 0;
    // The range rule is switched off, so a stored value is sent as it is even if it is out of
    // range.
    const int read = MidGetPropertyLocal(object->eoj, epc, &got, host, 1);
    if (read != MID_OK) {
        MidPrintErr("[MidParseEdataRead]:GetProperty error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(read));
        return read;
    }
    // Must precede the plain copy below, which has no limit of its own.
    if (got > limit) {
        MidPrintErr("[MidParseEdataRead]:GetProperty size over! [veoj=%08lx][epc=%02x][maxsize=%d][size=%d]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<int>(limit), got);
        return MID_ERR_SIZE;
    }
    int converted;
    if (got == 0) {
        converted = 0;
    } else if (row->type == 0x81 || row->type == 0x91 || row->type == 0x11 || row->type == 0x01) {
        std::memcpy(edt, host, got);
        converted = got;
    } else {
        converted = MidEndianConv(row->type, row->count, 1, host, got, edt, limit);
    }
    // A result of 0 is an error only when there was something to convert; an empty property
    // passes.
    if (converted <= 0 && got != 0) {
        MidPrintErr("[MidParseEdataRead]:endian conv error! [veoj=%08lx][epc=%02x][ret=%ld]\n",
                    static_cast<unsigned long>(deoj), epc, static_cast<long>(converted));
        return MID_ERR_CONV;
    }
    *size = static_cast<std::size_t>(converted);
    return MID_OK;
}

namespace {

// The 0xD5 instance list of a node profile in pages, each one property.
// Result: false when a page did not fit.
bool AppendInstancePages(std::uint8_t* out, std::size_t capacity, std::size_t* pos, std::size_t* opc,
                         bool notification) {
    // `start` and `more` carry the state from page to page. Pages already appended stay in the
    // frame and in the count when a later one does not fit.
    std::size_t start = 0;
    int more = 1;
    while (more) {
        std::uint8_t page[kMaxEdt];
        // Two bytes are kept for EPC and PDC. With capacity 100 and position 12, 86 bytes remain,
        // enough for 28 devices in 85 bytes; the position moves to 99, and a further page finds
        // room 0 and fails.
        std::size_t room = capacity > *pos + 2 ? capacity - *pos - 2 : 0;
        std::size_t page_size = room < 255 ? room : 255;
        // A page needs at least 4 bytes, the count and one code.
        if (page_size <= 3 || MidGetInstanceListChk(page, &page_size, &start, &more, 0xD5) != MID_OK) {
            if (notification) {
                MidPrintErr("[MidCreateNotification]:send buf size over [max_size=%d]<[size=%d] pos[%d]\n",
                            static_cast<int>(capacity), static_cast<int>(*pos + 2 + 4), static_cast<int>(*pos));
            } else {
                MidPrintErr("size_over: [max_wlen=%d] < wlen[%d] + 1 + wpdc[%d]\n", static_cast<int>(capacity),
                            static_cast<int>(*pos), 4);
            }
            return false;
        }
        // No device at all: nothing is appended, and this still counts as success.
        if (page_size == 0) break;
        out[*pos] = 0xD5;
        out[*pos + 1] = static_cast<std::uint8_t>(page_size);
        std::memcpy(out + *pos + 2, page, page_size);
        *pos += 2 + page_size;
        ++*opc;
    }
    return true;
}

// Which parts a request of that ESV has (a SetGet has both); MID_ERR_ESV
// for an ESV that the local objects do not take.
int RequestParts(std::uint8_t esv, bool* reads, bool* writes) {
    *reads = false;
    *writes = false;
    switch (esv) {
        case ESV_SETI: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_SetI"); *writes = true; break;
        case ESV_SETC: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_SetC"); *writes = true; break;
        case ESV_GET: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_Get"); *reads = true; break;
        case ESV_INF_REQ: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_INF_REQ"); *reads = true; break;
        case ESV_SETGET: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_SetGet"); *reads = *writes = true; break;
        // An INFC sets neither flag. MidParseEdata then sends it through WritePart, which
        // acknowledges each property without handing on its value.
        case ESV_INFC: MidPrintIf(MID_DBG_ESV, "MidParseEdata: ESV_INFC"); break;
        default: MidPrintIf(MID_DBG_ESV, "MidParseEdata: Unknown ESV"); return MID_ERR_ESV;
    }
    return MID_OK;
}

// Steps over `count` properties from `pos`; false when one runs past `size`.
bool StepOver(const std::uint8_t* frame, std::size_t size, std::size_t count, std::size_t* pos) {
    for (std::size_t i = 0; i < count; ++i) {
        // The first test makes sure the PDC byte itself is inside the frame before the second one
        // reads it.
        if (*pos + 2 > size || *pos + 2 + frame[*pos + 1] > size) return false;
        *pos += 2 + frame[*pos + 1];
    }
    return true;
}

// The request lies whole inside the received bytes, and ends where its
// properties (and a SetGet's second list) end, before any of it is read.
// A SetGet's get list: where it begins and its count.
int CheckRequestLength(const std::uint8_t* frame, std::size_t size, std::uint8_t esv, std::size_t* get_at,
                       std::size_t* opc_get) {
    const std::size_t opc = frame[11];
    if (opc == 0) {
        MidPrintErr("[MidParseEdata]: opc error esv(%02X) opc(%d)\n", esv, static_cast<int>(opc));
        return MID_ERR_SIZE;
    }
    std::size_t pos = kFrameHeaderSize;
    if (!StepOver(frame, size, opc, &pos)) {
        MidPrintErr("[MidParseEdata]: size too short esv(%02X) size(%d) opc(%d)\n", esv, static_cast<int>(size),
                    static_cast<int>(opc));
        return MID_ERR_SIZE;
    }
    *get_at = 0;
    *opc_get = 0;
    // A SetGet carries a second count right after the set properties. It must be inside the frame
    // and not 0.
    if (esv == ESV_SETGET) {
        if (pos + 1 > size || frame[pos] == 0) {
            MidPrintErr("[MidParseEdata]: opc error esv(%02X) opc2(%d)\n", esv, pos < size ? frame[pos] : 0);
            return MID_ERR_SIZE;
        }
        *opc_get = frame[pos++];
        *get_at = pos;
        if (!StepOver(frame, size, *opc_get, &pos)) {
            MidPrintErr("[MidParseEdata]: size too short esv(%02X) size(%d) opc2(%d)\n", esv, static_cast<int>(size),
                        static_cast<int>(*opc_get));
            return MID_ERR_SIZE;
        }
    }
    // Trailing bytes are refused as well. One property with a PDC of 2 must end at 12 + 2 + 2, so
    // the size has to be 16.
    if (pos != size) {
        MidPrintErr("[MidParseEdata]: size errorr esv(%02X) size(%d) calc size(%d)\n", esv, static_cast<int>(size),
                    static_cast<int>(pos));
        return MID_ERR_SIZE;
    }
    return MID_OK;
}

// The ESV of the answer: the request's response, or its "not possible"
// form when a property could not be served.
std::uint8_t ResponseEsv(std::uint8_t esv, bool not_possible) {
    switch (esv) {
        // There is no positive answer to a SetI. This value is sent only if Respond() is true,
        // which takes a refused property.
        case ESV_SETI: return ESV_SETI_SNA;
        case ESV_SETC: return not_possible ? ESV_SETC_SNA : ESV_SET_RES;
        case ESV_GET: return not_possible ? ESV_GET_SNA : ESV_GET_RES;
        case ESV_INF_REQ: return not_possible ? ESV_INF_SNA : ESV_INF;
        case ESV_SETGET: return not_possible ? ESV_SETGET_SNA : ESV_SETGET_RES;
        default: return ESV_INFC_RES;
    }
}

// The answer of one local object to a checked request, built property by
// property after the header's place. A property that no longer fits ends
// its part (the answer says "not possible"); the request is read on past it.
class EdataResponse {
public:
    // Expects a request that passed CheckRequestLength, because the parts step through it without
    // bounds checks, and a response buffer of at least the header size. The two buffers must not
    // overlap: the request is still read while the answer is written, up to Finish.
    EdataResponse(const std::uint8_t* frame, std::uint8_t* response, std::size_t capacity, LocalObjectEntry* object,
                  const DeviceClassEntry* entry, bool writes, std::uint8_t access_mask)
        : frame_(frame),
          response_(response),
          capacity_(capacity),
          object_(object),
          entry_(entry),
          deoj_(MidGetEoj(frame + 7)),
          esv_(frame[10]),
          writes_(writes),
          access_mask_(access_mask),
          respond_(esv_ != ESV_SETI) {}

    // Writes `count` properties of the request from the current place (an
    // INFC's are acknowledged only); the number answered.
    std::size_t WritePart(std::size_t count) {
        std::size_t written = 0;
        bool stopped = false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t epc = frame_[in_];
            const std::uint8_t pdc = frame_[in_ + 1];
            const std::uint8_t* edt = frame_ + in_ + 2;
            // Moves on before any early exit, so the next turn starts at the next property even
            // when this one is not answered.
            in_ += 2 + pdc;
            if (stopped) continue;
            // Reserves room for the value too, since a refusal sends it back. Testing before the
            // write means that a property which could not be answered is not carried out either.
            if (!Fits(2 + pdc)) {
                stopped = true;
                continue;
            }
            if (!writes_ || MidParseEdataWrite(object_, entry_, deoj_, epc, pdc, edt, access_mask_) == MID_OK) {
                Put(epc, 0, nullptr);
            } else {
                // The refused value goes back as it came.
                Put(epc, pdc, edt);
                not_possible_ = true;
                if (esv_ == ESV_SETI) respond_ = true;
            }
            ++written;
        }
        return written;
    }

    // Reads `count` properties of the request from the current place; the
    // number answered (the pages of a node's instance list each count).
    std::size_t ReadPart(std::size_t count) {
        std::size_t written = 0;
        bool stopped = false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t epc = frame_[in_];
            const std::uint8_t pdc = frame_[in_ + 1];
            in_ += 2 + pdc;
            if (stopped) continue;
            // Also guarantees at least 2 free bytes, so the subtraction for `edt_size` below
            // cannot wrap around.
            if (!Fits(2 + pdc)) {
                stopped = true;
                continue;
            }
            // An instance list may need several properties of at most 255 bytes each. That is why
            // this case passes `written` on to be raised for each page, and skips the increment at
            // the end of the loop.
            if (esv_ == ESV_INF_REQ && epc == 0xD5 && MidEojClass(object_->eoj) == kNodeProfileClass && pdc == 0) {
                if (!AppendInstancePages(response_, capacity_, &out_, &written, false)) stopped = true;
                continue;
            }
            std::size_t edt_size = capacity_ - out_ - 2;
            // The PDC is a single byte, so a longer value could not be described.
            if (edt_size > 255) edt_size = 255;
            // The value is written straight to its final place, 2 bytes ahead, and EPC and PDC are
            // filled in once its length is known. A read request that carries data is refused, and
            // on failure Put writes an empty property over that place.
            if (pdc != 0 || MidParseEdataRead(object_, entry_, deoj_, epc, response_ + out_ + 2, &edt_size,
                                              access_mask_, esv_) != MID_OK) {
                Put(epc, 0, nullptr);
                not_possible_ = true;
            } else {
                response_[out_] = epc;
                response_[out_ + 1] = static_cast<std::uint8_t>(edt_size);
                out_ += 2 + edt_size;
            }
            ++written;
        }
        return written;
    }

    // Keeps the byte of a SetGet's second count; false when it does not fit.
    bool ReserveCount(std::size_t* at) {
        if (out_ + 1 > capacity_) return false;
        *at = out_++;
        return true;
    }
    // Goes on reading the request at that place.
    void ReadFrom(std::size_t in) { in_ = in; }

    // Whether the request is answered: a SetI only when a value was refused.
    bool Respond() const { return respond_; }

    // The header of the answer: the request's TID, this object to the
    // requester; its length.
    std::size_t Finish() {
        // Runs after the parts, because the ESV depends on whether any of them set not_possible_.
        // The first 4 bytes are EHD and TID. The sender is the object that was found, so a request
        // to 0x05FF00 is answered as 0x05FF01. Byte 11 is left to MidParseEdata.
        std::memcpy(response_, frame_, 4);
        MidPutEoj(response_ + 4, object_->eoj);
        std::memcpy(response_ + 7, frame_ + 4, 3);
        response_[10] = ResponseEsv(esv_, not_possible_);
        return out_;
    }

private:
    // More than a test: a failure also marks the whole answer "not possible".
    bool Fits(std::size_t bytes) {
        if (out_ + bytes <= capacity_) return true;
        not_possible_ = true;
        return false;
    }
    // Does not check the room; callers must have had a successful Fits for at least these bytes.
    void Put(std::uint8_t epc, std::uint8_t pdc, const std::uint8_t* edt) {
        response_[out_++] = epc;
        response_[out_++] = pdc;
        if (pdc) std::memcpy(response_ + out_, edt, pdc);
        out_ += pdc;
    }

    const std::uint8_t* const frame_;
    std::uint8_t* const response_;
    const std::size_t capacity_;
    LocalObjectEntry* const object_;
    const DeviceClassEntry* const entry_;
    const std::uint32_t deoj_;
    const std::uint8_t esv_;
    const bool writes_;
    const std::uint8_t access_mask_;
    // Both places start after the 12 header bytes. `in_` runs through the request and `out_`
    // through the answer, and they drift apart as the values differ in size.
    std::size_t in_ = kFrameHeaderSize;
    std::size_t out_ = kFrameHeaderSize;
    bool not_possible_ = false;
    // Declared after esv_ because the constructor derives it from esv_, and members are
    // initialised in the order of declaration.
    bool respond_;
};

}  // namespace

int MidParseEdata(const std::uint8_t* frame, std::size_t size, std::uint8_t* response, std::size_t* response_length,
                  std::uint8_t access_mask) {
    // No response unless one is built, whatever ends the work.
    const std::size_t capacity = *response_length;
    *response_length = 0;
    // The header has to be complete, since the object code at 7 to 9, the ESV at 10 and the count
    // at 11 are read below.
    if (size < kFrameHeaderSize) return MID_ERR_SIZE;
    if (frame[0] != 0x10 || frame[1] != 0x81) return MID_ERR_ESV;
    MidPrintIf(MID_DBG_TRACE, "MidParseEdata(%p,%d,%p,%d)...\n", static_cast<const void*>(frame),
               static_cast<int>(size), static_cast<void*>(response), static_cast<int>(capacity));
    LocalObjectEntry* object = nullptr;
    const DeviceClassEntry* entry = nullptr;
    const int located = FindObjectAndTable("MidParseEdata", "", "deoj", MidGetEoj(frame + 7), &object, &entry);
    if (located != MID_OK) return located;
    const std::uint8_t esv = frame[10];
    bool reads = false;
    bool writes = false;
    const int parts = RequestParts(esv, &reads, &writes);
    if (parts != MID_OK) return parts;
    std::size_t get_at = 0;
    std::size_t opc_get = 0;
    // Comes before the first property is handled, so a malformed request changes nothing and calls
    // no callback.
    const int whole = CheckRequestLength(frame, size, esv, &get_at, &opc_get);
    if (whole != MID_OK) return whole;
    if (capacity < kFrameHeaderSize) return MID_ERR_SIZE;

    EdataResponse answer(frame, response, capacity, object, entry, writes, access_mask);
    const std::size_t opc = frame[11];
    if (esv == ESV_SETGET) {
        // The set part runs first, so the get part reads the state after those writes. If the
        // second count then finds no room, the result is an error with no answer, but the writes
        // have been handed on.
        response[11] = static_cast<std::uint8_t>(answer.WritePart(opc));
        std::size_t count_at = 0;
        if (!answer.ReserveCount(&count_at)) return MID_ERR_SIZE;
        answer.ReadFrom(get_at);
        response[count_at] = static_cast<std::uint8_t>(answer.ReadPart(opc_get));
    } else {
        response[11] = static_cast<std::uint8_t>(reads ? answer.ReadPart(opc) : answer.WritePart(opc));
    }
    // MID_OK with a length of 0 means there is nothing to send, so callers have to look at the
    // length as well as the result.
    if (!answer.Respond()) return MID_OK;
    *response_length = answer.Finish();
    MidDumpHex("Send ", response, *response_length);
    return MID_OK;
}

// Entry point for a received frame. `response_length` brings the buffer's capacity and returns the
// length to send; it is cleared on bad arguments too, so an old value is not taken for an answer.
int MidRecvProcessVer(const std::uint8_t* frame, std::size_t size, std::uint8_t* response,
                      std::size_t* response_length, std::uint8_t access_mask, std::uint8_t trace) {
    if (!frame || !response || !response_length || size == 0) {
        if (response_length) *response_length = 0;
        return MID_ERR;
    }
    MidPrintIf(MID_DBG_TRACE, "MidRecvProcessVer(%p,%d,%p,%d,%02x)...\n", static_cast<const void*>(frame),
               static_cast<int>(size), static_cast<void*>(response), static_cast<int>(*response_length), trace);
    MidDumpHex("Recv ", frame, size);
    return MidParseEdata(frame, size, response, response_length, access_mask);
}

// Builds a frame with the current values of the given properties. `length` brings the capacity and
// returns the size used. A property that is unknown or cannot be read is skipped, and a full
// buffer ends the list. The result is still MID_OK, so byte 11 tells how many went in, possibly
// none. The write callback is not called; values come from the image as they stand.
int MidCreateNotification(std::uint32_t eoj, std::uint32_t deoj, std::uint8_t esv, const std::uint8_t* epcs,
                          std::uint8_t count, std::uint16_t tid, std::uint8_t* frame, std::size_t* length) {
    if (MidMaskEoj(eoj) == 0 || deoj == 0 || !epcs || esv == 0 || count == 0 || !frame || !length) {
        MidPrintErr("[MidCreateNotification]:illigal param");
        return MID_ERR;
    }
    LocalObjectEntry* object = nullptr;
    const DeviceClassEntry* entry = nullptr;
    const int located = FindObjectAndTable("MidCreateNotification", "", "eoj", eoj, &object, &entry);
    if (located != MID_OK) return located;
    const std::size_t capacity = *length;
    if (capacity < kFrameHeaderSize) return MID_ERR_SIZE;
    frame[0] = 0x10;
    frame[1] = 0x81;
    frame[2] = static_cast<std::uint8_t>(tid >> 8);
    frame[3] = static_cast<std::uint8_t>(tid);
    // The sender is written as passed in, not taken from the object found, so a code with instance
    // 0 goes out unchanged.
    MidPutEoj(frame + 4, eoj);
    MidPutEoj(frame + 7, deoj);
    std::size_t pos = kFrameHeaderSize;
    std::size_t added = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint8_t epc = epcs[i];
        const AnlzRow* row = nullptr;
        if (MidChkAnlzTbl(object->eoj, epc, 0, entry->anlz_tbl, &row) != MID_OK) {
            MidPrintErr("[MidCreateNotification]:not invalid EPC[0x%02X][ix=%d]\n", epc, i);
            continue;
        }
        if (epc == 0xD5 && MidEojClass(object->eoj) == kNodeProfileClass) {
            // Pages that fitted are kept and counted in `added`; one that did not fit ends the
            // whole list.
            if (!AppendInstancePages(frame, capacity, &pos, &added, true)) break;
            continue;
        }
        std::uint8_t host[kMaxEdt];
        std::uint8_t size = 0;
        const int got = MidGetPropertyLocal(object->eoj, epc, &size, host, 1);
        if (got != MID_OK) {
            MidPrintErr("[MidCreateNotification]:get property error [ix=%d][epc=0x%02X][ret=%d]\n", i, epc, got);
            continue;
        }
        // Limits the value to the size the analyze table allows before the room is worked out.
        if (size > row->max_pdc) size = row->max_pdc;
        if (pos + 2 + size > capacity) {
            MidPrintErr("[MidCreateNotification]:send buf size over [max_size=%d]<[size=%d]\n",
                        static_cast<int>(capacity), static_cast<int>(pos + 2 + size));
            break;
        }
        int converted = size;
        if (size && (row->type == 0x81 || row->type == 0x91 || row->type == 0x11 || row->type == 0x01)) {
            std::memcpy(frame + pos + 2, host, size);
        } else if (size) {
            converted = MidEndianConv(row->type, row->count, 1, host, size, frame + pos + 2, capacity - pos - 2);
            // EPC and PDC are not written yet and `pos` has not moved, so the next property simply
            // overwrites the failed value.
            if (converted <= 0) continue;
        }
        frame[pos] = epc;
        frame[pos + 1] = static_cast<std::uint8_t>(converted);
        // Advances by the converted length, which is the one in the PDC. A single 1-byte property
        // moves `pos` from 12 to 15.
        pos += 2 + static_cast<std::size_t>(converted);
        ++added;
    }
    frame[10] = esv;
    // Written last, since skipped properties and extra list pages make the number differ from
    // `count`.
    frame[11] = static_cast<std::uint8_t>(added);
    *length = pos;
    MidDumpHex("Announce ", frame, pos);
    return MID_OK;
}

}  // namespace orvf
