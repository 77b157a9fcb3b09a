#pragma once

// The vocabulary of the log files: the six levels with their letters and the
// two time formats of the line prefix.

#include <string>

namespace orvf {

inline constexpr int kLogLevelVerbose = 0;
inline constexpr int kLogLevelDebug = 1;
inline constexpr int kLogLevelInfo = 2;
inline constexpr int kLogLevelWarning = 3;
inline constexpr int kLogLevelError = 4;
inline constexpr int kLogLevelFatal = 5;
// A threshold that lets no line through.
inline constexpr int kLogLevelSilent = 6;

extern const std::string kLogLetterVerbose;
extern const std::string kLogLetterDebug;
extern const std::string kLogLetterInfo;
extern const std::string kLogLetterWarning;
extern const std::string kLogLetterError;
extern const std::string kLogLetterFatal;

// Poco date-time formats of the time prefix.
extern const std::string kLogTimeFormatMillis;
extern const std::string kLogTimeFormatSeconds;

}  // namespace orvf
