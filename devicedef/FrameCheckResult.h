#pragma once

#include <cstdint>

namespace orvf {

// What a frame rule found in one reply: where the data part lies (a view into
// the reply, which the caller keeps), whether the reply failed the protocol
// check, and how many reply bytes the rule consumed.
struct FrameCheckResult {
    const unsigned char* data_ = nullptr;
    std::int32_t data_length_ = 0;
    bool frame_error_ = false;
    std::int32_t frame_length_ = 0;
};

}  // namespace orvf
