#pragma once

#include <string>

namespace orvf {

// One row of the contact-input status: the input's number ("1" to "9"), the
// time of its last change today ("%Y-%m-%d %H:%M:%S", UTC) and its state
// after it ("1" on, "0" off). The texts are empty in a new record and in a
// row cleared or never set.
struct ContactInputStatusData {
    std::string no;
    std::string date;
    std::string di_available;

    // For tracing: "ContactInputStatusData [no =1, date =..., di_available =1]".
    std::string ToString() const;
};

}  // namespace orvf
