// COM ports over the testbed's pseudo-terminals: the settings calls, read time-outs on the scaled
// clock, overlapped reads and event waits with their cancellation, and an exchange with the modem
// the daemon serves. A small stand-in module plays the daemon's side where the daemon is not needed.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "laptop_test.h"
#include "wait.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/serial.h"
#include "plat/sync.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// The daemon's side of one port: a pseudo-terminal linked as <root>/dev/COM3. With `answer`
// set it echoes each line ended by CR and answers "\r\nOK\r\n".
class FakeModule {
 public:
  FakeModule(const fs::path& root, bool answer) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128];
    ::ptsname_r(master_, name, sizeof name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    fs::create_directories(root / "dev");
    fs::create_symlink(name, root / "dev" / "COM3");
    if (answer) thread_ = std::thread([this] { Serve(); });
  }
  ~FakeModule() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  void Send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string Received() {
    std::string out;
    char buf[256];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  void Serve() {
    std::string line;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char c;
      if (::read(master_, &c, 1) != 1) continue;
      if (c != '\r') {
        line += c;
        continue;
      }
      const std::string reply = line + "\r\r\nOK\r\n";
      (void)!::write(master_, reply.data(), reply.size());
      line.clear();
    }
  }
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SerialPorts : public testsupport::LaptopTest {
 protected:

  static HANDLE OpenPort(const char* name, DWORD flags) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }

  // The set-up the test tool makes: event mask, queues, purge, time-outs that return at once,
  // 115200 8N1 with XON/XOFF.
  static void SetUpLikeTheTestTool(HANDLE port) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(SetupComm(port, 4096, 4096));
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    DCB dcb{};
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    ASSERT_TRUE(SetCommState(port, &dcb));
  }

  // Reads what arrives until `expected` bytes are there or `limit` passed, the way the test tool
  // does: ClearCommError for the count, then an overlapped read of exactly that many.
  static std::string Collect(HANDLE port, size_t expected,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    std::string text;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.size() < expected && std::chrono::steady_clock::now() < end) {
      DWORD errors = 0;
      COMSTAT stat{};
      EXPECT_TRUE(ClearCommError(port, &errors, &stat));
      if (stat.cbInQue == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::string chunk(stat.cbInQue, '\0');
      OVERLAPPED o{};
      o.hEvent = event;
      DWORD got = 0;
      if (!ReadFile(port, chunk.data(), stat.cbInQue, &got, &o)) {
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_TRUE(GetOverlappedResult(port, &o, &got, TRUE));
      }
      text += chunk.substr(0, got);
    }
    CloseHandle(event);
    return text;
  }
};

TEST_F(SerialPorts, ExchangeCarriesTheEchoThenTheAnswer) {
  FakeModule module(root_, true);
  HANDLE port = OpenPort("\\\\.\\COM3", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  SetUpLikeTheTestTool(port);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED o{};
  o.hEvent = event;
  DWORD written = 0;
  if (!WriteFile(port, "AT+CGSN\r", 8, &written, &o)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(port, &o, &written, TRUE));
  }
  EXPECT_EQ(written, 8u);
  const std::string expected = "AT+CGSN\r\r\nOK\r\n";
  EXPECT_EQ(Collect(port, expected.size()), expected);
  CloseHandle(event);
  CloseHandle(port);
}

