#include "database/SummaryCacheRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/SummaryCacheRowMaker.h"
#include "foundation/TimeStamp.h"

namespace orvf {
namespace {

// 2024-05-01 10:00:00 UTC and the minutes after it.
TimeStamp Minute(int minute) { return TimeStamp(std::int64_t{1714557600} + 60 * minute); }

std::string MinuteText(int minute) { return Minute(minute).ToDateTimeString(); }

// What a row was made of.
struct Made {
    std::string physical;
    std::string branch;
    std::string value_id;
    int minute;
    double value;
    std::int32_t device;
};

SummaryCacheRows::Entry Make(SummaryCacheRowMaker& maker, const Made& m) {
    return maker.Make(Minute(m.minute), m.physical, m.branch, m.value, m.value_id, 3, 1, m.device);
}

// Every row as it was made, in order, by iteration, by position and by
// place.
void ExpectRows(const SummaryCacheRows& rows, const std::vector<Made>& made) {
    ASSERT_EQ(rows.size(), made.size());
    std::size_t i = 0;
    const auto expect = [&made](SummaryCacheRow row, std::size_t n) {
        const Made& m = made[n];
        EXPECT_EQ(row.CommonId(), m.physical + m.branch + m.value_id) << n;
        EXPECT_EQ(row.PhysicalId(), m.physical) << n;
        EXPECT_EQ(row.BranchNo(), m.branch) << n;
        EXPECT_EQ(row.ValueId(), m.value_id) << n;
        EXPECT_EQ(row.Time(), MinuteText(m.minute)) << n;
        EXPECT_EQ(row.Value(), m.value) << n;
        EXPECT_EQ(row.Scale(), 3) << n;
        EXPECT_EQ(row.Fs(), 1) << n;
        EXPECT_EQ(row.DeviceId(), m.device) << n;
    };
    for (const SummaryCacheRow row : rows) expect(row, i++);
    EXPECT_EQ(i, made.size());
    i = 0;
    rows.ForEachPlace([&](std::uint32_t place, SummaryCacheRow row) {
        EXPECT_TRUE(rows.AtPlace(place) == row);
        expect(row, i++);
    });
    for (std::size_t n = 0; n < made.size(); n += 97) expect(rows[n], n);
    EXPECT_THROW(rows[made.size()], std::out_of_range);
}

std::vector<std::string> Ids(const SummaryCacheRows& rows) {
    std::vector<std::string> ids;
    for (const SummaryCacheRow row : rows) ids.emplace_back(row.CommonId());
    return ids;
}

// The backup's list takes its own rows and the card database's in turn, and
// either list runs over block boundaries: the order is the order taken, by
// iteration, by position and by place, and a retain keeps exactly the rows
// asked for and lets go of the blocks none of them lies in.
TEST(SummaryCacheRowsTest, OrderRetainAndBlocksOverInterleavedRunsAndBlockBoundaries) {
    SummaryCacheRowMaker card;
    SummaryCacheRowMaker flash;
    SummaryCacheRows rows;
    std::vector<Made> made;
    std::weak_ptr<const SummaryCacheBlock> first_card_block;
    const auto take = [&](SummaryCacheRowMaker& maker, const std::string& name) {
        const Made m{name, "01", std::to_string(made.size()), 0, static_cast<double>(made.size()), 1};
        const SummaryCacheRows::Entry entry = Make(maker, m);
        if (made.empty()) first_card_block = entry.block;
        rows.push_back(entry);
        made.push_back(m);
    };
    for (int i = 0; i < 3; ++i) take(card, "card");
    for (int i = 0; i < 2; ++i) take(flash, "flsh");
    take(card, "card");
    // Past the first card block's end.
    for (unsigned i = 0; i < SummaryCacheRows::kBlockRows; ++i) take(card, "card");
    ExpectRows(rows, made);

    // Only the flash rows and the last card row stay: the first card block
    // holds none of them any more once its maker moved on.
    const std::string last = Ids(rows).back();
    rows.Retain([&](SummaryCacheRow row) { return row.CommonId().compare(0, 4, "flsh") == 0 || row.CommonId() == last; });
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{"flsh013", "flsh014", last}));
    EXPECT_TRUE(first_card_block.expired());
    EXPECT_EQ(rows[2].Time(), MinuteText(0));

    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(rows.begin() == rows.end());
}

