/*
 * Splits an extended command line into name, form and argument text, and reads the arguments for
 * the command families. ExtendedCommand::args and the SplitArgs fields are views into the line, so
 * the line must outlive them.
 */
#include "modem/at_command_form.h"
#include "modem/at_text.h"

#include <charconv>

#include "protocol/text.h"

namespace testbed::modem {

std::optional<ExtendedCommand> ParseExtended(std::string_view line) {
  if (line.size() < 4 || ToUpperAscii(line.substr(0, 3)) != "AT+") return std::nullopt;
  // Cut behind "AT", so that the name keeps its "+".
  const std::string_view rest = line.substr(2);
  const size_t end = rest.find_first_of("=? \t");
  ExtendedCommand command;
  command.name = ToUpperAscii(rest.substr(0, end));
  const std::string_view after = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
  if (after.empty()) {
    command.form = AtForm::Action;
  } else if (after == "?") {
    command.form = AtForm::Query;
  } else if (after.front() == '=') {
    command.args = Trim(after.substr(1));
    // The text is trimmed before the comparison, so "= ?" is a test form too.
    command.form = command.args == "?" ? AtForm::Test : AtForm::Set;
  } else {
    command.name.clear();
    command.form = AtForm::Set;
  }
  return command;
}

std::vector<std::string_view> SplitArgs(std::string_view args) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t comma = args.find(',');
    // Without a comma, find gives npos and substr takes the whole rest; an empty text therefore
    // yields one empty field.
    parts.push_back(Trim(args.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    args.remove_prefix(comma + 1);
  }
}

std::optional<uint32_t> ArgNumber(std::string_view text, uint32_t max) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow shows in ec, and trailing characters as in "7x" leave end short of the text's end.
  if (text.empty() || text.front() == '+' || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

AtOutcome AtInfo(std::string_view text) { return {Info(text)}; }
AtOutcome AtOk() { return {std::string(kAtOk)}; }
AtOutcome AtChanged() { return {std::string(kAtOk), true}; }
AtOutcome AtError() { return {std::string(kAtError)}; }

}  // namespace testbed::modem
