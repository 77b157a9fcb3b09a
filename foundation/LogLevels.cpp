#include "foundation/LogLevels.h"

// Defined here once, for the reason foundation/Constants.cpp gives.

namespace orvf {

const std::string kLogLetterVerbose = "V";
const std::string kLogLetterDebug = "D";
const std::string kLogLetterInfo = "I";
const std::string kLogLetterWarning = "W";
const std::string kLogLetterError = "E";
const std::string kLogLetterFatal = "F";
const std::string kLogTimeFormatMillis = "%Y-%m-%d %H:%M:%S.%i";
const std::string kLogTimeFormatSeconds = "%Y-%m-%d %H:%M:%S";

}  // namespace orvf