TEST_F(SerialPorts, OpeningFollowsTheLaptopsPorts) {
  EXPECT_EQ(OpenPort("\\\\.\\COM3", 0), INVALID_HANDLE_VALUE) << "no such port yet";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  FakeModule module(root_, false);
  HANDLE port = OpenPort("\\\\.\\com3", 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenPort("\\\\.\\COM3", 0), INVALID_HANDLE_VALUE) << "a port is not shared";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenPort("\\\\.\\COM4", 0), INVALID_HANDLE_VALUE);
  // A file in place of the port is no port.
  std::ofstream(root_ / "dev" / "COM5") << "x";
  EXPECT_EQ(OpenPort("\\\\.\\COM5", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(port);
  HANDLE again = OpenPort("\\\\.\\COM3", 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing frees the port";
  CloseHandle(again);
}

TEST_F(SerialPorts, SettingsAreCheckedKeptAndReported) {
  FakeModule module(root_, false);
  HANDLE port = OpenPort("\\\\.\\COM3", 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(dcb.ByteSize, 8);
  dcb.BaudRate = 9600;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  ASSERT_TRUE(SetCommState(port, &dcb));
  DCB back{};
  ASSERT_TRUE(GetCommState(port, &back));
  EXPECT_EQ(back.BaudRate, 9600u);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_HANDSHAKE);

  const struct {
    const char* what;
    void (*change)(DCB&);
  } bad[] = {{"byte size 4", [](DCB& d) { d.ByteSize = 4; }},
             {"byte size 9", [](DCB& d) { d.ByteSize = 9; }},
             {"parity 5", [](DCB& d) { d.Parity = 5; }},
             {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
             {"baud 0", [](DCB& d) { d.BaudRate = 0; }},
             {"XON equals XOFF", [](DCB& d) {
                d.fOutX = 1;
                d.XonChar = d.XoffChar;
              }}};
  for (const auto& b : bad) {
    DCB d = back;
    b.change(d);
    EXPECT_FALSE(SetCommState(port, &d)) << b.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << b.what;
  }
  EXPECT_FALSE(PurgeComm(port, 0x100));
  EXPECT_FALSE(EscapeCommFunction(port, 42));
  EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
  EXPECT_FALSE(SetCommTimeouts(port, &t));
  EXPECT_FALSE(SetCommState(port, nullptr));

  // Serial calls on a handle that is no port.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(GetCommState(event, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClearCommError(event, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  CloseHandle(port);
}

TEST_F(SerialPorts, ReadTimeoutsRunOnTheScaledClock) {
  FakeModule module(root_, false);
  HANDLE port = OpenPort("\\\\.\\COM3", 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  char buf[64];
  DWORD got = 99;
  const auto timed = [&](COMMTIMEOUTS t, DWORD want) {
    EXPECT_TRUE(SetCommTimeouts(port, &t));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(port, buf, want, &got, nullptr));
    return std::chrono::steady_clock::now() - start;
  };
  // At once with nothing waiting.
  EXPECT_LT(timed({MAXDWORD, 0, 0, 0, 0}, 10), std::chrono::milliseconds(500));
  EXPECT_EQ(got, 0u);
  // A 20 s total time-out takes 0.2 s at scale 0.01 and returns nothing.
  const auto waited = timed({0, 0, 20000, 0, 0}, 10);
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(got, 0u);
  // Bytes that are there come back whole; a short read ends on the total time-out with what came.
  module.Send("hello");
  timed({0, 0, 1000, 0, 0}, 10);
  EXPECT_EQ(std::string(buf, got), "hello");
  // Interval and multiplier MAXDWORD: the first byte ends the wait.
  const int reader = testsupport::CurrentThreadId();
  std::thread late([&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ThreadSleepsIn(reader, "poll"); }));
    module.Send("x");
  });
  const auto anyByte = timed({MAXDWORD, MAXDWORD, 500000, 0, 0}, 10);
  late.join();
  EXPECT_EQ(std::string(buf, got), "x");
  EXPECT_LT(anyByte, std::chrono::seconds(4));
  // An interval time-out ends a read once the bytes stop coming, long before its total time-out.
  module.Send("ab");
  const auto gap = timed({1000, 0, 500000, 0, 0}, 10);
  EXPECT_EQ(std::string(buf, got), "ab");
  EXPECT_LT(gap, std::chrono::seconds(4));
  CloseHandle(port);
}

