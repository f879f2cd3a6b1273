/*
 * Answers the antenna tuning commands out of the AntennaState inside ModemState.
 * InterpretAntTuning parses the line, decides by model and name whether the command is known,
 * answers the test form itself and hands the rest to Switch, ConfigureTuner or MipiConfig. An
 * empty optional passes the line on; an error outcome ends it here. Table writes are gathered in a
 * local copy and stored only once every field has passed.
 */
#include "modem/at_ant_tuning.h"

#include <vector>

#include "modem/at_command_form.h"

namespace testbed::modem {

namespace {

// A switch that reads as "<name>: <value>" and takes 0 or 1.
AtOutcome Switch(const ExtendedCommand& command, uint32_t& field) {
  if (command.form == AtForm::Query) return AtInfo(command.name + ": " + std::to_string(field));
  const auto value = ArgNumber(command.args, 1);
  if (command.form != AtForm::Set || !value) return AtError();
  field = *value;
  return AtChanged();
}

AtOutcome ConfigureTuner(const ExtendedCommand& command, AntennaState& antenna) {
  if (command.form == AtForm::Query) {
    std::string text;
    for (size_t u = 0; u < kTuners; ++u) {
      text += (u == 0 ? "" : "\r\n") + std::string("+GTANTTUNERCFG: ") + std::to_string(u);
      for (uint32_t field : antenna.tuners[u]) text += "," + std::to_string(field);
    }
    return AtInfo(text);
  }
  if (command.form != AtForm::Set) return AtError();
  const auto fields = SplitArgs(command.args);
  // Checked before the loop, which reads fields[i + 1] without looking at the size.
  if (fields.size() != kTunerFields + 1) return AtError();
  const auto tuner = ArgNumber(fields[0], kTuners - 1);
  if (!tuner) return AtError();
  TunerConfig config{};
  for (size_t i = 0; i < kTunerFields; ++i) {
    const auto n = ArgNumber(fields[i + 1], kMaxTunerField);
    if (!n) return AtError();
    config[i] = *n;
  }
  antenna.tuners[*tuner] = config;
  return AtChanged();
}

std::string MipiLine(size_t tuner, size_t table, const MipiTable& values) {
  std::string text = "+GTANTMIPICFG: " + std::to_string(tuner) + ",0," + std::to_string(table);
  for (size_t k = 0; k < kMipiIndexes; ++k) text += "," + std::to_string(k) + "," + std::to_string(values[k]);
  return text;
}

AtOutcome MipiConfig(const ExtendedCommand& command, AntennaState& antenna) {
  if (command.form != AtForm::Set) return AtError();
  const auto fields = SplitArgs(command.args);
  // SplitArgs gives at least one field, so fields[0] exists even for an empty argument text.
  const auto tuner = ArgNumber(fields[0], kTuners - 1);
  if (!tuner || fields.size() < 2 || fields[1] != "0") return AtError();
  if (fields.size() == 2) {
    return AtInfo(MipiLine(*tuner, 0, antenna.mipi[*tuner][0]) + "\r\n" + MipiLine(*tuner, 1, antenna.mipi[*tuner][1]));
  }
  const auto table = ArgNumber(fields[2], kMipiTables - 1);
  // Behind the three leading fields must come whole pairs: "0,0,1,5,200" has 5 fields and passes,
  // while a closing comma makes 6 and is refused, as (6 - 3) % 2 is 1.
  if (!table || fields.size() < 5 || (fields.size() - 3) % 2 != 0) return AtError();
  // Starting from the stored table keeps the values of indexes the command leaves out; for an
  // index given twice the last value stands.
  MipiTable values = antenna.mipi[*tuner][*table];
  for (size_t i = 3; i < fields.size(); i += 2) {
    const auto index = ArgNumber(fields[i], kMipiIndexes - 1);
    const auto value = ArgNumber(fields[i + 1], kMaxMipiValue);
    if (!index || !value) return AtError();
    values[*index] = *value;
  }
  antenna.mipi[*tuner][*table] = values;
  return AtChanged();
}

}  // namespace

std::optional<AtOutcome> InterpretAntTuning(const ModuleConfig& config, ModemState& state, std::string_view line) {
  const auto command = ParseExtended(line);
  if (!command) return std::nullopt;
  const bool k414 = config.model == ModelKind::K414;
  AntennaState& antenna = state.antenna;
  if (command->name == "+GTANTTUNINGEN" && (k414 || config.model == ModelKind::K416)) {
    if (command->form == AtForm::Test) return AtOk();
    // Switch writes through a uint32_t reference, so the flag goes through a local; after a query
    // or an error it comes back unchanged.
    uint32_t enabled = antenna.tuningEnabled ? 1 : 0;
    const AtOutcome out = Switch(*command, enabled);
    antenna.tuningEnabled = enabled == 1;
    return out;
  }
  if (!k414) return std::nullopt;
  const bool known = command->name == "+GTANTTUNEMODE" || command->name == "+GTANTCTRLMODE" ||
                     command->name == "+GTANTTUNERCFG" || command->name == "+GTANTMIPICFG";
  if (!known) return std::nullopt;
  // Answered here, as the handlers below refuse the test form.
  if (command->form == AtForm::Test) return AtOk();
  if (command->name == "+GTANTTUNEMODE") return Switch(*command, antenna.tuneMode);
  if (command->name == "+GTANTCTRLMODE") return Switch(*command, antenna.controlMode);
  if (command->name == "+GTANTTUNERCFG") return ConfigureTuner(*command, antenna);
  return MipiConfig(*command, antenna);
}

}  // namespace testbed::modem
