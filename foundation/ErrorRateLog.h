#pragma once

#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// ErrorRate.log: the communication error rates per device. Before Init and
// after Close every call does nothing.
class ErrorRateLog {
public:
    virtual ~ErrorRateLog() = default;

    static void Init();
    static void Close();
    static void Flush();

    // "PhId:[" id "] ErrRate:[" rate "] SystemErrRate:[" rate "]", each rate
    // printed with "%f".
    static void Write(const std::string& physical_id, float error_rate, float system_error_rate);
    // The same for callers that hold the time of the rates; the line carries
    // the time it is written, like every log line.
    static void Write(const std::string& physical_id, const TimeStamp& time, float error_rate,
                      float system_error_rate);
    static void Write(const std::string& physical_id, const std::shared_ptr<TimeStamp>& time, float error_rate,
                      float system_error_rate);
};

}  // namespace orvf
