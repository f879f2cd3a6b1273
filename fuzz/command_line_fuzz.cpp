// Raw command lines, as a program of the platform layer takes them apart: any line splits into
// arguments, and arguments joined into a line split back into themselves (a program name holding
// a double quote cannot be written on a line, so it is left out of that promise).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "internal/process_spawn.h"

using namespace plat::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  std::string_view rest;
  const std::string first = FirstToken(line, &rest);
  if (rest.size() > line.size()) fuzz::Broken("the rest after the program name is longer than the line");
  std::vector<std::string> args = ParseCommandLine(line);
  if (!line.empty() && (args.empty() || args[0] != first)) {
    fuzz::Broken("the first argument is not the program name");
  }

  // The same bytes as a list of arguments, split at NUL bytes.
  std::vector<std::string> list;
  fuzz::Input in(data, size);
  while (!in.Empty()) list.emplace_back(in.Until('\0'));
  if (list.empty() || list[0].find('"') != std::string::npos) return 0;
  const std::string joined = BuildCommandLine(list);
  if (ParseCommandLine(joined) != list) fuzz::Broken("arguments joined into a line do not split back");
  return 0;
}
