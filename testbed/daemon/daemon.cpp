#include "daemon/daemon.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "protocol/laptop_description.h"
#include "protocol/layout.h"
#include "protocol/socket_io.h"
#include "protocol/timescale.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

namespace {
constexpr std::uint32_t kErrorNotSupported = win32::ERROR_NOT_SUPPORTED;
constexpr std::uint32_t kErrorInvalidParameter = win32::ERROR_INVALID_PARAMETER;
// Each connection has a thread of its own; a runaway client must not exhaust them.
constexpr std::size_t kMaxConnections = 512;
// A client may stay idle between frames for as long as it likes, but a frame it has begun must be
// complete within this time (seconds of the laptop's clock, like every other wait): a peer that
// stops half-way would otherwise hold its connection, and its thread, for ever.
constexpr int kFrameCompletionSeconds = 5;

enum class FrameRead { kMessage, kClosed, kMalformed, kStalled };

// The frames of one connection, read with as few system calls as they allow: one read takes
// whatever the socket holds (a whole request, or several), and the wait for the next frame is that
// read itself. The wait for the first byte of a frame has no limit; the rest must follow in time.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd), chunk_(64 * 1024) {}

  FrameRead Next(wire::Message& out) {
    for (;;) {
      if (auto m = frames_.Next()) {
        begun_ = false;
        out = std::move(*m);
        return FrameRead::kMessage;
      }
      if (frames_.Failed()) return FrameRead::kMalformed;
      int flags = 0;
      if (frames_.Partial()) {
        if (!begun_) {
          begun_ = true;
          deadline_ = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          testbed::Scaled(static_cast<std::uint64_t>(kFrameCompletionSeconds) * 1000));
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return FrameRead::kStalled;
        pollfd p{fd_, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno != EINTR) return FrameRead::kClosed;
        if (rc <= 0) continue;
        flags = MSG_DONTWAIT;
      }
      const ssize_t n = ::recv(fd_, chunk_.data(), chunk_.size(), flags);
      if (n > 0) {
        frames_.Append(chunk_.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        return FrameRead::kClosed;
      }
    }
  }

 private:
  const int fd_;
  std::vector<std::uint8_t> chunk_;
  wire::FrameAssembler frames_;
  bool begun_ = false;  // a frame is begun and `deadline_` is when it must be complete
  std::chrono::steady_clock::time_point deadline_;
};

std::vector<ModuleEntry>& ModuleTable() {
  static std::vector<ModuleEntry> table;
  return table;
}
}  // namespace

// --- LogCap -------------------------------------------------------------------------------

// `testbed up` sends the daemon's output, and with it the output of every program the daemon
// starts, to <laptop>/testbedd.log (opened for appending). That file is kept under kLogLimit: once
// it grows past it, its last kLogLimit bytes (from a line start) go to testbedd.log.1, replacing
// the one before, and the log starts again empty. Writers keep their descriptors: appending, they
// write at the new end. Lines written at the very moment of a rotation may be lost.
class LogCap {
 public:
  static constexpr off_t kLogLimit = 1 << 20;
  static constexpr std::chrono::milliseconds kSettle{100};

  // A cap for `log` when the daemon's standard error is that file, opened for appending; null else
  // (the daemon run by hand on a terminal).
  static std::unique_ptr<LogCap> ForOutput(const std::filesystem::path& log, std::function<void(std::string)> note) {
    struct stat out{}, file{};
    if (::fstat(STDERR_FILENO, &out) != 0 || ::stat(log.c_str(), &file) != 0) return nullptr;
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    if (!S_ISREG(out.st_mode) || out.st_dev != file.st_dev || out.st_ino != file.st_ino || flags < 0 ||
        (flags & O_APPEND) == 0) {
      return nullptr;
    }
    std::unique_ptr<LogCap> cap(new LogCap(log, std::move(note)));
    if (!cap->Start()) return nullptr;
    return cap;
  }

