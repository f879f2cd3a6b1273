// The library's trace on standard output: the banner as it loads, the line it unloads with, and
// what a refused line prints. No laptop is needed: nothing here reaches the modem or the registry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/modules.h"
#include "sarmbim/orvik_sar_api.h"

namespace {

using namespace plat;

// The output cut into lines (each without its "\n"); the last line must end with one.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  if (start != out.size()) lines.push_back("(no newline) " + out.substr(start));
  return lines;
}

// A log line: the date without leading zeros, a tab, HH:MM:SS.mmm, a tab, then the message.
std::string Message(const std::string& line) {
  int y = 0, mo = 0, d = 0, consumed = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d%n", &y, &mo, &d, &consumed) != 3 || y < 2000 || mo < 1 || mo > 12 ||
      d < 1 || d > 31) {
    return "(no date) " + line;
  }
  const std::string date = std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d);
  if (line.compare(0, date.size(), date) != 0 || line.size() < date.size() + 14) return "(bad date) " + line;
  const std::string time = line.substr(date.size(), 14);
  const char* shape = "\t00:00:00.000\t";
  for (int i = 0; i < 14; ++i) {
    const bool digit = shape[i] == '0';
    if (digit ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != shape[i]) return "(bad time) " + line;
  }
  return line.substr(date.size() + 14);
}

TEST(LogOutput, BannerRefusedLineAndUnload) {
  testing::internal::CaptureStdout();
  HMODULE module = LoadLibraryA("OrvikSarDll.dll");
  const std::string loaded = testing::internal::GetCapturedStdout();
  ASSERT_NE(module, nullptr);
  const std::vector<std::string> banner = Lines(loaded);
  ASSERT_EQ(banner.size(), 2u) << loaded;
  EXPECT_EQ(Message(banner[0]), "ZunSarDll version: 1.2.4");
  EXPECT_EQ(Message(banner[1]), "DLL_PROCESS_ATTACH");

  auto send = reinterpret_cast<AtSendInterfaceFn>(GetProcAddress(module, kAtSendInterfaceExport));
  ASSERT_NE(send, nullptr);
  std::u16string answer(sarmbim::kAnswerChars, u'x');
  DWORD length = 0;
  testing::internal::CaptureStdout();
  const LONG result = send(u"AT+BODYSARON=1", answer.data(), &length, nullptr);
  const std::string refused = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, static_cast<LONG>(0x80004004u));
  EXPECT_EQ(std::u16string(answer.c_str()), u"ERROR");
  EXPECT_EQ(length, 5u);
  const std::vector<std::string> lines = Lines(refused);
  ASSERT_EQ(lines.size(), 4u) << refused;
  EXPECT_EQ(lines[0], "at+bodysaron=1") << "the lower-cased line, echoed without prefix";
  EXPECT_EQ(Message(lines[1]), " >> Received command: AT+BODYSARON=1");
  EXPECT_EQ(Message(lines[2]), "AtSendInterface: INVALID command: AT+BODYSARON=1, strlen: 14");
  EXPECT_EQ(lines[3], "outBuffer: ERROR");
  // A line holding a format directive is printed as text, never used as a format.
  testing::internal::CaptureStdout();
  send(u"%s%n%x", answer.data(), &length, nullptr);
  const std::string formats = testing::internal::GetCapturedStdout();
  EXPECT_NE(formats.find("INVALID command: %s%n%x, strlen: 6"), std::string::npos) << formats;

  // Nothing but the exports is visible.
  for (const char* hidden : {"Initialize", "ResetSarConfig", "ApiHandleBodySarON", "_ZN7sarmbim16ResetSarConfigEv",
                             "g_MbnStatus", "_ZN7sarmbim11g_MbnStatusE"}) {
    EXPECT_EQ(GetProcAddress(module, hidden), nullptr) << hidden;
  }

  // The host keeps the library loaded; this test loaded it once and lets it go.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(FreeLibrary(module));
  const std::string unloaded = testing::internal::GetCapturedStdout();
  const std::vector<std::string> last = Lines(unloaded);
  ASSERT_EQ(last.size(), 1u) << unloaded;
  EXPECT_EQ(Message(last[0]), "DLL_PROCESS_DETACH");
}

TEST(LogOutput, LibraryLeftLoadedUnloadsWithTheProcess) {
  // A host that never frees the library (as the DPR API library does) still sees its unload line
  // when the process exits.
  const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const std::string library = bin + "/OrvikSarDll.dll";
  std::FILE* pipe = popen((bin + "/plat_module_loader " + library).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 4u) << output;
  EXPECT_EQ(Message(lines[0]), "ZunSarDll version: 1.2.4");
  EXPECT_EQ(Message(lines[1]), "DLL_PROCESS_ATTACH");
  EXPECT_EQ(lines[2], "loaded " + library);
  EXPECT_EQ(Message(lines[3]), "DLL_PROCESS_DETACH");
}

}  // namespace
