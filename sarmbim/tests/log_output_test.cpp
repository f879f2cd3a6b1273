// The library's trace on standard output: the banner as it loads, the line it unloads with, and
// what a refused line prints. No laptop is needed: nothing here reaches the modem or the registry.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "plat/modules.h"
#include "sarmbim/orvik_sar_api.h"

namespace {

using namespace plat;

const std::string kPrefix = R"(\d{4}-\d{1,2}-\d{1,2}\t\d\d:\d\d:\d\d\.\d{3}\t)";

TEST(LogOutput, BannerRefusedLineAndUnload) {
  testing::internal::CaptureStdout();
  HMODULE module = LoadLibraryA("OrvikSarDll.dll");
  const std::string loaded = testing::internal::GetCapturedStdout();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(std::regex_match(loaded, std::regex(kPrefix + "ZunSarDll version: 1\\.2\\.4\n" + kPrefix +
                                                  "DLL_PROCESS_ATTACH\n")))
      << loaded;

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
  EXPECT_TRUE(std::regex_match(refused, std::regex("at\\+bodysaron=1\n" + kPrefix +
                                                   " >> Received command: AT\\+BODYSARON=1\n" + kPrefix +
                                                   "AtSendInterface: INVALID command: AT\\+BODYSARON=1, strlen: 14\n"
                                                   "outBuffer: ERROR\n")))
      << refused;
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
  EXPECT_TRUE(std::regex_match(unloaded, std::regex(kPrefix + "DLL_PROCESS_DETACH\n"))) << unloaded;
}

}  // namespace
