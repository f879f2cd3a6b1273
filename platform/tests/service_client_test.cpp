// Service control calls against a scripted stand-in for the laptop's daemon: how the client side
// copes with no daemon, a daemon that dies in the middle of a call, malformed replies, replies out
// of order across threads, and the errors the calls give before anything is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "protocol/wire.h"
#include "laptop.h"
#include "plat/errors.h"
#include "plat/power.h"
#include "plat/service.h"

namespace {

namespace fs = std::filesystem;
namespace wire = testbed::wire;
using namespace plat;

// Listens on <folder>/testbedd.sock and answers each request with `script`, which returns the
// replies to send (none to answer later, with a later request), or nothing to close the
// connection at once.
class FakeDaemon {
 public:
  using Replies = std::vector<wire::Message>;
  using Script = std::function<std::optional<Replies>(const wire::Message&)>;
  // The socket is already listening when the constructor returns, so a client may connect at once.
  // The accepting thread starts last, when the descriptor and every member it uses are ready.
  FakeDaemon(const fs::path& folder, Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (folder / "testbedd.sock").string();
    // Closing a Unix socket leaves its file behind, and the destructor does not remove it. Without
    // this removal a second daemon in the same folder could not bind.
    fs::remove(path);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The order matters. Shutting down the listening socket makes the blocked accept fail, and
  // joining the acceptor means that no client or thread can be added afterwards. Only then are the
  // connections shut down, which ends each blocked recv. Descriptors are closed last, so no thread
  // can touch a number the system has already given to something else.
  ~FakeDaemon() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    {
      // The lock ends with this block, before the joins. A serving thread may need the same mutex
      // to send its replies, and joining it while holding the mutex would deadlock.
      std::lock_guard lock(mutex_);
      for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : servers_) t.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  // Sends an event to every connected client.
  void Push(const wire::Message& m) {
    std::lock_guard lock(mutex_);
    auto bytes = wire::Encode(m);
    for (int c : clients_) ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

 private:
  void Accept() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      // The destructor's shutdown is what normally brings the loop here.
      if (c < 0) return;
      std::lock_guard lock(mutex_);
      clients_.push_back(c);
      servers_.emplace_back([this, c] { Serve(c); });
    }
  }
  // Runs on one thread per connection. A stream keeps no message borders, so one recv may bring
  // part of a message or several. The assembler holds the bytes, and the inner loop takes out
  // every complete message before reading again.
  void Serve(int c) {
    wire::FrameAssembler frames;
    std::uint8_t buf[4096];
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // Zero means the peer closed, a negative value an error. The descriptor stays open here
      // because the destructor closes everything in clients_.
      if (n <= 0) return;
      frames.Append(buf, static_cast<std::size_t>(n));
      while (auto m = frames.Next()) {
        // A hello gets no reply and is not shown to the script, so scripts deal with requests
        // alone.
        if (m->type == wire::kHello) continue;
        // The script runs without the mutex. One that keeps state between calls therefore depends
        // on its requests arriving on a single connection.
        auto replies = script_(*m);
        // Only a missing value ends the connection. An empty list falls through, sends nothing and
        // leaves the connection open for a later answer.
        if (!replies) {
          ::shutdown(c, SHUT_RDWR);
          return;
        }
        std::lock_guard lock(mutex_);
        for (const auto& reply : *replies) {
          auto bytes = wire::Encode(reply);
          ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
      }
    }
  }
  Script script_;
  int fd_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> servers_;
};

// The id copied from the request ties a reply to its call, whatever order replies arrive in. The
// payload is the 32-bit result code followed by the fields of that request type.
wire::Message ReplyMessage(const wire::Message& to, std::uint32_t status, std::vector<std::uint8_t> fields = {}) {
  wire::Message m;
  m.type = wire::kReply;
  m.id = to.id;
  m.payload = wire::Writer().U32(status).Take();
  m.payload.insert(m.payload.end(), fields.begin(), fields.end());
  return m;
}
FakeDaemon::Replies Reply(const wire::Message& to, std::uint32_t status, std::vector<std::uint8_t> fields = {}) {
  return {ReplyMessage(to, status, std::move(fields))};
}

// Seven 32-bit values, 28 bytes, in the order of SERVICE_STATUS: the state is second and the
// accepted controls third. Tests that need the process fields append eight more bytes.
std::vector<std::uint8_t> Status(std::uint32_t state, std::uint32_t accepted) {
  return wire::Writer().U32(0x10).U32(state).U32(accepted).U32(0).U32(0).U32(0).U32(0).Take();
}

// The tests share one laptop folder and one process, so their order counts: the first needs a
// folder where no daemon has run yet.
class ServiceClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    laptop_ = new testsupport::Laptop();
    ASSERT_TRUE(laptop_->Ok());
    folder_ = new fs::path(laptop_->Root());
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete laptop_;
  }
  // The manager and a service handle, opened against `daemon`.
  void Open(SC_HANDLE& manager, SC_HANDLE& service) {
    // An ASSERT in a helper returns from the helper alone. A failed open is reported here, but the
    // calling test goes on.
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    service = OpenServiceA(manager, "Svc", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr) << GetLastError();
  }
  static testsupport::Laptop* laptop_;
  static fs::path* folder_;
};
testsupport::Laptop* ServiceClient::laptop_ = nullptr;
fs::path* ServiceClient::folder_ = nullptr;