  ~LogCap() {
    if (wake_[1] >= 0) {
      const char c = 'x';
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {inotify_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  LogCap(std::filesystem::path log, std::function<void(std::string)> note) : log_(std::move(log)), note_(std::move(note)) {}

  bool Start() {
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, log_.c_str(), IN_MODIFY) < 0) return false;
    if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
    if (!CheckSize()) return false;  // (a log left large by earlier runs is rotated now)
    thread_ = std::thread([this] { Watch(); });
    return true;
  }

  // Wakes on a change of the file (no time-outs: an idle daemon stays asleep). After a check it
  // lets writes gather for kSettle before it listens again, so that a program logging a line
  // per call costs the daemon a wake-up per kSettle rather than one per line.
  void Watch() {
    for (;;) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (!CheckSize()) return;
      pollfd stop{wake_[0], POLLIN, 0};
      if (::poll(&stop, 1, static_cast<int>(kSettle.count())) > 0) return;
      char events[4096];
      while (::read(inotify_, events, sizeof events) > 0) {
      }
      if (!CheckSize()) return;
    }
  }

  // False when the log had to be rotated and could not be emptied: then the cap gives up.
  bool CheckSize() {
    struct stat st{};
    return ::fstat(STDERR_FILENO, &st) != 0 || st.st_size <= kLogLimit || Rotate();
  }

  bool Rotate() {
    const int in = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return true;  // gone meanwhile: nothing to keep small
    // Read the tail up to the end, which may still move while this runs; then empty the log at
    // once, and only then write the tail out.
    struct stat st{};
    ::fstat(in, &st);
    off_t at = st.st_size > kLogLimit ? st.st_size - kLogLimit : 0;
    const bool cut = at > 0;
    std::string tail;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t n = ::pread(in, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      at += n;
    }
    const bool emptied = ::ftruncate(STDERR_FILENO, 0) == 0;
    ::close(in);
    std::size_t skip = 0;
    if (tail.size() > static_cast<std::size_t>(kLogLimit)) skip = tail.size() - static_cast<std::size_t>(kLogLimit);
    if (cut || skip > 0) {  // from the start of a whole line
      const std::size_t nl = tail.find('\n', skip);
      skip = nl == std::string::npos ? tail.size() : nl + 1;
    }
    std::filesystem::path old = log_;
    old += ".1";
    std::filesystem::path temp = old;
    temp += ".tmp";
    bool ok = false;
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      ok = WriteAll(out, tail.data() + skip, tail.size() - skip);
      ok = ::close(out) == 0 && ok;
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, old, ec);
    if (!ok || ec) std::filesystem::remove(temp, ec);
    if (!emptied) {
      note_("testbedd.log grew past " + std::to_string(kLogLimit / 1024) + " KiB and cannot be emptied; " +
            "it is no longer kept small");
      return false;
    }
    note_("testbedd.log grew past " + std::to_string(kLogLimit / 1024) + " KiB; its last part is in " +
          old.filename().string() + (ok && !ec ? "" : " (could not be written)"));
    return true;
  }

  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  const std::filesystem::path log_;
  const std::function<void(std::string)> note_;
  int inotify_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

bool RegisterModule(int order, const char* name, ModuleFactory factory) {
  ModuleTable().push_back(ModuleEntry{order, name, std::move(factory)});
  return true;
}

std::vector<ModuleEntry> RegisteredModules() {
  std::vector<ModuleEntry> sorted = ModuleTable();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ModuleEntry& a, const ModuleEntry& b) { return a.order < b.order; });
  return sorted;
}

// --- Connection ---------------------------------------------------------------------------

Connection::Connection(int fd, std::uint64_t serial) : fd_(fd), serial_(serial) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) peerPid_ = static_cast<std::uint32_t>(cred.pid);
  // A peer that stops reading must not hold a daemon thread for ever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Connection::~Connection() { wire::CloseSocket(fd_); }

std::string Connection::Program() const {
  std::lock_guard lock(mutex_);
  return program_;
}

void Connection::SetProgram(std::string program) {
  std::lock_guard lock(mutex_);
  program_ = std::move(program);
}

bool Connection::Send(const wire::Message& m) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  if (!wire::SendMessage(fd_, m)) {
    open_ = false;
    ::shutdown(fd_, SHUT_RDWR);
    return false;
  }
  return true;
}

