/*
 * Renames parameters keyed "1", "2" and so on to the names at those positions in a key list;
 * numbers past key_count are dropped.
 */
#include "command/NumberedParameters.h"

namespace orvf {

NumberedParameters::Map NumberedParameters::ToKeys(const Map& parameters, const char* const* keys,
                                                   std::size_t key_count, Keep keep) {
    Map map;
    for (std::size_t i = 0; i < key_count; ++i) {
        // Numbers start at 1, indexes at 0: keys[0] takes parameter "1".
        const auto found = parameters.find(std::to_string(i + 1));
        if (found == parameters.end()) {
            // Added even when keep.empty is false, which only drops empty values that were
            // present.
            if (keep.missing) map[keys[i]] = std::string();
            continue;
        }
        if (!keep.empty && found->second.empty()) continue;
        map[keys[i]] = found->second;
    }
    return map;
}

}  // namespace orvf
