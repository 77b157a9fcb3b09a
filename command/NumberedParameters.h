#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace orvf {

// A command's numbered request parameters ("1" to "n") under the key names
// the lower layers read: parameter "i" goes to the i-th key.
class NumberedParameters {
public:
    using Map = std::map<std::string, std::string>;

    // What becomes of a key whose parameter the request lacks or left empty.
    struct Keep {
        bool missing;  // the key holds the empty text; else it is left out
        bool empty;    // an empty parameter is kept; else it is left out
    };

    NumberedParameters() = delete;

    // The first key_count keys, each with the text of its parameter as
    // received (blanks kept).
    static Map ToKeys(const Map& parameters, const char* const* keys, std::size_t key_count, Keep keep);
};

}  // namespace orvf
