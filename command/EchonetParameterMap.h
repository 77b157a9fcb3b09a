#pragma once

#include <map>
#include <string>

namespace orvf {

// The ECHONET Lite device and property a read or write names, under the keys
// the ECHONET channel controller reads: parameters "1" to "5" of the request
// in this order.
class EchonetParameterMap {
public:
    using Map = std::map<std::string, std::string>;

    static const char* const kClassCode;
    static const char* const kMakerCode;
    static const char* const kSerial;
    static const char* const kEpc;
    static const char* const kWriteData;

    // A read names the first four keys, a write all five.
    static constexpr int kReadKeys = 4;
    static constexpr int kWriteKeys = 5;

    EchonetParameterMap() = delete;

    // The first key_count keys, each holding the text of its parameter as
    // received (blanks kept) or the empty text when the request lacks it.
    static Map Build(const std::map<std::string, std::string>& parameters, int key_count);
    // Whether some key holds the empty text.
    static bool HasEmptyValue(const Map& map);
};

}  // namespace orvf
