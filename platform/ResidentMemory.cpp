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
    // An object's read-only segments usually lie next to each other
    // (headers, code, constant data): dropped in one call they cost one
    // flush of the other processors' address caches instead of one each.
    // A page two of them share is read-only either way.
    std::uintptr_t run_begin = 0;
    std::uintptr_t run_end = 0;
    const auto drop_run = [&] {
        // Whole pages inside the run only: a page it shares with a
        // neighbouring segment may be that one's written page.
        const std::uintptr_t first = (run_begin + state->page - 1) & ~(state->page - 1);
        const std::uintptr_t last = run_end & ~(state->page - 1);
        if (first < last && ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
            state->dropped += last - first;
        }
        run_begin = run_end = 0;
    };
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t end = begin + header.p_memsz;
        // A segment that stays ends the run: no page of it may be dropped.
        if ((header.p_flags & PF_W) != 0 || (relro_begin < relro_end && begin < relro_end && relro_begin < end)) {
            drop_run();
            continue;
        }
        // A segment joins the run only when it starts in the page the run
        // ends in or the next: a gap may be unmapped, or another mapping's.
        const std::uintptr_t run_end_page = (run_end + state->page - 1) & ~(state->page - 1);
        if (run_begin == run_end || (begin & ~(state->page - 1)) > run_end_page) {
            drop_run();
            run_begin = begin;
        }
        run_end = end;
    }
    drop_run();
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
