/*
 * Lets a test read back what the stack prints and write its frames as hex text. The print hook is
 * a plain function without an object, so the captured text and its mutex are statics shared by the
 * whole process. Keep only one StackPrintCapture alive at a time: a new one empties the text, and
 * the end of either removes the hook.
 */
#pragma once
// Helpers of the ECHONET Lite stack tests: the stack's printed lines, and
// frames written as hex text.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "echonet/stack/MidCommon.h"

namespace orvf::test {

// Takes the stack's printed texts for the life of the object.
class StackPrintCapture {
public:
    StackPrintCapture() {
        Text().clear();
        MidSetPrintHook(&Append);
    }
    ~StackPrintCapture() { MidSetPrintHook(nullptr); }
    std::string Printed() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Text();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Text().clear();
    }

private:
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void Append(const char* line) {
        std::lock_guard<std::mutex> lock(Mutex());
        Text() += line;
    }
};

// Spaces are dropped before the digits are paired, so they may stand anywhere. The last digit of
// an odd number of digits is ignored.
inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Lower case without spaces; expected texts must be written the same way.
inline std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

inline std::string Hex(const std::vector<std::uint8_t>& data) { return Hex(data.data(), data.size()); }

}  // namespace orvf::test
