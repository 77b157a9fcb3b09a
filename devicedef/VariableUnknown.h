#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// Types "csv", "unknownbinary" and "unknown": fields that the ASCII frame
// rules handle by their Type text alone. Every codec operation answers the
// base's default (no width, no value, no compare).
class VariableUnknown : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableUnknown() override;

    std::unique_ptr<Variableinformation> Clone() const override;
};

}  // namespace orvf
