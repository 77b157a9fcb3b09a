/*
 * Holds four strings copied at construction and never changed by its methods; the getters return
 * references, which stay valid only as long as the object lives.
 */
#include "devicedef/ErrorCode.h"

namespace orvf {

ErrorCode::ErrorCode(const std::string& value, const std::string& desc, const std::string& err_code,
                     const std::string& err_level)
    : value_(value), desc_(desc), err_code_(err_code), err_level_(err_level) {}

ErrorCode::~ErrorCode() = default;

const std::string& ErrorCode::GetValue() const { return value_; }

const std::string& ErrorCode::GetDesc() const { return desc_; }

const std::string& ErrorCode::GetErrCode() const { return err_code_; }

const std::string& ErrorCode::GetErrLevel() const { return err_level_; }

}  // namespace orvf
