#include "database/SummaryCacheRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvf {
namespace {

using Block = SummaryCacheRows::Block;

// Blocks made as a database makes them: reserved once, filled row by row.
struct Maker {
    std::shared_ptr<Block> block;
    std::shared_ptr<const std::string> time = std::make_shared<const std::string>("2024-05-01 10:00:00");
    std::string name;
    int made = 0;

    SummaryCacheRows::Entry Make() {
        if (!block || block->rows.size() == block->rows.capacity()) {
            block = std::make_shared<Block>();
            block->rows.reserve(SummaryCacheRows::kBlockRows);
            block->times.push_back(time);
        }
        block->rows.emplace_back(time.get(), name, "01", std::to_string(made), made, 0, 0, 0);
        ++made;
        return {&block->rows.back(), block};
    }
};

std::vector<std::string> Ids(const SummaryCacheRows& rows) {
    std::vector<std::string> ids;
    for (const SummaryCacheRow* row : rows) ids.push_back(row->CommonId());
    return ids;
}

// The backup's list takes its own rows and the card database's in turn, and
// either list runs over block boundaries: the order is the order taken, by
// iteration, by position and by place, and a retain keeps exactly the rows
// asked for and lets go of the blocks none of them lies in.
TEST(SummaryCacheRowsTest, OrderRetainAndBlocksOverInterleavedRunsAndBlockBoundaries) {
    Maker card;
    card.name = "card";
    Maker flash;
    flash.name = "flsh";
    SummaryCacheRows rows;
    std::vector<std::string> expected;
    const auto take = [&](Maker& maker) {
        const SummaryCacheRows::Entry entry = maker.Make();
        rows.push_back(entry);
        expected.push_back(entry.row->CommonId());
    };
    for (int i = 0; i < 3; ++i) take(card);
    const std::weak_ptr<const Block> first_card_block = card.block;
    for (int i = 0; i < 2; ++i) take(flash);
    take(card);
    // Past the first card block's end.
    for (unsigned i = 0; i < SummaryCacheRows::kBlockRows; ++i) take(card);

    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(Ids(rows), expected);
    std::vector<std::string> by_place;
    rows.ForEachPlace([&](std::uint32_t place, const SummaryCacheRow& row) {
        EXPECT_EQ(&rows.AtPlace(place), &row);
        by_place.push_back(row.CommonId());
    });
    EXPECT_EQ(by_place, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i]->CommonId(), expected[i]) << i;
    EXPECT_THROW(rows[expected.size()], std::out_of_range);

    // Only the flash rows and the last card row stay: the first card block
    // holds none of them any more once its maker moved on.
    const std::string last = expected.back();
    rows.Retain([&](const SummaryCacheRow& row) {
        return row.CommonId().compare(0, 4, "flsh") == 0 || row.CommonId() == last;
    });
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{"flsh010", "flsh011", last}));
    EXPECT_TRUE(first_card_block.expired());
    EXPECT_EQ(rows[2]->Time(), "2024-05-01 10:00:00");

    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(rows.begin() == rows.end());
}

}  // namespace
}  // namespace orvf
