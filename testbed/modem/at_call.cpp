/*
 * Takes a call text apart in two steps: CallArgs strips the name and the parentheses, and
 * SplitTopLevel cuts the inside at commas, leaving brace lists whole for BraceItems to open with
 * the same splitter. The pieces are views into the caller's text, which must outlive them.
 */
#include "modem/at_call.h"
#include "modem/at_text.h"

#include <cmath>

#include "protocol/text.h"

namespace testbed::modem {

namespace {

std::optional<std::vector<std::string_view>> SplitTopLevel(std::string_view inner) {
  std::vector<std::string_view> args;
  // Only a blank text has no arguments; "1," has two, the second empty.
  if (Trim(inner).empty()) return args;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '{') ++depth;
    // A closing brace without its opening one is refused at once, so "}{" cannot balance out.
    if (c == '}' && --depth < 0) return std::nullopt;
    if (c == ',' && depth == 0) {
      args.push_back(Trim(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (depth != 0) return std::nullopt;
  args.push_back(Trim(inner.substr(start)));
  return args;
}

}  // namespace

std::optional<std::vector<std::string_view>> CallArgs(std::string_view text, std::string_view name) {
  if (text.substr(0, name.size()) != name) return std::nullopt;
  text.remove_prefix(name.size());
  text = Trim(text);
  // Asking for the parenthesis right after the name keeps a shorter name from matching a longer
  // one, such as ucal_rx_start against "ucal_rx_start_v2(...)".
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  // Refuses "f(1)(2)", which passes the test of the outer characters.
  if (text.find_first_of("()") != std::string_view::npos) return std::nullopt;
  return SplitTopLevel(text);
}

std::optional<long> IntArg(std::string_view text) {
  text = Trim(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Nine digits fit a 32-bit long, so std::stol cannot overflow and throw.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long value = std::stol(std::string(text));
  return negative ? -value : value;
}

std::optional<std::vector<long>> IntArgs(const std::vector<std::string_view>& args, size_t count, long low,
                                         long high) {
  if (args.size() != count) return std::nullopt;
  std::vector<long> values;
  for (std::string_view a : args) {
    const auto v = IntArg(a);
    if (!v || *v < low || *v > high) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

std::optional<std::vector<std::string_view>> BraceItems(std::string_view text) {
  text = Trim(text);
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  return SplitTopLevel(text.substr(1, text.size() - 2));
}

RadioLevels LevelsInForce(const ModuleConfig& config, const ModemState& state) {
  return config.radio.With(state.radio.overrides);
}

// std::lround takes halves away from zero: -0.3125 at 8 per dB is -2.5 and gives -3.
long InUnits(double dB, int perDb) { return std::lround(dB * perDb); }

AtOutcome CallOk() { return {std::string(kAtOk)}; }
AtOutcome CallError() { return {std::string(kAtError)}; }
AtOutcome CallInfo(std::string_view text) { return {Info(text)}; }

}  // namespace testbed::modem
