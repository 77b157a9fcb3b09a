#pragma once

#include <map>
#include <memory>
#include <string>

namespace orvf {

class ErrorInformation;
class ErrorInformationInterface;

// The error registry of the output-control pseudo device: its one event,
// level "9" "internal error", raised while the output-control daemon is lost.
// Used by one thread at a time (the device manager serialises the calls).
class OutputControlRs485DeviceError {
public:
    OutputControlRs485DeviceError();
    virtual ~OutputControlRs485DeviceError();

    void Occur(ErrorInformationInterface& owner);
    // Takes over an event an earlier run left unrecovered, detected at the
    // time text ("%Y-%m-%d %H:%M:%S").
    void Register(ErrorInformationInterface& owner, const std::string& detect_time);
    void Recover(ErrorInformationInterface& owner);

    bool HasEntry() const;

private:
    std::shared_ptr<ErrorInformation> Entry(const char* verb);

    std::map<std::string, std::shared_ptr<ErrorInformation>> entries_;
};

}  // namespace orvf
