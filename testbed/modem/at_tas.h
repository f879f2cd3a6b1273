// The TAS commands. Which command names the firmware knows depends on the model and firmware:
//   K416, and K414 from firmware release 02 on: AT+GTTASEN, AT+GTTASCLEAR, AT+GTTAS, AT+GTTASCFG,
//     AT+GTTASPROFILE;
//   K414 with firmware of an earlier release (the fourth dotted field of the firmware text below 2,
//     "33790.1100.00.01.09"): the older names AT+GTRTSAREN, AT+GTRTSARCLEAR, AT+GTRTSAR,
//     AT+GTRTSARCFG, without a profile command (tables go to the selected profile, 0 from the
//     factory);
//   K412 and P270: none.
// Names of the other set are left to the rest of the interpreter, which answers ERROR.
//
// Answers: "+GTTASEN: 1"; "+GTTASPROFILE: 0"; "+GTTASCFG: 0,0,100,100"; AT+GTTAS? lists the
// selected profile's table after a "+GTTAS:" line, one row a line as "1,230,\"0x1\"" (table number
// 1 WCDMA or 2 LTE, the value in decimal without leading zeros, the band's mask in lower-case hex),
// WCDMA rows first, each in rising band order. AT+GTTAS=<table text> writes the named bands of the
// selected profile (a band without a row gets one); AT+GTTASCLEAR puts the TAS settings back to
// their factory state (tas_state.h: switch off, profile 0, factory parameters, both tables
// cleared).
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

enum class TasCommandSet { None, Tas, Rtsar };

TasCommandSet TasCommandsOf(const ModuleConfig& config);

// The outcome of a TAS command of the module's command set; nothing for any other line.
std::optional<AtOutcome> InterpretTas(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