bool Connection::Reply(std::uint32_t requestId, std::uint32_t status, const std::vector<std::uint8_t>& fields) {
  return Send(wire::MakeReply(requestId, status, fields));
}

bool Connection::Event(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
  wire::Message m;
  m.type = type;
  m.id = 0;
  m.payload = payload;
  return Send(m);
}

bool Connection::Subscribed(std::uint32_t topic) const {
  std::lock_guard lock(mutex_);
  return topics_.count(topic) != 0;
}

void Connection::Subscribe(std::uint32_t topic, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    topics_.insert(topic);
  } else {
    topics_.erase(topic);
  }
}

void Connection::Shutdown() {
  open_ = false;
  ::shutdown(fd_, SHUT_RDWR);
}

// --- Daemon -------------------------------------------------------------------------------

Daemon::Daemon(std::filesystem::path root, std::vector<std::unique_ptr<Module>> modules)
    : root_(std::move(root)), modules_(std::move(modules)) {}

Daemon::~Daemon() { Stop(); }

void Daemon::Log(std::string_view line) {
  std::lock_guard lock(logMutex_);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s testbedd: %.*s\n", stamp, static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

bool Daemon::Start(std::string& error) {
  for (auto& module : modules_) {
    for (std::uint16_t type : module->RequestTypes()) {
      if (type < 0x0100 || routes_.count(type) != 0) {
        error = "module " + std::string(module->Name()) + " claims request type " + std::to_string(type) +
                " that is taken";
        return false;
      }
      routes_[type] = module.get();
    }
  }
  std::error_code ec;
  // Without a description the modules take their defaults; one that is there must be usable.
  if (std::filesystem::exists(layout::LaptopDescription(root_), ec)) {
    std::string why;
    if (!LoadLaptopDescription(layout::LaptopDescription(root_), why)) {
      error = why;
      return false;
    }
  }
  std::filesystem::create_directories(layout::TraceDir(root_), ec);
  logCap_ = LogCap::ForOutput(layout::DaemonLog(root_), [this](const std::string& line) { Log(line); });
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    error = "cannot make the wake-up pipe";
    return false;
  }
  listenFd_ = wire::ListenSocket(layout::DaemonSocket(root_), error);
  if (listenFd_ < 0) return false;
  // The daemon starts programs on request: only its own user may talk to it.
  ::chmod(layout::DaemonSocket(root_).c_str(), 0600);
  for (auto& module : modules_) module->Start(*this);
  started_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  Log("listening at " + layout::DaemonSocket(root_).string());
  return true;
}

void Daemon::Run() {
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return shutdownRequested_; });
  }
  Stop();
}

void Daemon::RequestShutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdownRequested_ = true;
  }
  cv_.notify_all();
}

void Daemon::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    shutdownRequested_ = true;
  }
  cv_.notify_all();
  // Modules first (services are stopped while their connections still work), in reverse order.
  if (started_) {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) (*it)->Stop();
  }
  if (wakePipe_[1] >= 0) {
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &c, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  std::map<std::uint64_t, std::thread> readers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [serial, connection] : connections_) connection->Shutdown();
    readers.swap(readers_);
  }
  for (auto& [serial, thread] : readers) {
    if (thread.joinable()) thread.join();
  }
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finishedReaders_);
  }
  for (auto& thread : finished) {
    if (thread.joinable()) thread.join();
  }
  if (listenFd_ >= 0) {
    wire::CloseSocket(listenFd_);
    listenFd_ = -1;
    std::error_code ec;
    std::filesystem::remove(layout::DaemonSocket(root_), ec);
  }
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  logCap_.reset();
}

void Daemon::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      Log("poll failed; no more connections are accepted");
      return;
    }
    if (fds[1].revents != 0) return;
    // Join the reader threads of connections that ended meanwhile.
    std::vector<std::thread> finished;
    {
      std::lock_guard lock(mutex_);
      finished.swap(finishedReaders_);
    }
    for (auto& thread : finished) thread.join();
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      Log("refused a connection from another user (uid " + std::to_string(cred.uid) + ")");
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    if (stopped_) {
      ::close(fd);
      return;
    }
    if (connections_.size() >= kMaxConnections) {
      Log("too many connections; refusing one from pid " + std::to_string(cred.pid));
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<Connection>(fd, nextSerial_++);
    connections_[connection->Serial()] = connection;
    readers_[connection->Serial()] = std::thread([this, connection] { ServeConnection(connection); });
  }
}

