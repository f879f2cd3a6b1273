// A stand-in for the SAR MBIM library in the DPR API library's tests: AtSendInterface records
// every line in "standin.log" beside the host executable and answers from "standin.ini" there
// (lines "<line start>|<result>|<answer>", first match wins, without regard to case; default 0
// and "OK"). The power table lives in "standin_table.bin" (factory table until a set).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/crt.h"
#include "plat/errors.h"
#include "plat/modules.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;

namespace {

// A null module means the running executable, so this is the host's folder and not that of this
// library. The closing backslash is kept: "C:\A\host.exe" gives "C:\A\", to which callers add a
// bare file name.
std::string Folder() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text = path;
  const size_t at = text.find_last_of('\\');
  return at == std::string::npos ? std::string() : text.substr(0, at + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Keeps each command on one log line, since commands end in "\r\n".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The counts must match the rows filled in, 6 and 45. Each row gets its two numbers and one value
// four times: {3, 4} becomes 3, 4 and four times 368, while rows starting with 30 get 352.
void FactoryTable(BodySarPowerTable& table) {
  const int bands3G[6] = {1, 2, 4, 5, 8, 6};
  const int rows4G[45][2] = {{1, 0},  {2, 0},  {3, 0},  {3, 4},  {4, 0},  {5, 0},  {5, 4},  {7, 0},  {7, 4},
                             {8, 0},  {12, 0}, {13, 0}, {14, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0},
                             {25, 0}, {26, 0}, {28, 0}, {28, 1}, {29, 0}, {30, 0}, {32, 0}, {38, 0}, {38, 4},
                             {39, 0}, {39, 4}, {40, 0}, {40, 1}, {40, 4}, {40, 5}, {41, 0}, {41, 1}, {41, 4},
                             {41, 5}, {41, 32}, {41, 33}, {41, 36}, {41, 37}, {42, 0}, {46, 0}, {66, 0}, {66, 4}};
  table.max_tx_pwr_3g.numOverrideElts = 6;
  for (int i = 0; i < 6; ++i) {
    table.max_tx_pwr_3g.overrideVals[i] = {static_cast<WORD>(bands3G[i]), 0, {376, 376, 376, 376}};
  }
  table.max_tx_pwr_4g.numOverrideElts = 45;
  for (int i = 0; i < 45; ++i) {
    const WORD p = rows4G[i][0] == 30 ? 352 : 368;
    table.max_tx_pwr_4g.overrideVals[i] = {static_cast<WORD>(rows4G[i][0]), static_cast<WORD>(rows4G[i][1]), {p, p, p, p}};
  }
}

// The stored image is bytes 6 to 1453 of the table. LoadTable and StoreTable must use the same
// range, or saved files would be read back shifted.
constexpr size_t kImageStart = 6;
constexpr size_t kImageSize = 1448;

void LoadTable(BodySarPowerTable& table) {
  BodySarPowerTable image{};
  // Filled first, so that a missing file gives the factory table and a short one keeps factory
  // values where its bytes run out.
  FactoryTable(image);
  if (std::FILE* file = plat::fopen((Folder() + "standin_table.bin").c_str(), "rb")) {
    std::fread(reinterpret_cast<BYTE*>(&image) + kImageStart, 1, kImageSize, file);
    std::fclose(file);
  }
  // The first 6 bytes of the caller's table are left as they were.
  std::memcpy(reinterpret_cast<BYTE*>(&table) + kImageStart, reinterpret_cast<BYTE*>(&image) + kImageStart, kImageSize);
}

void StoreTable(const BodySarPowerTable& table) {
  if (std::FILE* file = plat::fopen((Folder() + "standin_table.bin").c_str(), "wb")) {
    std::fwrite(reinterpret_cast<const BYTE*>(&table) + kImageStart, 1, kImageSize, file);
    std::fclose(file);
  }
}

}  // namespace

// Logs the command, checks its form, looks for a rule, moves the table if there is one and then
// writes the answer. The answer is filled in even when a rule sets a nonzero result.
extern "C" SARMBIM_API LONG AtSendInterface(const WCHAR* command, WCHAR* answer, DWORD* answerLength,
                                            BodySarPowerTable* table) {
  if (command == nullptr || answer == nullptr || answerLength == nullptr) return E_POINTER;
  const std::string line = ToAnsi(std::u16string_view(command));
  const std::string lower = Lower(line);
  // Written before the form check, so rejected commands show up in the log too. Closing the file
  // on each call lets a test read it while the host is still running.
  if (std::FILE* log = plat::fopen((Folder() + "standin.log").c_str(), "ab")) {
    std::fprintf(log, "%s%s\n", Escape(line).c_str(), table != nullptr ? " [table]" : "");
    std::fclose(log);
  }
  // The command must start with "at" in either case and end with "\r\n". The length test comes
  // first because the last comparison starts two characters before the end.
  if (lower.size() < 4 || lower.compare(0, 2, "at") != 0 || lower.compare(lower.size() - 2, 2, "\r\n") != 0) {
    return E_ABORT;
  }
  LONG result = 0;
  std::string text = "OK";
  if (std::FILE* rules = plat::fopen((Folder() + "standin.ini").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, rules) != nullptr) {
      std::string rule = buffer;
      while (!rule.empty() && (rule.back() == '\n' || rule.back() == '\r')) rule.pop_back();
      const size_t a = rule.find('|');
      const size_t b = a == std::string::npos ? std::string::npos : rule.find('|', a + 1);
      // Lines with fewer than two bars are skipped, so blank lines do no harm. "AT+X|5|ERR" makes
      // commands that start with AT+X return 5 with the answer "ERR", and any further bars belong
      // to the answer.
      if (b == std::string::npos) continue;
      const std::string start = Lower(rule.substr(0, a));
      // An empty line start matches every command, so such a rule works as a default at the end.
      if (lower.compare(0, start.size(), start) != 0) continue;
      result = std::atol(rule.substr(a + 1, b - a - 1).c_str());
      text = rule.substr(b + 1);
      break;
    }
    std::fclose(rules);
  }
  // A rule with a nonzero result leaves both the caller's table and the stored one untouched, as
  // for a command that failed.
  if (result == 0 && table != nullptr) {
    if (lower.rfind("at+bodysar?", 0) == 0) LoadTable(*table);
    if (lower.rfind("at+bodysar=", 0) == 0) StoreTable(*table);
  }
  const std::u16string wide = ToWide(text);
  // Longer answers are cut to leave room for the NUL, which the returned length doesn't count.
  const size_t count = wide.size() < sarmbim::kAnswerChars - 1 ? wide.size() : sarmbim::kAnswerChars - 1;
  std::memcpy(answer, wide.data(), count * sizeof(WCHAR));
  answer[count] = 0;
  *answerLength = static_cast<DWORD>(count);
  return result;
}
