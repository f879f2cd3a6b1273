// "at+xact?": the module's radio access modes and the bands it supports, on K412, K414 and K416
// modules (P270 does not know the command):
//   +XACT: <mode>,<preferred>,<second preferred>,<band>,<band>,...
// The first three fields are mode numbers (6,2,1); then the WCDMA bands as their numbers (1, 2,
// 4, 5, 8) and the LTE bands as 100 + band (101, 102, ..., 166), each model its own set:
//   K414: WCDMA 1, 2, 4, 5, 8; LTE 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28,
//         29, 30, 38, 39, 40, 41, 66
//   K416: WCDMA 1, 2, 4, 5, 8; LTE 1, 2, 3, 4, 5, 7, 8, 12, 13, 14, 17, 18, 19, 20, 21, 25, 26,
//         28, 29, 30, 32, 38, 39, 40, 41, 42, 46, 66
//   K412: WCDMA 1, 5, 8; LTE 1, 3, 5, 7, 8, 20, 28
// The band line ends with CR LF like every information line, followed by the final OK. The set
// and test forms answer ERROR.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretXact(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
