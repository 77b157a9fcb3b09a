#pragma once

#include <string>

namespace orvf {

// One lggrdev:Code of an error-code list: the value of a variable that means
// a device error, with that error's description, code and level.
class ErrorCode {
public:
    ErrorCode(const std::string& value, const std::string& desc, const std::string& err_code,
              const std::string& err_level);
    virtual ~ErrorCode();

    const std::string& GetValue() const;
    const std::string& GetDesc() const;
    const std::string& GetErrCode() const;
    const std::string& GetErrLevel() const;

private:
    std::string value_;
    std::string desc_;
    std::string err_code_;
    std::string err_level_;
};

}  // namespace orvf
