#pragma once

#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// The lggrdev:DefaultParams of a definition: the serial parameters that the
// device set-up starts from, each an empty text unless the file gives it.
class DefaultParams {
public:
    DefaultParams();
    virtual ~DefaultParams();

    // Null for another element; the last child of each kind wins.
    static std::unique_ptr<DefaultParams> Create(const XmlNode& element);

    std::string baud_rate_;
    std::string data_bits_;
    std::string stop_bits_;
    std::string parity_;
    std::string delimiter_type_;
    std::string byte_after_delimiter_;
    std::string com_time_out_err_code_;
    std::string grain_;
    std::string com_interval_;
    std::string emergency_stop_mode_;
};

}  // namespace orvf
