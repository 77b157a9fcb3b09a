#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvf {

// The copy of the log lines on standard output, shared by every output.
//
// It must never hold up a caller: standard output may be a pipe or terminal
// that nobody reads (a full pipe would block every logging thread, and with
// them the watchdog touch and the shutdown), or a pipe whose reader is gone
// (EPIPE; the daemon ignores SIGPIPE). So every write is non-blocking, and a
// line that cannot go out whole now is dropped and counted; the next line
// that can go out is preceded by a note "N lines not echoed". Each line goes
// out in one write, so that lines of different threads never interleave.
//
// Descriptor 1 itself is never made non-blocking: its open file description
// is shared with every child the daemon starts and with whoever started the
// daemon, and O_NONBLOCK there would make their writes fail. Instead:
// - a regular file (or block device) never stays blocked: written directly;
// - a socket (the journal's, say): send with MSG_DONTWAIT, a flag of the one
//   call, and MSG_NOSIGNAL;
// - a pipe, terminal or other device: written through a description of our
//   own, opened anew through /proc/self/fd/1 with O_NONBLOCK, which reaches
//   the same pipe or device but shares no flags. Where that cannot be opened
//   (a pipe without a reader, no /proc), lines are not echoed; the open is
//   tried again at most once a second.
// What descriptor 1 is, is decided at the first line and again only when a
// write to it fails (fstat then shows whether it is another file now), never
// per line: whoever points descriptor 1 elsewhere while the program runs (the
// daemon never does; tests do) calls Rebind, since a write to a file that has
// become a pipe would block.
//
// A thread that writes a burst of lines (the thousands of rows of one
// summary) may hold them in a Batch: its lines then go out together when the
// batch ends, or whenever they pass kBatchLimit, in one write instead of
// one each; they count as lines all the
// same when dropped. Other threads' lines go out meanwhile as usual.
//
// A file or socket is written with no lock at all: one call per line, so no
// other writer cuts into it. Our own descriptor is written with a lock shared
// among writers (a rebind closes it). The note, and binding to a new target,
// take that lock alone; lines dropped meanwhile by writers without the lock
// stay counted for the next note. A terminal may take part of a line;
// another thread's line may then follow it on the same row, and the note
// starts with a line end.
class StdoutEcho {
public:
    StdoutEcho() = delete;

    // The most a batch holds before it writes what it has: well within what
    // a pipe takes at once, so that a batch is not dropped for its size.
    static constexpr std::size_t kBatchLimit = 16 * 1024;

    // Holds the calling thread's lines from construction to destruction.
    // Batches nest; the outermost one writes.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    // Writes the text whole, or drops it and counts it as one line (within
    // a batch: keeps it for the batch).
    static void Write(const char* data, std::size_t size);
    static void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Looks at descriptor 1 anew: called after it was pointed elsewhere.
    // Lines dropped and not yet noted concern the previous target only and
    // are forgotten when it is another file now.
    static void Rebind();
    // Lines not echoed since the program started.
    static std::uint64_t DroppedTotal();
};

}  // namespace orvf
