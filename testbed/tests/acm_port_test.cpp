// A laptop's second COM port, the module's ACM port: served beside the AT port by the same
// module, described by `acm_port` in [module], refused by init when it cannot be a port of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "laptop.h"
#include "testbed_command.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using RunResult = testsupport::TestbedRun;
using testsupport::RunTestbed;

class AcmPort : public ::testing::Test {
 protected:
  // A temporary folder at the test's clock scale; the laptop is made in it by the test.
  void SetUp() override { ASSERT_TRUE(folder_.Ok()); }
  void TearDown() override { RunTestbed(root_, "down"); }

  // One command line over the port, and what comes back until "OK" or "ERROR" (or 5 s).
  static std::string Exchange(const fs::path& port, const std::string& line) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + port.string();
    const std::string bytes = line + "\r";
    std::string got;
    if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (got.find("OK\r\n") == std::string::npos && got.find("ERROR") == std::string::npos &&
             std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(fd);
    return got;
  }

  // The Windows 7 laptop's description with its [module] acm_port line replaced.
  fs::path DescriptionWithAcmPort(const std::string& line) {
    std::ifstream in(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "laptop" / "laptops" / "wendrick-k414-win7.ini", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const fs::path file = temp_ / "custom.ini";
    std::ofstream(file, std::ios::binary) << std::regex_replace(text, std::regex("acm_port=10"), line);
    return file;
  }

  testsupport::Laptop folder_{testsupport::Laptop::Options{"", "0.01", {}}};
  fs::path temp_ = folder_.Dir();
  fs::path root_ = temp_ / "acm-laptop";
};

TEST_F(AcmPort, BothPortsOfTheModuleEchoAndAnswerAt) {
  const RunResult init = RunTestbed(root_, "init '" + root_.string() + "' --laptop wendrick-k414-win7");
  ASSERT_EQ(init.code, 0) << init.out;
  const RunResult up = RunTestbed(root_, "up --no-autostart");
  ASSERT_EQ(up.code, 0) << up.out;
  for (const char* port : {"COM6", "COM10"}) {
    SCOPED_TRACE(port);
    const std::string answer = Exchange(root_ / "dev" / port, "AT+CGSN");
    EXPECT_EQ(answer, "AT+CGSN\r\r\n359178063234596\r\n\r\nOK\r\n");
  }
  EXPECT_THAT(RunTestbed(root_, "status").out, HasSubstr("COM6, ACM port COM10"));
  EXPECT_THAT(RunTestbed(root_, "modem").out, HasSubstr("COM port COM6, ACM port COM10;"));
}

TEST_F(AcmPort, InitRefusesAnAcmPortThatCannotBeAPortOfItsOwn) {
  for (const char* line : {"acm_port=6", "acm_port=256", "acm_port=-1"}) {
    SCOPED_TRACE(line);
    const RunResult init = RunTestbed(root_, "init '" + root_.string() + "' --laptop '" +
                                              DescriptionWithAcmPort(line).string() + "'");
    EXPECT_EQ(init.code, 1) << init.out;
    EXPECT_THAT(init.out, HasSubstr("acm_port"));
    EXPECT_FALSE(fs::exists(root_));
  }
}

}  // namespace
