#pragma once

#include <cstddef>

namespace orvf {

// Gives back to the system what the daemon holds resident without needing
// it: heap pages freed by a burst of work (start-up, a summary, a cache
// write), and the pages of its program and libraries' read-only code and
// data that only that burst used. Read-only mapped pages are the files'
// own, never written: dropped, they come back from the page cache on their
// next use, so dropping them changes nothing but the resident size. Of a
// plant's daemon that was some 12 MB of mapped files after start-up, of
// which polling and its minute's work use half.
class ResidentMemory {
public:
    // Trims the heap and drops the read-only mapped pages; returns the
    // bytes of mapped pages dropped (resident or not).
    static std::size_t Release();

    // Gives the heap's free pages back, and nothing else.
    static void TrimHeap();

    // Drops the read-only mapped pages of the program and its loaded
    // libraries (never a written page: the relocated read-only data and
    // every writable segment stay); returns the bytes covered.
    static std::size_t DropReadOnlyMappings();
};

}  // namespace orvf
