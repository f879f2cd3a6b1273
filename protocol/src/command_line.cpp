/*
 * Splits a Windows command line into arguments, joins arguments back into a line, and lists the
 * file names a program name may stand for. The program name follows simpler rules than the other
 * arguments, so ParseCommandLine takes it with FirstToken and applies the backslash rules only to
 * the rest. BuildCommandLine keeps the same split, and QuoteArgument writes the escapes that
 * ParseCommandLine undoes.
 */
#include "protocol/command_line.h"

#include "protocol/text.h"

namespace testbed::commandline {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string FirstToken(std::string_view line, std::string_view* rest) {
  // The program name: quotes switch blanks on and off as part of the name and are dropped;
  // backslashes are plain characters.
  size_t i = 0;
  bool quoted = false;
  std::string token;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      token += line[i];
    }
    ++i;
  }
  if (rest != nullptr) *rest = line.substr(i);
  return token;
}

std::vector<std::string> ParseCommandLine(std::string_view line) {
  std::vector<std::string> args;
  // An empty line gives no arguments, but a line that starts with a blank gives an empty program
  // name first.
  if (line.empty()) return args;
  std::string_view rest;
  args.push_back(FirstToken(line, &rest));
  size_t i = 0;
  while (true) {
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i >= rest.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < rest.size()) {
      const char c = rest[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < rest.size() && rest[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Backslashes are special only before a quote, where each pair gives one: three and a
        // quote give one backslash and a literal quote.
        if (i < rest.size() && rest[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the code below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote inside quotes is one literal quote and the quoted part goes on: "a""b"
        // gives a"b.
        if (quoted && i + 1 < rest.size() && rest[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && IsBlank(c)) break;
      arg += c;
      ++i;
    }
    // Pushed even when empty, so "" on the line counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteArgument(std::string_view argument) {
  // An empty argument needs quotes too, or it would vanish when parsed.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string BuildCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    if (i == 0) {
      // The program name takes no escapes: quote it only when it holds a blank.
      const std::string& name = arguments[0];
      if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
        line += '"' + name + '"';
      } else {
        line += name;
      }
    } else {
      line += QuoteArgument(arguments[i]);
    }
  }
  return line;
}

std::string_view FileNamePart(std::string_view name) {
  // The colon counts as a separator, so C:tool gives tool.
  const std::size_t slash = name.find_last_of("\\/:");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string> ProgramNameVariants(std::string_view name) {
  const std::string_view file = FileNamePart(name);
  std::vector<std::string> variants;
  // Only the file part is searched, so v1.2\tool still gets .exe, and that variant comes first.
  if (file.find('.') == std::string_view::npos) {
    variants.push_back(std::string(name) + ".exe");
    variants.emplace_back(name);
  } else if (EndsWithNoCase(file, ".exe")) {
    variants.emplace_back(name);
    variants.emplace_back(name.substr(0, name.size() - 4));
  } else {
    variants.emplace_back(name);
  }
  return variants;
}

}  // namespace testbed::commandline
