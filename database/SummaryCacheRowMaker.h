#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Timestamp.h>

#include "database/SummaryCacheBlock.h"
#include "database/SummaryCacheIds.h"
#include "database/SummaryCacheRows.h"

namespace orvf {

class TimeStamp;

// Makes the rows of one database's cache, in blocks of SummaryCacheRows::
// kBlockRows. A new summary time starts a new block, so that the k-th
// block of a time holds the same series as the k-th block of the one
// before (a plant summarises its series in the same order every time):
// such a block shares that block's series table until the rows are
// written, and keeps only its values. A series that differs
// from the shared table ends the sharing for the rest of the time; the
// rows are the same either way.
class SummaryCacheRowMaker {
public:
    // A new unsent row of the values, in the open block or a new one.
    // std::length_error when a part of the id is more than 65535 bytes.
    SummaryCacheRows::Entry Make(const TimeStamp& time, const std::string& physical_id,
                                 const std::string& branch_no, double value, const std::string& value_id,
                                 std::int32_t scale, std::int32_t fs, std::int32_t device_id);

    // The rows made so far are written: nothing is left to share with, and
    // nothing of theirs stays for it.
    void Forget();

private:
    // A block for the row, sharing the previous time's table at its place
    // when that still lives and starts with the row's series.
    void OpenBlock(const std::string& physical_id, const std::string& branch_no, const std::string& value_id,
                   std::int32_t scale, std::int32_t fs, std::int32_t device_id);

    bool has_time_ = false;
    Poco::Timestamp time_;
    std::shared_ptr<const std::string> time_text_;
    std::shared_ptr<SummaryCacheBlock> block_;
    // The open block's own table, which its rows fill; none when it shares
    // one.
    std::shared_ptr<SummaryCacheIds> own_ids_;
    // The tables of the blocks of the previous summary time and of this
    // one, in block order, until the rows are written (Forget). Not weak
    // references: those would keep a control block per table between the
    // freed tables, and the heap's pages with them.
    std::vector<std::shared_ptr<const SummaryCacheIds>> previous_tables_;
    std::vector<std::shared_ptr<const SummaryCacheIds>> tables_;
    // False once a series of this time differed from the shared table.
    bool in_step_ = true;
};

}  // namespace orvf