void Daemon::ServeConnection(ConnectionPtr connection) {
  FrameReader reader(connection->Fd());
  for (;;) {
    wire::Message message;
    const FrameRead result = reader.Next(message);
    if (result == FrameRead::kClosed) break;
    if (result == FrameRead::kMalformed) {
      Log("connection " + std::to_string(connection->Serial()) + " (pid " + std::to_string(connection->PeerPid()) +
          "): malformed frame; closing it");
      break;
    }
    if (result == FrameRead::kStalled) {
      Log("connection " + std::to_string(connection->Serial()) + " (pid " + std::to_string(connection->PeerPid()) +
          "): a frame not completed within " + std::to_string(kFrameCompletionSeconds) + " s; closing it");
      break;
    }
    bool ok = false;
    try {
      ok = Dispatch(connection, std::move(message));
    } catch (const std::exception& e) {
      Log(std::string("request failed: ") + e.what());
    }
    if (!ok) {
      Log("connection " + std::to_string(connection->Serial()) + " (pid " + std::to_string(connection->PeerPid()) +
          "): malformed request; closing it");
      break;
    }
  }
  connection->Shutdown();
  for (auto& module : modules_) module->OnDisconnect(connection);
  std::lock_guard lock(mutex_);
  connections_.erase(connection->Serial());
  auto it = readers_.find(connection->Serial());
  if (it != readers_.end()) {
    finishedReaders_.push_back(std::move(it->second));
    readers_.erase(it);
  }
}

bool Daemon::Dispatch(const ConnectionPtr& connection, wire::Message message) {
  if (message.id == 0 || message.type == wire::kReply) return false;
  wire::Reader r(message.payload);
  switch (message.type) {
    case wire::kHello: {
      std::uint32_t version = r.U32();
      r.U32();  // pid as the client sees itself; the socket's credentials are what counts
      std::string program = r.Str();
      if (!r.Done()) return false;
      connection->SetProgram(program);
      if (version != wire::kProtocolVersion) return connection->Reply(message.id, kErrorNotSupported), true;
      connection->Reply(message.id, 0, wire::Writer().U32(wire::kProtocolVersion).Take());
      return true;
    }
    case wire::kPing:
      if (!r.Done()) return false;
      connection->Reply(message.id, 0);
      return true;
    case wire::kSubscribe:
    case wire::kUnsubscribe: {
      std::uint32_t topic = r.U32();
      if (!r.Done()) return false;
      connection->Subscribe(topic, message.type == wire::kSubscribe);
      connection->Reply(message.id, 0);
      return true;
    }
    case wire::kShutdown:
      if (!r.Done()) return false;
      Log("shutdown requested by pid " + std::to_string(connection->PeerPid()));
      connection->Reply(message.id, 0);
      RequestShutdown();
      return true;
    default:
      break;
  }
  auto route = routes_.find(message.type);
  if (route == routes_.end()) {
    connection->Reply(message.id, message.type < 0x0100 ? kErrorInvalidParameter : kErrorNotSupported);
    return true;
  }
  Request request{std::move(message), connection};
  return route->second->HandleRequest(request);
}

void Daemon::Publish(std::uint32_t topic, std::uint16_t type, const std::vector<std::uint8_t>& payload) {
  std::vector<ConnectionPtr> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& [serial, connection] : connections_) {
      if (connection->Subscribed(topic)) targets.push_back(connection);
    }
  }
  for (auto& connection : targets) connection->Event(type, payload);
}

void Daemon::RaiseLaptopEvent(const LaptopEvent& event) {
  for (auto& module : modules_) module->OnLaptopEvent(event);
}

Module* Daemon::FindModule(std::string_view name) {
  for (auto& module : modules_) {
    if (module->Name() == name) return module.get();
  }
  return nullptr;
}

}  // namespace testbed::daemon
