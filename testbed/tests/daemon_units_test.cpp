// Pieces of the daemon tested on their own: the stored failure-actions image, command-line
// splitting and the mapping of a service's program onto the laptop's drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "daemon/service_process.h"
#include "daemon/service_store.h"

namespace testbed::daemon {
namespace {

namespace fs = std::filesystem;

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
  auto withCount = [&](std::uint32_t count, std::uint32_t offset) {
    auto b = image;
    b[12] = static_cast<std::uint8_t>(count);
    b[13] = static_cast<std::uint8_t>(count >> 8);
    b[14] = static_cast<std::uint8_t>(count >> 16);
    b[15] = static_cast<std::uint8_t>(count >> 24);
    b[16] = static_cast<std::uint8_t>(offset);
    return b;
  };
  const Case bad[] = {
      {"shorter than the header", std::vector<std::uint8_t>(image.begin(), image.begin() + 19)},
      {"count beyond the image", withCount(4, 20)},
      {"count of 2^32-1", withCount(0xFFFFFFFFu, 20)},
      {"offset inside the header", withCount(3, 4)},
      {"offset beyond the image", withCount(1, 200)},
  };
  for (const auto& c : bad) EXPECT_FALSE(DecodeFailureActions(c.bytes).has_value()) << c.what;
}

TEST(CommandLine, SplitsAsTheWindowsRuntimeDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"("C:\Program Files\x.exe" -a b)", {R"(C:\Program Files\x.exe)", "-a", "b"}},
      {R"(C:\x.exe "a b" c)", {R"(C:\x.exe)", "a b", "c"}},
      {R"(x \"q\" a\\b)", {"x", "\"q\"", R"(a\\b)"}},
      {R"(x a\\\"b)", {"x", "a\\\"b"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

class ProgramMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tb-units-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "drive_c" / "Windows" / "SysWOW64" / "DPR");
    std::ofstream(root_ / "drive_c" / "Windows" / "SysWOW64" / "DPR" / "VELMAR.DARUVI") << "x";
    std::ofstream(root_ / "outside") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ProgramMapping, FindsProgramsOnTheDriveWithoutRegardToCaseAndNeverOutside) {
  fs::path expected = root_ / "drive_c" / "Windows" / "SysWOW64" / "DPR" / "VELMAR.DARUVI";
  EXPECT_EQ(ResolveProgram(root_, R"("C:\Windows\SysWOW64\DPR\VELMAR.DARUVI.exe")"), expected);
  EXPECT_EQ(ResolveProgram(root_, R"(c:\windows\syswow64\dpr\velmar.daruvi.exe -x)"), expected);
  EXPECT_TRUE(ResolveProgram(root_, R"(C:\Windows\..\..\outside)").empty());
  EXPECT_TRUE(ResolveProgram(root_, R"(C:\Windows\SysWOW64\DPR\missing.exe)").empty());
  EXPECT_TRUE(ResolveProgram(root_, R"(D:\x.exe)").empty());
  EXPECT_TRUE(ResolveProgram(root_, R"(relative\x.exe)").empty());
  EXPECT_TRUE(ResolveProgram(root_, "").empty());
}

}  // namespace
}  // namespace testbed::daemon
