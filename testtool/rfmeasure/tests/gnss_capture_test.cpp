// The AT method's capture on the COM port, fed by the test through a pseudo-terminal linked as the
// laptop's COM5: a fix whose RMC sentence arrives in two reads, the request id taken only when it
// is a number, and the end of the window without a fix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "core/rs232.h"
#include "gnss_tool_folder.h"
#include "rfmeasure/gnss_at_item.h"
#include "wait.h"

namespace {

using ::testing::HasSubstr;

class GnssCapture : public GnssToolFolder {
 protected:
  // The capture's waits for the module (a second's pause after the command, then its answer for
  // 5000 ms at least) run on the laptop's clock and are meant to be met by the feeder's answer: at
  // 0.1 they leave it 600 ms real on a loaded machine (0.01 left it 60 ms).
  GnssCapture() : GnssToolFolder("0.1") {}
  void SetUp() override {
    GnssToolFolder::SetUp();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    // Kept open, so that the line stays up between the port's opens.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    std::filesystem::create_directories(root_ / "dev");
    std::filesystem::create_symlink(name, root_ / "dev" / "COM5");
    COM_SETTINGS settings{1, 5, 115200, 0, 8, 1, 0, 1};
    m_pComPort = new RS232::CRS232();
    ASSERT_EQ(m_pComPort->Open(settings), 0);
    m_bComPortOpen = true;
    CopyText(m_szModel, "K414");
  }
  void TearDown() override {
    if (feeder_.joinable()) feeder_.join();
    delete m_pComPort;
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    ::close(slave_);
    ::close(master_);
    GnssToolFolder::TearDown();
  }

  // What the module says: the first part once the command has come (what waits on the port
  // before it is no answer of the module's to it), the second once the capture has taken the
  // first (it writes every chunk into its file), so that the two come in separate reads.
  void Feed(std::string first, std::string second) {
    feeder_ = std::thread([this, first, second] {
      while (sent_.find('\r') == std::string::npos) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        sent_.append(buf, static_cast<std::size_t>(n));
      }
      Write(first);
      if (second.empty()) return;
      testsupport::WaitUntil([&] { return testsupport::ReadFile(tool_ / "LOG" / "tmp.log").size() >= first.size(); });
      Write(second);
    });
  }
  void Write(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the capture sent (the feeder has read it when there was one).
  std::string Sent() {
    if (feeder_.joinable()) feeder_.join();
    std::string got = sent_;
    char buf[256];
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  std::thread feeder_;
  std::string sent_;
};

TEST_F(GnssCapture, ASentenceSplitAcrossTwoReadsIsJoinedAndGivesTheFix) {
  Feed("\r\n+XLCSLSR: request id 17\r\n\r\nOK\r\n$GPGGA,093000.00,3150.7822,N*00\r\n$GPRMC,093000.00",
       ",A,3150.7822,N,11711.9323,E,0.0,0.0,010524,,,A*6C\r\nOK\r\n");
  EXPECT_EQ(CaptureGnssFixOnCom("at+xlcslsr=2,3,,,,,1,,,2", 60000), 0);
  EXPECT_EQ(Sent(), "at+xlcslsr=2,3,,,,,1,,,2\r");
  EXPECT_EQ(m_strGnssRequestId, "17");
  EXPECT_TRUE(std::regex_match(m_strGnssTtff.GetString(), std::regex(R"(\d+\.\d{7})"))) << m_strGnssTtff.GetString();
  const std::string capture = testsupport::ReadFile(tool_ / "LOG" / "tmp.log");
  EXPECT_THAT(capture, HasSubstr("$GPRMC,093000.00,A,3150.7822"));
}

class GnssRequestIdWord : public GnssCapture, public ::testing::WithParamInterface<const char*> {};

TEST_P(GnssRequestIdWord, OnlyDigitsBecomeTheRequestId) {
  m_strGnssRequestId = "3";  // from an earlier request: stays when the new word is no id
  Feed(std::string("+XLCSLSR: request id ") + GetParam() + "\r\nOK\r\n", "");
  EXPECT_EQ(CaptureGnssFixOnCom("at+xlcslsr=2,3,,,,,1,,,2", 300), 1);
  EXPECT_EQ(m_strGnssRequestId, "3");
}

INSTANTIATE_TEST_SUITE_P(Words, GnssRequestIdWord,
                         ::testing::Values("1;at+cfun=15", "12345678901", "-1", "0x10", "%s%s%s", "\"7\""));

TEST_F(GnssCapture, NoValidPositionWithinTheWindowIsNoFix) {
  Feed("+XLCSLSR: request id 5\r\n$GPRMC,093000.00,V,,,,,,,010524,,,N*7B\r\nRMC\r\n,A,\r\n", "");
  EXPECT_EQ(CaptureGnssFixOnCom("at+xlcslsr=2,3,,,,,1,,,2", 500), 1);
  EXPECT_EQ(m_strGnssRequestId, "5");
  EXPECT_EQ(m_strGnssTtff, "");
}

TEST_F(GnssCapture, NoWindowIsNoFixUnlessNoFixIsAsked) {
  EXPECT_EQ(CaptureGnssFixOnCom("at+xlcslsr=2,3,,,,,1,,,2", 0), 1);
  m_bGnssNoTtff = true;
  EXPECT_EQ(CaptureGnssFixOnCom("AT+XLCSLSR=2,3,,,,,1,,,1", 0), 0);
}

}  // namespace
