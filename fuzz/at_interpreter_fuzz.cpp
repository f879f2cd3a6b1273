// The testbed modem's AT interpreter: the first byte picks the module model, the second its SIM
// (see below), the rest is a session of command lines (split at CR) run against one module state,
// as the COM port and the AT services feed it. Every line is answered in the module's verbose form.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "modem/at_interpreter.h"
#include "modem/modem_state.h"
#include "modem/module_config.h"

using namespace testbed::modem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const ModelKind kModels[] = {ModelKind::K412, ModelKind::K414, ModelKind::K416, ModelKind::P270};
  const ModelKind model = kModels[in.Byte() % 4];
  static const ModuleConfig configs[] = {ModuleConfig::Defaults(ModelKind::K412), ModuleConfig::Defaults(ModelKind::K414),
                                         ModuleConfig::Defaults(ModelKind::K416), ModuleConfig::Defaults(ModelKind::P270)};
  // The second byte sets what the laptop description may change: the SIM's state and kind, a
  // card in the second slot.
  ModuleConfig config = configs[static_cast<int>(model)];
  const std::uint8_t laptop = in.Byte();
  static const SimState kSims[] = {SimState::Ready, SimState::Pin, SimState::Puk, SimState::Absent};
  static const SimKind kKinds[] = {SimKind::Usim, SimKind::Sim, SimKind::Esim, SimKind::Usim};
  config.sim = kSims[laptop % 4];
  config.simKind = kKinds[(laptop >> 2) % 4];
  config.slot2Card = (laptop & 0x10) != 0;
  ModemState state;
  int lines = 0;
  while (!in.Empty() && ++lines <= 64) {
    const std::string_view line = in.Until('\r');
    const AtOutcome outcome = InterpretAt(config, state, line);
    const std::string& a = outcome.answer;
    if (a.size() < 4 || a.compare(0, 2, "\r\n") != 0 || a.compare(a.size() - 2, 2, "\r\n") != 0) {
      fuzz::Broken("an answer is not framed by CR LF");
    }
  }
  return 0;
}
