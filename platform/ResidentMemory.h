#pragma once

#include <Poco/Timestamp.h>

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

    // Trims the heap, and drops the read-only mapped pages only when the
    // last drop (of either Release) is at least `every` ago by the program's
    // clock, or lies ahead of it (a clock set back). For a burst that comes
    // back again and again: its own code is resident again at each run, so
    // dropping it every time only has the next run fault it back; what a
    // drop is worth is the code no run touched since, and that is as well
    // caught now and then. Returns the bytes dropped (0 without a drop).
    static std::size_t Release(Poco::Timestamp::TimeDiff every);

    // Drops the read-only mapped pages of the program and its loaded
    // libraries (never a written page: the relocated read-only data and
    // every writable segment stay); returns the bytes covered.
    static std::size_t DropReadOnlyMappings();
};

}  // namespace orvf
