// The test tool's command line: the aliases, the option buffer and the parameters cut out of it,
// and the split of an option's tail into item fields. A line or parameter either fits its buffer
// whole or is refused; a parameter taken is exactly the text its rule names, never a cut of it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "core/globals.h"
#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "rfmeasure/outside_tool.h"

namespace {

// What TakeAtParameter must give for the buffer: the text strictly between the first "[" and the
// last "]" of its trimmed copy; nothing when either is missing.
bool ExpectedAtText(std::string* pText) {
  char szWork[kCmdLineSize] = {};
  CopyText(szWork, m_szCmdLineBuffer);
  Trim(szWork);
  const char* pOpen = std::strchr(szWork, '[');
  const char* pClose = std::strrchr(szWork, ']');
  if (pOpen == nullptr || pClose == nullptr) return false;
  *pText = pClose > pOpen ? std::string(pOpen + 1, pClose) : std::string();
  return true;
}

void CheckTail() {
  char szParam[kParamSize];
  std::memset(szParam, 'x', sizeof szParam);
  if (!TakeTail(szParam)) return;
  const std::size_t length = strnlen(szParam, sizeof szParam);
  if (length == sizeof szParam) fuzz::Broken("a tail without its NUL");
  if (length == 0) fuzz::Broken("an empty tail was taken");
  if (std::strstr(m_szCmdLineBuffer, szParam) == nullptr) fuzz::Broken("a tail that is not part of the line");
  for (const std::string& field : SplitItemFields(szParam)) {
    if (field.empty() || field.size() >= static_cast<std::size_t>(kItemFieldSize)) fuzz::Broken("an item field out of size");
    if (field.find_first_of(",#$") != std::string::npos) fuzz::Broken("an item field holds a separator");
  }
}

void CheckAtText() {
  char szParam[kParamSize];
  std::string expected;
  const bool bBrackets = ExpectedAtText(&expected);
  if (!TakeAtParameter(szParam)) {
    if (bBrackets && expected.size() < sizeof szParam && expected.find('\0') == std::string::npos) {
      fuzz::Broken("an -at: text that fits was refused");
    }
    return;
  }
  if (!bBrackets) fuzz::Broken("an -at: text was taken without its brackets");
  if (expected != szParam) fuzz::Broken("the -at: text is not the text between the brackets");
}

void CheckToolTail(const char* szWord) {
  char szParam[kToolParamSize];
  const char* pStart = std::strstr(m_szCmdLineBuffer, szWord);
  const std::string expected = pStart != nullptr ? pStart : m_szCmdLineBuffer;
  if (!TakeToolTail(szWord, szParam)) {
    if (expected.size() < sizeof szParam) fuzz::Broken("a tool tail that fits was refused");
    return;
  }
  if (expected != szParam) fuzz::Broken("the tool tail is not the line from its word on");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The refusals are printed; the fuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line as the program gets it: a text, up to a NUL.
  const std::string raw(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  plat::CString strLine(raw.c_str());
  plat::CString strSaved;
  const AliasResult alias = ApplyAliases(strLine, strSaved);
  const std::string line = strLine.GetString();
  if (alias == ALIAS_NONE || alias == ALIAS_MIXED_CASE) {
    if (line != raw) fuzz::Broken("a line without an applied alias changed");
  } else if (raw != strSaved.GetString()) {
    fuzz::Broken("the saved line is not the line before the alias");
  }

  const bool bFilled = FillCmdLineBuffer(strLine);
  if (bFilled != (line.size() < static_cast<std::size_t>(kCmdLineSize))) fuzz::Broken("a line refused or taken wrongly");
  if (!bFilled) {
    if (m_szCmdLineBuffer[0] != '\0') fuzz::Broken("a refused line left text to run");
    return 0;
  }
  if (line != m_szCmdLineBuffer) fuzz::Broken("the buffer does not hold the line");
  (void)IsRecognisedOption(m_szCmdLineBuffer);
  CheckTail();
  CheckAtText();
  for (const char* szWord : {"GNSS", "OrvikGNSS.exe", "KestrelCMD.exe"}) CheckToolTail(szWord);
  return 0;
}
