// The module's AT command interpreter: one command line in, the answer text out, in the module's
// verbose form ("\r\n<information>\r\n\r\nOK\r\n", "\r\nOK\r\n" or "\r\nERROR\r\n"; a SIM that is
// missing answers "\r\n+CME ERROR: 10\r\n"). Commands are matched without regard to case; blanks
// around "=" are allowed. Unknown commands answer ERROR. Echo is the port's business.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "modem/modem_state.h"
#include "modem/output_stream.h"
#include "modem/module_config.h"

namespace testbed::modem {

inline constexpr size_t kMaxAtLine = 4096;  // longer lines answer ERROR

struct AtOutcome {
  std::string answer;
  bool changed = false;  // the stored state changed
  bool restart = false;  // the module restarts after answering
  std::shared_ptr<OutputStream> stream = nullptr;  // what the module sends after the answer, if anything
};

// Interprets one line (without its CR; trailing CR, LF and NUL bytes are ignored).
AtOutcome InterpretAt(const ModuleConfig& config, ModemState& state, std::string_view line);

inline constexpr std::string_view kAtOk = "\r\nOK\r\n";
inline constexpr std::string_view kAtError = "\r\nERROR\r\n";

}  // namespace testbed::modem
