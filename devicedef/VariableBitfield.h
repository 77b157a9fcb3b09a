#pragma once

#include <memory>
#include <vector>

#include "devicedef/Variableinformation.h"

namespace orvf {

class VariableBit;

// A status or alarm register whose bits mean different things: one register
// read once per reply, and one VariableBit child per bit element of its
// Address, in element order. CheckError sorts the children into the present
// and absent lists; the compares test one bit of the register.
class VariableBitfield : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableBitfield() override;

    bool CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                      const std::string& value) const override;
    bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                    const std::string& bit) const override;
    void CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address, VariableList& occurred,
                    VariableList& cleared, const std::shared_ptr<Variableinformation>& self) const override;
    // An empty handle is ignored.
    void AddBit(const std::shared_ptr<VariableBit>& bit) override;
    // True when a child is an error variable.
    bool HasErrorInfo() const override;

    // The first child with that Bit, or null.
    std::shared_ptr<VariableBit> FindBit(std::int32_t bit) const;
    const std::vector<std::shared_ptr<VariableBit>>& GetBits() const;

private:
    std::vector<std::shared_ptr<VariableBit>> bits_;
};

}  // namespace orvf
