// A module's AT interpreter on its model's default configuration and a fresh state, for the AT
// command tests, and the answers they compare with.
#pragma once

#include <string>
#include <string_view>

#include "modem/at_interpreter.h"
#include "modem/modem_state.h"
#include "modem/module_config.h"

namespace testbed::modem::testing {

// The answer to a query: its information text, then OK.
inline std::string Info(const std::string& text) { return "\r\n" + text + "\r\n\r\nOK\r\n"; }
inline const std::string kOk = "\r\nOK\r\n";
inline const std::string kError = "\r\nERROR\r\n";

struct Module {
  // An empty `firmware` keeps the model's default firmware.
  explicit Module(ModelKind model, const std::string& firmware = {}) : config(ModuleConfig::Defaults(model)) {
    if (!firmware.empty()) config.firmware = firmware;
  }
  std::string At(std::string_view line) { return Outcome(line).answer; }
  AtOutcome Outcome(std::string_view line) { return InterpretAt(config, state, line); }
  ModuleConfig config;
  ModemState state;
};

}  // namespace testbed::modem::testing
