// The command interpreter's reading of a "/C" text: any text is either refused with a reason or
// read into commands, the first standing alone and each later one joined by "&" or "&&", every
// redirection naming a file for handle 1 or 2. Its "%NAME%" expansion leaves a text whose names
// are all unknown as it is, and puts a known name's value in place of each reference.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "internal/process_spawn.h"

using namespace plat::detail;

namespace {

std::optional<std::string> NoVariable(std::string_view) { return std::nullopt; }
std::optional<std::string> EmptyVariable(std::string_view) { return std::string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (ExpandVariables(text, NoVariable) != text) fuzz::Broken("an expansion without variables changed the text");
  if (ExpandVariables(text, EmptyVariable).size() > text.size()) fuzz::Broken("empty values made the text longer");
  const ParseResult parsed = ParseInterpreterLine(text);
  if (!parsed.error.empty()) return 0;
  if (parsed.commands.empty()) fuzz::Broken("an understood line holds no command");
  for (std::size_t i = 0; i < parsed.commands.size(); ++i) {
    const Command& c = parsed.commands[i];
    if ((i == 0) != (c.joint == Joint::kFirst)) fuzz::Broken("a command is joined wrongly");
    for (const Redirection& r : c.redirections) {
      if (r.target.empty()) fuzz::Broken("a redirection names no file");
      if (r.fd != 1 && r.fd != 2) fuzz::Broken("a redirection is for a handle other than 1 or 2");
    }
  }
  return 0;
}
