// The module's COM ports as its USB mode shows them (links and devices follow the mode a restart
// puts in force, also across a daemon restart), and the output a location request streams on the
// port that asked for it, until the request is stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "laptop.h"
#include "testbed_command.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunTestbed;

// An open pseudo-terminal of the module, read as a program reads its COM port.
class PortReader {
 public:
  explicit PortReader(const fs::path& port) : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {}
  ~PortReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Send(const std::string& line) {
    const std::string bytes = line + "\r";
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `text` has arrived (true) or 10 s passed; what came is in Got().
  bool ReadUntil(const std::string& text) {
    return testsupport::WaitUntil([&] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) got_.append(buf, static_cast<size_t>(n));
      }
      return got_.find(text) != std::string::npos;
    });
  }
  const std::string& Got() const { return got_; }
  void Forget() { got_.clear(); }

 private:
  int fd_;
  std::string got_;
};

class UsbModePorts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    const auto init = RunTestbed(root_, "init '" + root_.string() + "' --laptop wendrick-k414-win7");
    ASSERT_EQ(init.code, 0) << init.out;
    const auto up = RunTestbed(root_, "up --no-autostart");
    ASSERT_EQ(up.code, 0) << up.out;
  }
  void TearDown() override {
    RunTestbed(root_, "down");
    // The daemon writes there; a sanitizer's report fails the test.
    std::ifstream in(root_ / "testbedd.log");
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_THAT(log, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(log, Not(HasSubstr("runtime error")));
  }

  void At(const std::string& line) {
    const auto run = RunTestbed(root_, "modem at '" + line + "'");
    ASSERT_EQ(run.code, 0) << line << ": " << run.out;
  }
  // The devices.ini value of `present` of the device whose friendly name ends in the text.
  std::string Present(const std::string& nameEnd) {
    std::ifstream in(root_ / "devices" / "devices.ini");
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::smatch m;
    const std::regex device("friendly_name=[^\\n]*" + std::regex_replace(nameEnd, std::regex(R"([()])"), R"(\$&)") +
                            R"(\n(?:[^\[\n][^\n]*\n)*?present=(\d))");
    return std::regex_search(text, m, device) ? m[1].str() : "?";
  }
  bool PortsThere() { return fs::exists(root_ / "dev" / "COM6") && fs::exists(root_ / "dev" / "COM10"); }
  bool PortsGone() { return !fs::exists(root_ / "dev" / "COM6") && !fs::exists(root_ / "dev" / "COM10"); }

  testsupport::Laptop folder_{testsupport::Laptop::Options{"", "0.01", {}}};
  fs::path root_ = folder_.Dir() / "usb-laptop";
};

TEST_F(UsbModePorts, TheStoredModeTakesThePortsAwayAfterTheRestartAndBringsThemBack) {
  ASSERT_TRUE(PortsThere());
  EXPECT_EQ(Present("(COM6)"), "1");

  At("at+gtusbmode=1");
  At("at+cfun=15");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return RunTestbed(root_, "modem at AT").code == 0; }));
  EXPECT_TRUE(PortsThere()) << "a mode that was not stored is dropped by the restart";

  At("at+gtusbmode=1");
  At("at@nvm:store_nvm_sync(fix_usb)");
  EXPECT_TRUE(PortsThere());
  At("at+cfun=15");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return PortsGone(); }));  // the devices went first
  EXPECT_EQ(Present("AT Port (COM6)"), "0");
  EXPECT_EQ(Present("ACM Port (COM10)"), "0");
  EXPECT_EQ(Present("USB Serial Device (COM12)"), "0");  // not the module's: as it was

  // The mode is the module's: a daemon started again keeps the ports away.
  ASSERT_EQ(RunTestbed(root_, "down").code, 0);
  ASSERT_EQ(RunTestbed(root_, "up --no-autostart").code, 0);
  EXPECT_TRUE(PortsGone());

  At("at+gtusbmode=2");
  At("at@nvm:store_nvm_sync(fix_usb)");
  At("at+cfun=15");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Present("AT Port (COM6)") == "1"; }));  // listed last
  EXPECT_TRUE(PortsThere());
  EXPECT_EQ(Present("ACM Port (COM10)"), "1");
  PortReader port(root_ / "dev" / "COM10");
  ASSERT_TRUE(port.Ok());
  port.Send("AT+CGSN");
  EXPECT_TRUE(port.ReadUntil("OK\r\n")) << port.Got();
  EXPECT_THAT(port.Got(), HasSubstr("359178063234596"));
}

TEST_F(UsbModePorts, ALocationRequestStreamsItsFixOnThePortThatAskedUntilItIsStopped) {
  fs::create_directories(root_ / "modem");
  std::ofstream(root_ / "modem" / "gnss.ini") << "[gnss]\nttff_ms=5000\nepoch_ms=1000\n";
  PortReader port(root_ / "dev" / "COM10");
  PortReader other(root_ / "dev" / "COM6");
  ASSERT_TRUE(port.Ok());
  port.Send("at+xlcsswitch=1");
  ASSERT_TRUE(port.ReadUntil("OK\r\n"));
  port.Forget();
  port.Send("AT+XLCSLSR=2,3,,,,,1,,,2");
  ASSERT_TRUE(port.ReadUntil(",A,")) << port.Got();
  std::smatch id;
  const std::string got = port.Got();
  ASSERT_TRUE(std::regex_search(got, id, std::regex(R"(\+XLCSLSR: request id (\d+)\r\n\r\nOK\r\n)"))) << got;
  // Epochs without a fix came first, each ending with an OK line.
  EXPECT_THAT(got.substr(0, got.find(",A,")), HasSubstr(",V,"));
  EXPECT_THAT(got, HasSubstr("$GPGSV,1,1,04,01,"));
  EXPECT_THAT(got, HasSubstr("\r\nOK\r\n$GPGGA,"));

  port.Send("at+xlsrstop=0," + id[1].str());
  ASSERT_TRUE(port.ReadUntil("+XLSRSTOP: OK\r\n\r\nOK\r\n")) << port.Got();
  port.Forget();
  port.Send("AT");
  ASSERT_TRUE(port.ReadUntil("OK\r\n"));
  EXPECT_EQ(port.Got(), "AT\r\r\nOK\r\n") << "nothing streams after the stop";

  other.Send("AT");
  ASSERT_TRUE(other.ReadUntil("OK\r\n"));
  EXPECT_THAT(other.Got(), Not(HasSubstr("GPGSV"))) << "the other port heard nothing of the request";
}

}  // namespace
