#include "platform/ResidentMemory.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace orvf {

namespace {

struct DropState {
    std::uintptr_t page = 4096;
    std::size_t dropped = 0;
};

// A library with text relocations has written its code pages: its own copy
// would be lost. None of the daemon's has; checked all the same.
bool HasTextRelocations(const struct dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC) continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL) return true;
            if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
        }
    }
    return false;
}

int DropObject(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* state = static_cast<DropState*>(data);
    // The kernel's own page of code is no file's.
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "linux-vdso") != nullptr) return 0;
    if (HasTextRelocations(info)) return 0;
    // The relocated read-only data is written once at loading and then
    // protected: it lies in a writable segment, but a segment that touches
    // it is left alone whatever its flags.
    std::uintptr_t relro_begin = 0;
    std::uintptr_t relro_end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_GNU_RELRO) continue;
        relro_begin = info->dlpi_addr + header.p_vaddr;
        relro_end = relro_begin + header.p_memsz;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t end = begin + header.p_memsz;
        if (relro_begin < relro_end && begin < relro_end && relro_begin < end) continue;
        // Whole pages inside the segment only: a page it shares with a
        // neighbouring segment may be that one's written page.
        const std::uintptr_t first = (begin + state->page - 1) & ~(state->page - 1);
        const std::uintptr_t last = end & ~(state->page - 1);
        if (first >= last) continue;
        if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
            state->dropped += last - first;
        }
    }
    return 0;
}

}  // namespace

std::size_t ResidentMemory::Release() {
    ::malloc_trim(0);
    return DropReadOnlyMappings();
}

void ResidentMemory::TrimHeap() { ::malloc_trim(0); }

std::size_t ResidentMemory::DropReadOnlyMappings() {
    DropState state;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) state.page = static_cast<std::uintptr_t>(page);
    ::dl_iterate_phdr(DropObject, &state);
    return state.dropped;
}

}  // namespace orvf