// Before any daemon exists.
TEST_F(ServiceClient, WithoutADaemonTheManagerIsUnavailableAndTheDispatcherRefuses) {
  SetLastError(0);
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  char name[] = "Svc";
  // The table ends with an entry of nulls, as the dispatcher expects. The empty service main is
  // there only to make the table valid.
  SERVICE_TABLE_ENTRYA table[] = {{name, [](DWORD, LPSTR*) {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

TEST_F(ServiceClient, BadArgumentsFailBeforeAnythingIsSent) {
  SERVICE_STATUS st{};
  // Each call is reduced to whether it succeeded, so functions returning handles and functions
  // returning BOOL fit one table.
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"another machine", [] { return OpenSCManagerA("\\\\other", nullptr, 0) != nullptr; }, RPC_S_SERVER_UNAVAILABLE},
      {"unknown database", [] { return OpenSCManagerA(nullptr, "Elsewhere", 0) != nullptr; }, ERROR_INVALID_NAME},
      {"null table", [] { return StartServiceCtrlDispatcherA(nullptr) != 0; }, ERROR_INVALID_PARAMETER},
      {"handler outside a dispatcher", [] { return RegisterServiceCtrlHandlerExA("Svc", [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr) != nullptr; }, ERROR_SERVICE_NOT_IN_EXE},
      {"null handler", [] { return RegisterServiceCtrlHandlerExA("Svc", nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"status on no handle", [&] { return SetServiceStatus(nullptr, &st) != 0; }, ERROR_INVALID_HANDLE},
      {"power registration for a window", [] { return RegisterPowerSettingNotification(nullptr, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"power registration without a setting", [] { return RegisterPowerSettingNotification(nullptr, nullptr, DEVICE_NOTIFY_SERVICE_HANDLE) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"unregister a forged registration", [] { return UnregisterPowerSettingNotification(reinterpret_cast<HPOWERNOTIFY>(0x10)) != 0; }, ERROR_INVALID_HANDLE},
      {"close no handle", [] { return CloseServiceHandle(nullptr) != 0; }, ERROR_INVALID_HANDLE},
      {"query no handle", [&] { return QueryServiceStatus(nullptr, &st) != 0; }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // Several neighbouring cases expect the same code. Without the reset, a call that set no error
    // would pass on the one left by the case before.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST_F(ServiceClient, ControlErrorsStillFillTheStatus) {
  FakeDaemon daemon(*folder_, [](const wire::Message& m) -> std::optional<FakeDaemon::Replies> {
    if (m.type == wire::kScOpen) return Reply(m, 0, wire::Writer().Str("Svc").Take());
    if (m.type == wire::kScControl) {
      // An error reply that carries the status, as the manager sends for refused controls.
      return Reply(m, ERROR_INVALID_SERVICE_CONTROL, Status(SERVICE_RUNNING, 0x4E5));
    }
    return Reply(m, 0);
  });
  SC_HANDLE manager, service;
  Open(manager, service);
  SERVICE_STATUS st{};
  // One reply feeds both results: its result code becomes the last error and its fields fill the
  // structure. As st starts zeroed, the values checked below must come from the reply.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(st.dwControlsAccepted, 0x4E5u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // The script answers everything except opens and controls with success, so this error has to
  // come from the client's own check of the handle.
  EXPECT_FALSE(CloseServiceHandle(service));  // closed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ServiceClient, ConcurrentCallsEachGetTheirOwnReplyWhenAnsweredOutOfOrder) {
  // The first query is held until the second comes; then both are answered, the second first.
  std::optional<wire::Message> held;
  // The held reply is declared before the daemon, so it outlives the threads that use it; the
  // daemon's destructor joins them.
  FakeDaemon daemon(*folder_, [&](const wire::Message& msg) -> std::optional<FakeDaemon::Replies> {
    wire::Reader r(msg.payload);
    if (msg.type == wire::kScOpen) return Reply(msg, 0, wire::Writer().Str(r.Str()).Take());
    if (msg.type != wire::kScQuery) return Reply(msg, 0);
    // The query payload starts with the service name, which lets the script give each service a
    // different state.
    std::uint32_t state = r.Str() == "Running" ? SERVICE_RUNNING : SERVICE_STOPPED;
    std::vector<std::uint8_t> fields = Status(state, 0);
    fields.insert(fields.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    wire::Message reply = ReplyMessage(msg, 0, fields);
    if (!held) {
      held = reply;
      return FakeDaemon::Replies{};
    }
    // Both replies leave on the connection of the second query, so the two handles must share one.
    // If "Running" asks first, the replies go out as Stopped, then Running; a client that paired
    // them by arrival would swap the states.
    return FakeDaemon::Replies{reply, *held};
  });
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, 0);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE running = OpenServiceA(manager, "Running", 0);
  SC_HANDLE stopped = OpenServiceA(manager, "Stopped", 0);
  ASSERT_NE(running, nullptr);
  ASSERT_NE(stopped, nullptr);
  // Zero is no service state, so a query that fails leaves a value that neither check accepts.
  std::atomic<DWORD> a{0}, b{0};
  // Two threads are needed, since the first query stays blocked until the second has been sent.
  std::thread t1([&] {
    SERVICE_STATUS st{};
    if (QueryServiceStatus(running, &st)) a = st.dwCurrentState;
  });
  std::thread t2([&] {
    SERVICE_STATUS st{};
    if (QueryServiceStatus(stopped, &st)) b = st.dwCurrentState;
  });
  t1.join();
  t2.join();
  EXPECT_EQ(a.load(), SERVICE_RUNNING);
  EXPECT_EQ(b.load(), SERVICE_STOPPED);
  CloseServiceHandle(running);
  CloseServiceHandle(stopped);
  CloseServiceHandle(manager);
}

TEST_F(ServiceClient, MalformedRepliesAreErrorsNotCrashes) {
  FakeDaemon daemon(*folder_, [](const wire::Message& m) -> std::optional<FakeDaemon::Replies> {
    if (m.type == wire::kScOpen) return Reply(m, 0, wire::Writer().Str("Svc").Take());
    // After the result code come 3 bytes where a status takes 28. The code says success, so the
    // client can only notice by checking the length.
    if (m.type == wire::kScQuery) return Reply(m, 0, {1, 2, 3});  // a status cut short
    return Reply(m, 0);
  });
  SC_HANDLE manager, service;
  Open(manager, service);
  SERVICE_STATUS st{};
  EXPECT_FALSE(QueryServiceStatus(service, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  BYTE buffer[sizeof(SERVICE_STATUS_PROCESS)];
  DWORD needed = 0;
  EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Last: these end the connection under the client.
TEST_F(ServiceClient, ADaemonThatDiesMidCallGivesAnErrorAndTheNextDaemonIsReached) {
  // The handles are declared outside the block because they are opened against the first daemon
  // and used again with the second.
  SC_HANDLE manager, service;
  {
    FakeDaemon dying(*folder_, [](const wire::Message& m) -> std::optional<FakeDaemon::Replies> {
      if (m.type == wire::kScOpen) return Reply(m, 0, wire::Writer().Str("Svc").Take());
      if (m.type == wire::kScQuery) return std::nullopt;  // gone without a reply
      return Reply(m, 0);
    });
    Open(manager, service);
    SERVICE_STATUS st{};
    EXPECT_FALSE(QueryServiceStatus(service, &st));
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  }
  FakeDaemon next(*folder_, [](const wire::Message& m) -> std::optional<FakeDaemon::Replies> {
    if (m.type == wire::kScQuery) {
      auto fields = Status(SERVICE_RUNNING, 1);
      // The first four bytes are the process id in little-endian order, giving 7, and the other
      // four are the service flags. With the 28 bytes of status this makes 36.
      fields.insert(fields.end(), {7, 0, 0, 0, 0, 0, 0, 0});
      return Reply(m, 0, fields);
    }
    return Reply(m, 0);
  });
  SERVICE_STATUS_PROCESS p{};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &needed))
      << GetLastError();
  EXPECT_EQ(p.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(p.dwProcessId, 7u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// A daemon that ended between two calls (its end perhaps not yet seen by the connection's reader)
// is not an error: the request goes to the daemon started in its place.
TEST_F(ServiceClient, ADaemonGoneBetweenCallsIsReplacedWithoutAnError) {
  auto answer = [](const wire::Message& m) -> std::optional<FakeDaemon::Replies> {
    if (m.type == wire::kScOpen) return Reply(m, 0, wire::Writer().Str("Svc").Take());
    if (m.type == wire::kScQuery) return Reply(m, 0, Status(SERVICE_RUNNING, 1));
    return Reply(m, 0);
  };
  SC_HANDLE manager, service;
  // Each round starts and destroys a daemon, so the query repeatedly meets a connection whose
  // other end has just gone. Twenty rounds give the timing a chance to vary.
  for (int round = 0; round < 20; ++round) {
    FakeDaemon daemon(*folder_, answer);
    // Only the first round opens handles. Rounds 1 to 19 use them against daemons that never saw
    // them opened.
    if (round == 0) Open(manager, service);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(service, &st)) << "round " << round << ": " << GetLastError();
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
