// Pieces of the daemon tested on their own: the stored failure-actions image, and how a service's
// program is found and started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "daemon/service_process.h"
#include "daemon/service_store.h"
#include "files.h"
#include "laptop.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {
namespace {

namespace fs = std::filesystem;

// An image is a 20-byte header followed by 8 bytes per action, so three actions give 44 bytes. The
// count and offset in the header must agree with the real size before any action is read.
TEST(FailureActionsImage, RoundTripsAndRefusesBrokenImages) {
  wire::FailureActionsRec fa;
  fa.resetPeriod = 86400;
  fa.actions = {{1, 20000}, {1, 20000}, {0, 0}};
  auto image = EncodeFailureActions(fa);
  ASSERT_EQ(image.size(), 20u + 3 * 8);
  auto back = DecodeFailureActions(image);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->resetPeriod, 86400u);
  EXPECT_EQ(back->actions, fa.actions);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Returns a copy of the good image with another action count at byte 12 and another offset of
  // the actions at byte 16, low byte first. One byte is enough for the offsets used here, which
  // are all below 256.
  auto withCount = [&](std::uint32_t count, std::uint32_t offset) {
    auto b = image;
    b[12] = static_cast<std::uint8_t>(count);
    b[13] = static_cast<std::uint8_t>(count >> 8);
    b[14] = static_cast<std::uint8_t>(count >> 16);
    b[15] = static_cast<std::uint8_t>(count >> 24);
    b[16] = static_cast<std::uint8_t>(offset);
    return b;
  };
  // Four actions would need 20 + 4 * 8 = 52 bytes of the 44. With 2^32-1 actions the same sum
  // wraps in 32 bits to 12, which would seem to fit. Three actions from offset 4 end at 28, inside
  // the image, so it takes a check against the header size to refuse them.
  const Case bad[] = {
      {"shorter than the header", std::vector<std::uint8_t>(image.begin(), image.begin() + 19)},
      {"count beyond the image", withCount(4, 20)},
      {"count of 2^32-1", withCount(0xFFFFFFFFu, 20)},
      {"offset inside the header", withCount(3, 4)},
      {"offset beyond the image", withCount(1, 200)},
  };
  for (const auto& c : bad) EXPECT_FALSE(DecodeFailureActions(c.bytes).has_value()) << c.what;
}

struct ProgramCase {
  const char* name;
  std::string commandLine;  // "%ROOT%" stands for the laptop folder
  std::uint32_t error;      // 0: the probe starts (and ends with 7)
};

// GoogleTest finds this through the namespace of ProgramCase and prints the name instead of the
// raw bytes of the case.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

// A laptop whose C:\Windows\System32 holds Probe.exe, a program that ends with 7, and a file that
// is no program.
class ProbeLaptop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(laptop_.Ok());
    const fs::path system32 = laptop_.Root() / "drive_c" / "Windows" / "System32";
    testsupport::WriteFile(system32 / "Probe.exe", "#!/bin/sh\nexit 7\n");
    // The script can be started only with its execute bit set.
    fs::permissions(system32 / "Probe.exe", fs::perms::owner_all);
    testsupport::WriteFile(system32 / "data.txt", "no program\n");
  }
  testsupport::Laptop laptop_{testsupport::Laptop::Options{"", "1", {}}};
};

// Joins the probe laptop with a command line as parameter; the fixture, and with it the laptop, is
// made anew for each case.
class ServiceProgram : public ProbeLaptop, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ServiceProgram, IsFoundAsTheManagerFindsItAndListedInTheLaptop) {
  std::string line = GetParam().commandLine;
  // The laptop folder is known only at run time, so the case holds a placeholder of six characters
  // that is replaced here.
  if (const auto at = line.find("%ROOT%"); at != std::string::npos) line.replace(at, 6, laptop_.Root().string());
  std::uint32_t error = 0;
  std::string detail;
  auto process = StartServiceProgram(laptop_.Root(), line, error, detail);
  // A failed start gives no process, the Win32 error code and a text that says more.
  if (GetParam().error != 0) {
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_NE(detail, "");
    return;
  }
  ASSERT_NE(process, nullptr) << "error " << error;
  // The path is built from the process id before the wait, but the record is read after it, so the
  // record has to outlast the program.
  const fs::path record = laptop_.Root() / "procs" / std::to_string(process->Pid());
  // The exit code 7 proves that Probe.exe itself ran.
  EXPECT_EQ(process->Wait(), 7u);
  const std::string text = testsupport::ReadFile(record);
  // The name is the one on disk, even when the command line used other case or left out the
  // extension.
  EXPECT_NE(text.find("name=Probe.exe\n"), std::string::npos) << text;
  // The parent is this test process, as it made the call that started the program.
  EXPECT_NE(text.find("parent=" + std::to_string(::getpid()) + "\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ServiceProgram,
    ::testing::Values(ProgramCase{"WindowsPathInAnyCase", "C:\\WINDOWS\\system32\\probe.EXE", 0},
                      ProgramCase{"QuotedWithoutExtension", "\"C:\\Windows\\System32\\Probe\" -x \"a b\"", 0},
                      ProgramCase{"BareName", "probe -x", 0},
                      ProgramCase{"HostPath", "%ROOT%/drive_c/Windows/System32/Probe.exe", 0},
                      ProgramCase{"Missing", "C:\\Windows\\System32\\nothing.exe", win32::ERROR_FILE_NOT_FOUND},
                      ProgramCase{"OtherDrive", "D:\\Probe.exe", win32::ERROR_PATH_NOT_FOUND},
                      ProgramCase{"NotAProgram", "C:\\Windows\\System32\\data.txt", win32::ERROR_BAD_EXE_FORMAT},
                      ProgramCase{"Empty", "", win32::ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

// A program ended by the manager ends with 1, whatever it was doing.
TEST_F(ProbeLaptop, AKilledServiceProgramEndsWithOne) {
  const fs::path sleeper = laptop_.Root() / "drive_c" / "Windows" / "System32" / "Sleeper.exe";
  // exec puts sleep in the shell's place under the same process id, so Kill reaches it and no
  // sleep stays behind.
  testsupport::WriteFile(sleeper, "#!/bin/sh\nexec sleep 100\n");
  fs::permissions(sleeper, fs::perms::owner_all);
  std::uint32_t error = 0;
  std::string detail;
  auto process = StartServiceProgram(laptop_.Root(), "C:\\Windows\\System32\\Sleeper.exe", error, detail);
  ASSERT_NE(process, nullptr) << "error " << error;
  process->Kill();
  // Left alone, sleep would end with 0 after 100 seconds, so the 1 comes from Kill.
  EXPECT_EQ(process->Wait(), 1u);
  process->Kill();  // once it has ended: nothing happens
}

}  // namespace
}  // namespace testbed::daemon
