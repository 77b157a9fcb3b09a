#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class Variableinformation;
class Variables;
class XmlNode;

// One compare of a condition block: the Name of a variable of the
// definition and the value (or bit number, from 1) it is tested against. The
// four kinds are the four compare elements; a variable that the definition
// does not have makes every kind false.
class CompareValue {
public:
    CompareValue(const std::string& variable_name, const std::string& value);
    virtual ~CompareValue();

    // The compare of one compare element (lggrdev:CompareValue,
    // lggrdev:CompareNotValue, lggrdev:CompareBit, lggrdev:CompareNotBit),
    // or null for another element.
    static std::shared_ptr<CompareValue> Create(const XmlNode& element);

    virtual bool Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                         std::int32_t start_address) const;
    // Whether a held compare may give the outcome its status code.
    virtual bool IsStatusSource() const;

    const std::string& GetVariableName() const;
    const std::string& GetValue() const;

protected:
    // The named variable of the definition, or null.
    std::shared_ptr<Variableinformation> FindVariable(const Variables* variables) const;

private:
    std::string variable_name_;
    std::string value_;
};

}  // namespace orvf
