#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "database/SummaryCacheBlock.h"
#include "database/SummaryCacheRow.h"

namespace orvf {

// The rows of a summary cache in the order they were cached. Rows are made
// a few hundred at a time in one block, one after the other, and the
// summary database and its backup cache the same row objects. So a list
// holds runs of consecutive rows of a block (a block and two positions)
// rather than a pointer per row: the rows of a summary cost a list next to
// nothing but the rows themselves. A block goes when no list holds it.
class SummaryCacheRows {
public:
    // The most rows of one block.
    static constexpr std::uint32_t kBlockRows = 256;

    // A row just made: its block and its position there.
    struct Entry {
        std::shared_ptr<const SummaryCacheBlock> block;
        std::uint32_t index = 0;
        SummaryCacheRow Row() const { return SummaryCacheRow(block.get(), index); }
    };
    // Consecutive rows [begin, end) of one block.
    struct Run {
        std::shared_ptr<const SummaryCacheBlock> block;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    // The rows in cache order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SummaryCacheRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = value_type;

        const_iterator(const std::vector<Run>* runs, std::size_t run, std::uint32_t position)
            : runs_(runs), run_(run), position_(position) {}
        value_type operator*() const { return SummaryCacheRow((*runs_)[run_].block.get(), position_); }
        const_iterator& operator++() {
            if (++position_ == (*runs_)[run_].end) {
                ++run_;
                position_ = run_ < runs_->size() ? (*runs_)[run_].begin : 0;
            }
            return *this;
        }
        bool operator==(const const_iterator& other) const {
            return run_ == other.run_ && position_ == other.position_;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        const std::vector<Run>* runs_;
        std::size_t run_;
        std::uint32_t position_;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The row at a position of the cache order (walks the runs: for tests
    // and small lists).
    SummaryCacheRow operator[](std::size_t i) const;
    const_iterator begin() const { return runs_.empty() ? end() : const_iterator(&runs_, 0, runs_.front().begin); }
    const_iterator end() const { return const_iterator(&runs_, runs_.size(), 0); }

    // A row's place: its run and its position in the run's block in one
    // number, which grows with the cache order. Calls f(place, row) for
    // every row in order.
    template <class F>
    void ForEachPlace(F f) const {
        for (std::uint32_t r = 0; r < runs_.size(); ++r) {
            const SummaryCacheBlock* block = runs_[r].block.get();
            for (std::uint32_t i = runs_[r].begin; i < runs_[r].end; ++i) {
                f(r * kBlockRows + i, SummaryCacheRow(block, i));
            }
        }
    }
    SummaryCacheRow AtPlace(std::uint32_t place) const {
        return SummaryCacheRow(runs_[place / kBlockRows].block.get(), place % kBlockRows);
    }
    // No place: past the last row.
    static constexpr std::uint32_t kNoPlace = UINT32_MAX;
    // The place of the row after the one at `place`, or kNoPlace.
    std::uint32_t NextPlace(std::uint32_t place) const {
        const std::uint32_t run = place / kBlockRows;
        if (place % kBlockRows + 1 < runs_[run].end) return place + 1;
        return run + 1 < runs_.size() ? (run + 1) * kBlockRows + runs_[run + 1].begin : kNoPlace;
    }

    // Most runs merged; a list in more pieces than that is sorted.
    static constexpr std::size_t kMergedRuns = 8;
    // The places of the rows `keep` answers true for, ordered by `less`, a
    // strict order on places. A summary caches its rows in their key's
    // order already, but the counter rows of the time before come first: a
    // few runs in order, merged with a comparison or two per row rather than
    // sorted with a dozen, and without a second list beside the result.
    template <class Keep, class Less>
    std::vector<std::uint32_t> OrderedPlaces(Keep keep, Less less) const {
        std::vector<std::uint32_t> starts;
        std::size_t count = 0;
        std::uint32_t previous = kNoPlace;
        ForEachPlace([&](std::uint32_t place, SummaryCacheRow row) {
            if (!keep(row)) return;
            ++count;
            if ((previous == kNoPlace || less(place, previous)) && starts.size() <= kMergedRuns) {
                starts.push_back(place);
            }
            previous = place;
        });
        // Reserved exactly: this list is made at the cache's fullest.
        std::vector<std::uint32_t> order;
        order.reserve(count);
        if (starts.size() > kMergedRuns) {
            ForEachPlace([&](std::uint32_t place, SummaryCacheRow row) {
                if (keep(row)) order.push_back(place);
            });
            std::sort(order.begin(), order.end(), less);
            return order;
        }
        // A run ends where the next begins.
        struct Cursor {
            std::uint32_t place;
            std::uint32_t end;
        };
        std::vector<Cursor> cursors;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            cursors.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : kNoPlace});
        }
        while (order.size() < count) {
            Cursor* least = nullptr;
            for (Cursor& cursor : cursors) {
                if (cursor.place != cursor.end && (least == nullptr || less(cursor.place, least->place))) {
                    least = &cursor;
                }
            }
            order.push_back(least->place);
            do {
                least->place = NextPlace(least->place);
            } while (least->place != least->end && !keep(AtPlace(least->place)));
        }
        return order;
    }

    void push_back(const Entry& entry);
    // Every row and block let go.
    void clear();
    // Keeps the rows that `keep` answers true for, in their order, and only
    // the blocks they lie in.
    template <class Keep>
    void Retain(Keep keep) {
        std::vector<Run> runs;
        runs.swap(runs_);
        size_ = 0;
        for (const Run& run : runs) {
            for (std::uint32_t i = run.begin; i < run.end; ++i) {
                if (keep(SummaryCacheRow(run.block.get(), i))) Append(run.block, i);
            }
        }
    }

private:
    void Append(const std::shared_ptr<const SummaryCacheBlock>& block, std::uint32_t position);

    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

}  // namespace orvf
