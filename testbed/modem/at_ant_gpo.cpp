/*
 * Answers the one AT command that reads and sets the GPO tables in the modem state. A line with
 * another command, or a module of another model, gives nullopt; a malformed request for this
 * command gives an error outcome.
 */
#include "modem/at_ant_gpo.h"

#include "modem/at_command_form.h"

namespace testbed::modem {

namespace {

// Each index and value pair ends with a comma, the last one too.
std::string GpoLine(size_t table, const GpoTable& values) {
  std::string text = "+GTANTGPOCFG: " + std::to_string(table) + ",";
  for (size_t i = 0; i < kGpoIndexes; ++i) text += std::to_string(i) + "," + std::to_string(values[i]) + ",";
  return text;
}

AtOutcome Write(AntennaState& antenna, std::string_view args) {
  auto fields = SplitArgs(args);
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();  // the closing comma
  // A table number and whole pairs make an odd count of at least three: "0,5,1" passes, "0,5" does
  // not.
  if (fields.size() < 3 || (fields.size() - 1) % 2 != 0) return AtError();
  const auto table = ArgNumber(fields[0], kGpoTables - 1);
  if (!table) return AtError();
  // Working on a copy means one bad pair rejects the whole command. Indexes not named keep their
  // values, and a repeated index takes the last one given.
  GpoTable values = antenna.gpo[*table];
  for (size_t i = 1; i < fields.size(); i += 2) {
    const auto index = ArgNumber(fields[i], kGpoIndexes - 1);
    const auto value = ArgNumber(fields[i + 1], kMaxGpoValue);
    if (!index || !value) return AtError();
    values[*index] = *value;
  }
  antenna.gpo[*table] = values;
  return AtChanged();
}

}  // namespace

std::optional<AtOutcome> InterpretAntGpo(const ModuleConfig& config, ModemState& state, std::string_view line) {
  const auto command = ParseExtended(line);
  if (!command || command->name != "+GTANTGPOCFG" || config.model != ModelKind::K416) return std::nullopt;
  switch (command->form) {
    case AtForm::Test:
      return AtOk();
    case AtForm::Query:
      return AtInfo(GpoLine(0, state.antenna.gpo[0]) + "\r\n" + GpoLine(1, state.antenna.gpo[1]));
    case AtForm::Set:
      return Write(state.antenna, command->args);
    case AtForm::Action:
      break;
  }
  return AtError();
}

}  // namespace testbed::modem
