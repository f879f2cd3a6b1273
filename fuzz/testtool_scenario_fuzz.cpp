// The scenario reader: a Skeleton.ini of any bytes is read line by line, each line whole (a line
// longer than the buffer is marked so and never split into lines of its own), and split into its
// first word and its trimmed parameter text; a command word names its command back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "plat/afx_file.h"
#include "plat/text.h"
#include "scenario_lines.h"
#include "scenario_runner.h"

namespace {

constexpr const char* kFile = "C:\\TestTool\\Skeleton.ini";
constexpr std::size_t kKept = kScenarioLineSize - 1;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lines of the bytes: each up to its LF, a CR before the LF not counted.
std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string line(bytes.substr(0, end));
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return lines;
}

void CheckSplit(const char* szText) {
  ScenarioLine line;
  SplitScenarioLine(szText, &line);
  const std::size_t word = std::strlen(line.szWord);
  for (std::size_t i = 0; i < word; ++i) {
    if (IsSeparator(line.szWord[i])) fuzz::Broken("a first word holds a separator");
  }
  const char* pFirst = szText;
  while (*pFirst != '\0' && IsSeparator(*pFirst)) ++pFirst;
  if ((word == 0) != (*pFirst == '\0')) fuzz::Broken("a line with a word gave none, or one without gave one");
  if (std::strncmp(pFirst, line.szWord, word) != 0) fuzz::Broken("the first word is not the line's");
  const std::size_t param = std::strlen(line.szParam);
  if (param > 0 && (IsSeparator(line.szParam[0]) || line.szParam[param - 1] == ' ')) fuzz::Broken("an untrimmed parameter");
  if (IsScenarioComment(line) && !IsSkippedScenarioLine(line)) fuzz::Broken("a comment that is not skipped");
  const int iType = FindScenarioCommand(line.szWord);
  if (iType >= 0 && plat::_stricmp(ScenarioCommandName(iType), line.szWord) != 0) {
    fuzz::Broken("a command word names another command");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  std::filesystem::create_directories(folder);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(folder / "Skeleton.ini", bytes);

  // Binary: the lines are exactly those of the bytes.
  const std::vector<std::string> expected = Lines(bytes);
  plat::CStdioFile file;
  if (!file.Open(kFile, plat::CStdioFile::modeRead | plat::CStdioFile::typeBinary)) fuzz::Broken("the file did not open");
  char szText[kScenarioLineSize];
  std::size_t n = 0;
  for (ScenarioRead read; (read = ReadScenarioLine(file, szText)) != ScenarioRead::End; ++n) {
    if (n >= expected.size()) fuzz::Broken("more lines read than the file holds");
    const std::string& want = expected[n];
    if ((read == ScenarioRead::TooLong) != (want.size() > kKept)) fuzz::Broken("a line marked too long wrongly");
    const std::string head = want.substr(0, std::min(kKept, want.size()));
    if (std::strcmp(szText, head.c_str()) != 0) fuzz::Broken("a line's text is not its head");
    CheckSplit(szText);
  }
  if (n != expected.size()) fuzz::Broken("fewer lines read than the file holds");
  file.Close();

  // As the runner reads it: the same lines, a byte-order mark at the start left out, every
  // Ctrl-Z kept, read twice as the runner's two passes do.
  const bool bMark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  const std::vector<std::string> withoutMark = bMark ? Lines(bytes.substr(3)) : expected;
  if (!OpenScenarioFile(file, kFile)) fuzz::Broken("the file did not open");
  for (int pass = 0; pass < 2; ++pass) {
    RewindScenario(file);
    n = 0;
    for (ScenarioRead read; (read = ReadScenarioLine(file, szText)) != ScenarioRead::End; ++n) {
      if (n >= withoutMark.size()) fuzz::Broken("more lines read than the file holds after its mark");
      const std::string head = withoutMark[n].substr(0, std::min(kKept, withoutMark[n].size()));
      if (std::strcmp(szText, head.c_str()) != 0) fuzz::Broken("a line read past its mark is not its head");
    }
    if (n != withoutMark.size()) fuzz::Broken("fewer lines read than the file holds after its mark");
  }
  file.Close();
  return 0;
}