TEST_F(SerialPorts, OverlappedReadCompletesWhenBytesArriveOrEndsOnCancel) {
  FakeModule module(root_, false);
  HANDLE port = OpenPort("\\\\.\\COM3", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS t{0, 0, 0, 0, 0};  // wait for every byte
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buf[4];
  OVERLAPPED o{};
  o.hEvent = event;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port, buf, 4, &got, &o));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
  module.Send("OK\r\n");
  ASSERT_EQ(WaitForSingleObject(event, 100000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(port, &o, &got, FALSE));
  EXPECT_EQ(std::string(buf, got), "OK\r\n");

  OVERLAPPED o2{};
  o2.hEvent = event;
  ASSERT_FALSE(ReadFile(port, buf, 4, &got, &o2));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(CancelIo(port));
  EXPECT_FALSE(GetOverlappedResult(port, &o2, &got, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  OVERLAPPED o3{};
  o3.hEvent = event;
  ASSERT_FALSE(ReadFile(port, buf, 4, &got, &o3));
  ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_FALSE(GetOverlappedResult(port, &o3, &got, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  // Closing the port ends a read still in progress.
  OVERLAPPED o4{};
  o4.hEvent = event;
  ASSERT_FALSE(ReadFile(port, buf, 4, &got, &o4));
  CloseHandle(port);
  EXPECT_EQ(WaitForSingleObject(event, 100000), WAIT_OBJECT_0);
  EXPECT_EQ(o4.Internal, ERROR_OPERATION_ABORTED);
  CloseHandle(event);
}

TEST_F(SerialPorts, WaitCommEventReportsReceivedCharacters) {
  FakeModule module(root_, false);
  HANDLE port = OpenPort("\\\\.\\COM3", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DWORD mask = 0;
  EXPECT_FALSE(WaitCommEvent(port, &mask, nullptr)) << "no event mask set";
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED o{};
  o.hEvent = event;
  ASSERT_FALSE(WaitCommEvent(port, &mask, &o));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  module.Send("z");
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port, &o, &unused, TRUE));
  EXPECT_EQ(mask, EV_RXCHAR);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 1u);
  ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
  ASSERT_TRUE(ClearCommError(port, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);

  OVERLAPPED o2{};
  o2.hEvent = event;
  mask = 77;
  ASSERT_FALSE(WaitCommEvent(port, &mask, &o2));
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  ASSERT_TRUE(GetOverlappedResult(port, &o2, &unused, TRUE));
  EXPECT_EQ(mask, 0u) << "a new mask ends the wait without an event";
  CloseHandle(event);
  CloseHandle(port);
}

TEST_F(SerialPorts, OpeningStartsWithNothingReceived) {
  FakeModule module(root_, false);
  module.Send("left from before\r\n");
  HANDLE port = OpenPort("\\\\.\\COM3", 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  char buf[64];
  DWORD got = 99;
  ASSERT_TRUE(ReadFile(port, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);
  module.Send("OK\r\n");
  EXPECT_EQ(Collect(port, 4), "OK\r\n") << "what comes while the port is open is kept";
  CloseHandle(port);
}

// With the daemon built beside this test: a laptop set up and started by the `testbed` command,
// and a real exchange with its modem over the port it serves.
TEST_F(SerialPorts, DaemonServesTheModemOnItsComPort) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  if (!fs::exists(bin / "testbed") || !fs::exists(bin / "testbedd")) GTEST_SKIP() << "testbed programs not built";
  testsupport::Laptop laptop("wendrick-k416");
  ASSERT_TRUE(laptop.Ok());
  ASSERT_EQ(laptop.Up("--no-autostart"), 0);
  HANDLE port = OpenPort("\\\\.\\COM7", FILE_FLAG_OVERLAPPED);
  EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  if (port != INVALID_HANDLE_VALUE) {
    SetUpLikeTheTestTool(port);
    DWORD written = 0;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED o{};
    o.hEvent = event;
    if (!WriteFile(port, "AT+CGSN\r", 8, &written, &o)) GetOverlappedResult(port, &o, &written, TRUE);
    const std::string expected = "AT+CGSN\r\r\n864521041234568\r\n\r\nOK\r\n";
    EXPECT_EQ(Collect(port, expected.size()), expected);
    // A fault rule silences the module: only the echo comes back.
    ASSERT_EQ(laptop.Testbed("faults add 'com | ATI7 | silent'"), 0);
    if (!WriteFile(port, "ATI7\r", 5, &written, &o)) GetOverlappedResult(port, &o, &written, TRUE);
    EXPECT_EQ(Collect(port, 100, std::chrono::milliseconds(300)), "ATI7\r");
    CloseHandle(event);
    CloseHandle(port);
  }
}

// What the module sends while no program has its port open is lost: a program that sends a batch
// of commands and closes the port at once leaves nothing (over 80 KB of echoes and answers) for the
// next program, whose first answer comes alone.
TEST_F(SerialPorts, DaemonDropsWhatTheModemSendsWhileThePortIsClosed) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  if (!fs::exists(bin / "testbed") || !fs::exists(bin / "testbedd")) GTEST_SKIP() << "testbed programs not built";
  testsupport::Laptop laptop("wendrick-k416");
  ASSERT_TRUE(laptop.Ok());
  // The batch ends with a command the module leaves unanswered: once the trace shows it, the
  // module has sent everything before it.
  ASSERT_EQ(laptop.Testbed("faults add 'com | ATI7 | silent'"), 0);
  ASSERT_EQ(laptop.Up("--no-autostart"), 0);
  std::string batch;
  for (int i = 0; i < 2500; ++i) batch += "AT+CGSN\r";
  batch += "ATI7\r";
  HANDLE first = OpenPort("\\\\.\\COM7", 0);
  EXPECT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  if (first != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(first, batch.data(), static_cast<DWORD>(batch.size()), &written, nullptr));
    CloseHandle(first);
    const auto traced = [&] {
      std::ifstream in(laptop.Root() / "trace" / "modem.log");
      for (std::string line; std::getline(in, line);) {
        if (line.find("\tcom\tATI7") != std::string::npos) return true;
      }
      return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(traced, std::chrono::seconds(30))) << "the module did not get through the batch";

    HANDLE next = OpenPort("\\\\.\\COM7", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(next, INVALID_HANDLE_VALUE) << GetLastError();
    SetUpLikeTheTestTool(next);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED o{};
    o.hEvent = event;
    if (!WriteFile(next, "ATI9\r", 5, &written, &o)) GetOverlappedResult(next, &o, &written, TRUE);
    const std::string expected = "ATI9\r\r\nHardware: \"V1.0\"\r\n\r\nOK\r\n";
    EXPECT_EQ(Collect(next, expected.size()), expected);
    CloseHandle(event);
    CloseHandle(next);
  }
}

}  // namespace
