#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// Type "string": free text of an ASCII reply, a number followed by a unit or
// an error code sent as text. The field holds "Number" registers of two
// characters each; a Number that is not positive gives a field of no
// characters.
class VariableString : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableString() override;

    std::int32_t GetSize() const override;
    void ReceiveValue(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                      std::int32_t start_address) const override;
    // The received text, or the reply's characters when none was received,
    // equal to the value character for character.
    bool CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                      const std::string& value) const override;
    bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                    const std::string& bit) const override;
    // A received text is an error that is present, identified by its own
    // text (the "ErrCode" of a record made for the report; the shared
    // definition is left as loaded), unless an error-code list judges it.
    void CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address, VariableList& occurred,
                    VariableList& cleared, const std::shared_ptr<Variableinformation>& self) const override;
    bool HasErrorInfo() const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // The reply's characters from 2 x (Address - start), at most GetSize of
    // them, up to the first NUL; "" when the field is not wholly inside.
    std::string GetStringValue(const unsigned char* data, std::int32_t length, std::int32_t start_address) const;
};

}  // namespace orvf
