// The Windows command-line rules: how the C runtime splits a raw line into arguments, and the
// quoting that gives any argument back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/internal/process_spawn.h"
#include "plat/process.h"

using plat::detail::BuildCommandLine;
using plat::detail::ParseCommandLine;
using plat::detail::QuoteArgument;

namespace {

struct ParseCase {
  const char* line;
  std::vector<std::string> argv;
};

TEST(CommandLine, ParsesAsTheCRuntimeDoes) {
  const ParseCase cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {"-f:BODYSAR", {"-f:BODYSAR"}},
      {"prog a b", {"prog", "a", "b"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      // The program name takes no escapes: a backslash before a quote stays a backslash.
      {"\"C:\\Program Files\\x.exe\\\" y", {"C:\\Program Files\\x.exe\\", "y"}},
      {"C:\\dir\\x.exe\\ a", {"C:\\dir\\x.exe\\", "a"}},
      {"x\"y z\"w a", {"xy zw", "a"}},
      // Backslashes count only before a quote.
      {"p a\\b c\\\\d", {"p", "a\\b", "c\\\\d"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a\\\\\"", {"p", "a\\"}},
      // "" inside quotes is a literal quote; an empty quoted argument is kept.
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"\"", {"p", ""}},
      {"p \"\" \"\"", {"p", "", ""}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      // An unclosed quote runs to the end of the line.
      {"p \"a b", {"p", "a b"}},
      {"p\ta\t\tb  ", {"p", "a", "b"}},
      {"-at:[at+bodysaren=1#ok#5000]", {"-at:[at+bodysaren=1#ok#5000]"}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(ParseCommandLine(c.line), c.argv) << "line: " << c.line;
}

TEST(CommandLine, QuotingGivesEveryArgumentBack) {
  const std::vector<std::string> arguments = {
      "plain", "", "two words", "tab\there", "quote\"inside", "\"", "\\", "trailing\\", "two\\\\",
      "slash\\\"quote", "ends with slash\\", "\\\\server\\share", "a\"\"b", "$(x) `y` ;|&<>",
  };
  for (const std::string& arg : arguments) {
    const std::string line = BuildCommandLine({"prog", arg});
    const auto parsed = ParseCommandLine(line);
    ASSERT_EQ(parsed.size(), 2u) << line;
    EXPECT_EQ(parsed[1], arg) << line;
  }
  EXPECT_EQ(QuoteArgument("simple"), "simple");
  EXPECT_EQ(QuoteArgument("a b\\"), "\"a b\\\\\"");
  EXPECT_EQ(BuildCommandLine({"C:\\Program Files\\x.exe", "a"}), "\"C:\\Program Files\\x.exe\" a");
}

TEST(CommandLine, OwnLineStaysStable) {
  // The line is taken once at start-up; both forms agree and keep their address.
  const char* narrow = plat::GetCommandLineA();
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow, plat::GetCommandLineA());
  const plat::WCHAR* wide = plat::GetCommandLineW();
  size_t i = 0;
  for (; narrow[i] != '\0'; ++i) ASSERT_EQ(wide[i], static_cast<plat::WCHAR>(static_cast<unsigned char>(narrow[i])));
  EXPECT_EQ(wide[i], 0);
}

}  // namespace
