#pragma once

#include <functional>

namespace orvf {

// Whether the plant runs under output control, as an output-limit request
// field must know to scale its rate. The output control lives above the
// device definitions; the logger core installs its answer here.
class OutputControlQuery {
public:
    using Handler = std::function<bool()>;

    OutputControlQuery() = delete;

    // Installs the answer (an empty one removes it).
    static void SetHandler(Handler handler);
    // The installed answer; false while none is installed (no output
    // control is running then).
    static bool IsOutputControlEnabled();
};

}  // namespace orvf