// Rows keep their ids, times and values whatever the ids' lengths and the
// times' order: ids far longer than the first of their block (the block
// ends early and the next takes them), a new time at every row, times that
// come back, a series missing or changed at the next time.
TEST(SummaryCacheRowsTest, RowsKeepWhatTheyWereMadeOfForAnyIdsAndTimes) {
    struct Case {
        const char* name;
        std::vector<Made> (*made)();
    };
    const std::vector<Case> cases = {
        {"long ids",
         [] {
             std::vector<Made> made;
             for (int i = 0; i < 600; ++i) {
                 const std::string value_id = i % 7 == 3 ? std::string(300 + i, 'v') : "1011" + std::to_string(i);
                 made.push_back({"0101", i % 2 == 0 ? "01" : "", value_id, 0, i * 0.5, i});
             }
             made.push_back({std::string(65535, 'p'), std::string(65535, 'b'), std::string(65535, 'w'), 0, -1, 0});
             made.push_back({"", "", "", 0, 0, 0});
             return made;
         }},
        {"a time per row",
         [] {
             std::vector<Made> made;
             for (int i = 0; i < 300; ++i) made.push_back({"0101", "01", "1011" + std::to_string(i % 5), i, i + 0.25, 2});
             return made;
         }},
        {"times coming back",
         [] {
             std::vector<Made> made;
             for (int i = 0; i < 700; ++i) made.push_back({"0101", "01", "1011" + std::to_string(i / 2), i % 2, -1.0 * i, 3});
             return made;
         }},
        {"a series missing, then changed, at the next time",
         [] {
             std::vector<Made> made;
             for (int minute = 0; minute < 3; ++minute) {
                 for (int i = 0; i < 600; ++i) {
                     if (minute == 1 && i == 300) continue;
                     const std::int32_t device = minute == 2 && i == 10 ? 99 : 4;
                     made.push_back({"0101", "01", "1011" + std::to_string(i), minute, minute * 1000.0 + i, device});
                 }
             }
             return made;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Made> made = c.made();
        SummaryCacheRowMaker maker;
        SummaryCacheRows rows;
        for (const Made& m : made) rows.push_back(Make(maker, m));
        ExpectRows(rows, made);
    }
}

// The next summary time's rows of the same series share the ids of the
// previous time's rows (the cache's peak holds two summaries of every
// value); once the rows are written, the next time's rows get ids of their
// own, and a list holding rows of both times keeps every row whole when
// the other list lets go of the first time's.
TEST(SummaryCacheRowsTest, TheNextTimeSharesTheIdsOfTheRowsStillCached) {
    const int kSeries = 600;
    SummaryCacheRowMaker maker;
    SummaryCacheRows card;
    SummaryCacheRows backup;
    std::vector<Made> made;
    std::vector<SummaryCacheRows::Entry> first;
    std::vector<SummaryCacheRows::Entry> second;
    const auto summarise = [&](int minute, std::vector<SummaryCacheRows::Entry>* entries) {
        for (int i = 0; i < kSeries; ++i) {
            const Made m{"0101", "01", "1011" + std::to_string(i), minute, minute + i * 0.125, 5};
            const SummaryCacheRows::Entry entry = Make(maker, m);
            card.push_back(entry);
            backup.push_back(entry);
            made.push_back(m);
            if (entries != nullptr) entries->push_back(entry);
        }
    };
    summarise(0, &first);
    summarise(5, &second);
    for (int i = 0; i < kSeries; ++i) {
        EXPECT_NE(first[i].block, second[i].block) << i;
        EXPECT_EQ(&first[i].block->Ids(), &second[i].block->Ids()) << i;
    }
    ExpectRows(card, made);

    // The card's list writes the first time's rows; the backup keeps both.
    card.Retain([](SummaryCacheRow row) { return row.Time() != MinuteText(0); });
    first.clear();
    ExpectRows(backup, made);
    backup.clear();
    EXPECT_EQ(card.size(), static_cast<std::size_t>(kSeries));
    ExpectRows(card, std::vector<Made>(made.begin() + kSeries, made.end()));

    // The second time's rows are not written: the third shares their ids.
    std::vector<SummaryCacheRows::Entry> third;
    summarise(10, &third);
    EXPECT_EQ(&third[0].block->Ids(), &second[0].block->Ids());

    // Written: nothing of the rows made stays, the fourth makes its own.
    const std::weak_ptr<const SummaryCacheBlock> gone_block = third.back().block;
    card.clear();
    backup.clear();
    second.clear();
    third.clear();
    maker.Forget();
    EXPECT_TRUE(gone_block.expired());
    made.clear();
    std::vector<SummaryCacheRows::Entry> fourth;
    summarise(15, &fourth);
    ExpectRows(card, made);
    ExpectRows(backup, made);
}


// A write takes the rows of one date by the table's key (id, then time; a
// key cached twice in cache order, so the later row wins). The rows come in
// runs already in order: as one run, the counter rows of the time before
// ahead of a summary, up to the most runs merged, more runs than that, runs
// over block boundaries, with rows of another date between, none at all.
TEST(SummaryCacheRowsTest, OrderedPlacesAreTheKeptRowsByKeyWhateverTheRuns) {
    // (series, minute) of each row in cache order; minute 2000 is the next
    // day, never kept.
    using Rows = std::vector<std::pair<int, int>>;
    const auto runs_of = [](int runs, int series, int minute) {
        Rows rows;
        for (int r = 0; r < runs; ++r) {
            for (int i = r; i < series; i += runs) rows.emplace_back(i, minute);
        }
        return rows;
    };
    const auto shuffled = [] {
        Rows rows;
        for (int i = 0; i < 300; ++i) rows.emplace_back(i % 37, i % 3);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
        return rows;
    };
    const auto counters_then_values = [] {
        Rows rows;
        for (int i = 30; i < 40; ++i) rows.emplace_back(i, 0);
        for (int i = 0; i < 40; ++i) rows.emplace_back(i, 5);
        return rows;
    };
    const auto twice_with_another_date = [] {
        Rows rows;
        for (int i = 0; i < 300; ++i) rows.emplace_back(i, i % 50 == 0 ? 2000 : 5);
        for (int i = 0; i < 300; i += 3) rows.emplace_back(i, 5);
        return rows;
    };
    struct Case {
        const char* name;
        Rows rows;
    };
    const Case cases[] = {
        {"one run over three blocks", runs_of(1, 600, 5)},
        {"counter rows of the time before first", counters_then_values()},
        {"the most runs merged", runs_of(SummaryCacheRows::kMergedRuns, 300, 5)},
        {"more runs than merged", runs_of(SummaryCacheRows::kMergedRuns + 1, 300, 5)},
        {"shuffled, keys cached twice", shuffled()},
        {"keys cached twice, another date between", twice_with_another_date()},
        {"another date only", Rows{{1, 2000}, {0, 2000}}},
        {"none", Rows{}},
    };
    for (const Case& c : cases) {
        SummaryCacheRowMaker maker;
        SummaryCacheRows rows;
        double value = 0;
        for (const auto& row : c.rows) {
            char id[8];
            std::snprintf(id, sizeof id, "%04d", row.first);
            rows.push_back(Make(maker, Made{"0101", "01", id, row.second, ++value, 1}));
        }
        const auto keep = [](SummaryCacheRow row) { return row.Time().compare(0, 10, MinuteText(0).substr(0, 10)) == 0; };
        const auto less = [&rows](std::uint32_t a, std::uint32_t b) {
            const SummaryCacheRow x = rows.AtPlace(a);
            const SummaryCacheRow y = rows.AtPlace(b);
            if (x.CommonId() != y.CommonId()) return x.CommonId() < y.CommonId();
            if (x.Time() != y.Time()) return x.Time() < y.Time();
            return a < b;
        };
        std::vector<std::uint32_t> expected;
        rows.ForEachPlace([&](std::uint32_t place, SummaryCacheRow row) {
            if (keep(row)) expected.push_back(place);
        });
        std::sort(expected.begin(), expected.end(), less);
        EXPECT_EQ(rows.OrderedPlaces(keep, less), expected) << c.name;
    }
}

}  // namespace
}  // namespace orvf
