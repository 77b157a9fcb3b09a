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

inline const std::string kLogLetterVerbose = "V";
inline const std::string kLogLetterDebug = "D";
inline const std::string kLogLetterInfo = "I";
inline const std::string kLogLetterWarning = "W";
inline const std::string kLogLetterError = "E";
inline const std::string kLogLetterFatal = "F";

// Poco date-time formats of the time prefix.
inline const std::string kLogTimeFormatMillis = "%Y-%m-%d %H:%M:%S.%i";
inline const std::string kLogTimeFormatSeconds = "%Y-%m-%d %H:%M:%S";

}  // namespace orvf
