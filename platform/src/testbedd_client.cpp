#include "internal/testbedd_client.h"
#include "internal/laptop.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/layout.h"
#include "protocol/socket_io.h"

namespace plat::detail {

namespace wire = testbed::wire;

namespace {
// Who reads the connection: the reader thread while no call waits, or else the thread of a call
// waiting for its reply, which so is woken by the reply itself instead of through the reader
// thread. One at a time.
enum class ReadOwner { kNone, kReaderThread, kCaller };

// A socket that closes when its last user lets go, so that a descriptor is never reused under a
// sender's feet. The reader thread waits for it in an epoll set of its own, edge-triggered; while
// a call reads, the set stops watching the socket, so that the reader thread sleeps on, and
// watching again reports whatever came meanwhile and is not yet read.
struct Socket {
  explicit Socket(int f) : fd(f) {}
  ~Socket() {
    if (epoll >= 0) ::close(epoll);
    ::close(fd);
  }
  bool Watch(bool on) {
    epoll_event e{};
    e.events = on ? EPOLLIN | EPOLLRDHUP | EPOLLET : 0;
    if (epoll < 0) {
      epoll = ::epoll_create1(EPOLL_CLOEXEC);
      return epoll >= 0 && ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) == 0;
    }
    return ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &e) == 0;
  }
  const int fd;
  int epoll = -1;
  std::mutex writeMutex;
  bool dropped = false;  // given up by a caller that found the daemon gone (under State::mutex)
  // Under State::mutex: who reads now; whether reading found the end of the connection (or a
  // broken frame).
  ReadOwner owner = ReadOwner::kNone;
  bool ended = false;
  // Used only by the one who reads.
  wire::FrameAssembler frames;
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(64 * 1024);
  // Set by the one who reads from the moment it takes bytes off the socket until it has handled
  // every whole message in them, so that an empty socket and a clear flag together mean every
  // message sent so far is handled.
  std::atomic<bool> busy{false};
};
// A call waiting for its reply. The reader wakes exactly its caller.
struct PendingCall {
  bool done = false;
  bool failed = false;
  wire::Message reply;
  std::condition_variable woken;
};

// Marks every pending call as failed and wakes each caller. Called with State::mutex held.
void FailAll(std::map<std::uint32_t, std::shared_ptr<PendingCall>>& pending) {
  for (auto& [id, call] : pending) {
    call->failed = true;
    call->done = true;
    call->woken.notify_one();
  }
  pending.clear();
}
}  // namespace

struct TestbeddClient::State {
  std::mutex mutex;                 // guards everything below
  std::condition_variable events;   // the event queue grew
  std::shared_ptr<Socket> socket;  // null while not connected
  std::uint32_t nextId = 1;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
  std::deque<wire::Message> queue;
  std::map<std::uint64_t, std::pair<std::uint16_t, EventHandler>> handlers;
  std::map<std::uint64_t, std::pair<std::uint16_t, EventHandler>> inlineHandlers;
  std::map<std::uint64_t, std::function<void()>> disconnectHandlers;
  std::uint64_t nextHandlerId = 1;
  bool dispatcherStarted = false;

  // Gives up `gone`, a connection whose daemon went away (a send found it closed) before the
  // reader saw the end. Called with `mutex` held.
  void DropLocked(const std::shared_ptr<Socket>& gone) {
    if (socket != gone) return;
    ::shutdown(gone->fd, SHUT_RDWR);
    gone->dropped = true;
    socket.reset();
    FailAll(pending);
  }

  // Opens the connection when there is none. Called with `mutex` held.
  bool EnsureConnected(std::string& why) {
    if (socket) return true;
    const auto root = LaptopRoot();
    if (!root) {
      why = "TESTBED_ROOT is not set";
      return false;
    }
    int newFd = wire::ConnectSocket(testbed::layout::DaemonSocket(*root), why);
    if (newFd < 0) return false;
    auto opened = std::make_shared<Socket>(newFd);
    if (!opened->Watch(true)) {
      why = "cannot watch the connection to the testbed daemon";
      return false;
    }
    socket = std::move(opened);
    std::thread([this, s = socket] { ReadLoop(s); }).detach();
    if (!dispatcherStarted) {
      dispatcherStarted = true;
      std::thread([this] { DispatchLoop(); }).detach();
    }
    // Introduce ourselves; the reply is not waited for.
    wire::Message hello;
    hello.type = wire::kHello;
    hello.id = nextId++;
    std::string program;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) program.assign(exe, static_cast<std::size_t>(n));
    hello.payload = wire::Writer().U32(wire::kProtocolVersion).U32(static_cast<std::uint32_t>(::getpid()))
                        .Str(program).Take();
    std::lock_guard w(socket->writeMutex);
    wire::SendMessage(socket->fd, hello);
    return true;
  }

  // Takes what the socket holds (several messages at once when they queued up) and hands each
  // whole message on. Called by the one who reads. False when the connection ended or broke; a
  // socket found empty is true. A read that filled the buffer is followed by another, so that the
  // socket is left empty (the epoll set reports only new arrivals).
  bool ReadAvailable(Socket& s) {
    for (;;) {
      s.busy.store(true);
      const ssize_t n = ::recv(s.fd, s.chunk.data(), s.chunk.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        s.busy.store(s.frames.Partial());
        return true;
      }
      if (n <= 0) return false;
      s.frames.Append(s.chunk.data(), static_cast<std::size_t>(n));
      while (auto m = s.frames.Next()) Handle(std::move(*m));
      if (s.frames.Failed()) return false;
      s.busy.store(s.frames.Partial());
      if (static_cast<std::size_t>(n) < s.chunk.size()) return true;
    }
  }

  // The reader thread: reads whenever no call does, and hands the end of the connection to the
  // disconnect handlers.
  void ReadLoop(std::shared_ptr<Socket> mine) {
    std::unique_lock lock(mutex);
    while (!mine->ended) {
      // A wake-up that comes while a call reads is the call's (it looks at the socket itself).
      if (mine->owner == ReadOwner::kNone) {
        mine->owner = ReadOwner::kReaderThread;
        lock.unlock();
        const bool open = ReadAvailable(*mine);
        lock.lock();
        mine->owner = ReadOwner::kNone;
        if (!open) {
          mine->ended = true;
          break;
        }
      }
      lock.unlock();
      epoll_event got;
      ::epoll_wait(mine->epoll, &got, 1, -1);
      lock.lock();
    }
    mine->busy.store(false);
    std::vector<std::function<void()>> onLost;
    if (socket == mine) {
      socket.reset();
      FailAll(pending);
      for (auto& [id, fn] : disconnectHandlers) onLost.push_back(fn);
    } else if (mine->dropped) {
      for (auto& [id, fn] : disconnectHandlers) onLost.push_back(fn);
    }
    lock.unlock();
    for (auto& fn : onLost) fn();
  }

  // A caller's wait for `call` on `mine`: it reads the connection itself while no one else does,
  // or else waits to be woken by whoever reads. Called with `lock` (on `mutex`) held.
  void AwaitReply(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Socket>& mine, PendingCall& call) {
    while (!call.done) {
      if (mine->owner != ReadOwner::kNone || mine->ended || !mine->Watch(false)) {
        call.woken.wait(lock);
        continue;
      }
      mine->owner = ReadOwner::kCaller;
      lock.unlock();
      bool open = true;
      for (;;) {
        pollfd p{mine->fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) open = false;
        if (open) open = ReadAvailable(*mine);
        std::lock_guard hold(mutex);  // `done` is set under it
        if (call.done || !open) break;
      }
      // The reader thread sees to the end: it fails the calls and tells the handlers. The socket
      // is shut so that it wakes to it.
      if (!open) ::shutdown(mine->fd, SHUT_RDWR);
      lock.lock();
      mine->owner = ReadOwner::kNone;
      if (!open) mine->ended = true;
      mine->Watch(true);
    }
  }

  void Handle(wire::Message m) {
    if (m.type == wire::kReply) {
      std::shared_ptr<PendingCall> call;
      {
        std::lock_guard lock(mutex);
        auto it = pending.find(m.id);
        if (it != pending.end()) {
          call = std::move(it->second);
          pending.erase(it);
          call->reply = std::move(m);
          call->done = true;
        }
      }
      // Woken after the lock is let go, so the caller does not wake into a held lock.
      if (call) call->woken.notify_one();
    } else if (m.id == 0) {
      // Inline handlers first, on this thread and in the order the events came; then the
      // event joins the queue of the dispatch thread for the others.
      std::vector<EventHandler> now;
      {
        std::lock_guard lock(mutex);
        for (auto& [id, h] : inlineHandlers) {
          if (h.first == m.type) now.push_back(h.second);
        }
        bool queued = false;
        for (auto& [id, h] : handlers) {
          if (h.first == m.type) queued = true;
        }
        if (queued) {
          queue.push_back(m);
          events.notify_one();
        }
      }
      for (auto& h : now) h(m);
    }
  }

  void DispatchLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      events.wait(lock, [this] { return !queue.empty(); });
      wire::Message m = std::move(queue.front());
      queue.pop_front();
      std::vector<EventHandler> targets;
      for (auto& [id, h] : handlers) {
        if (h.first == m.type) targets.push_back(h.second);
      }
      lock.unlock();
      for (auto& h : targets) h(m);
      lock.lock();
    }
  }
};

TestbeddClient::TestbeddClient() : state_(new State) {}

TestbeddClient& TestbeddClient::Instance() {
  static TestbeddClient* instance = new TestbeddClient;  // deliberately never destroyed
  return *instance;
}

bool TestbeddClient::Call(std::uint16_t type, const std::vector<std::uint8_t>& payload, TestbeddReply& reply,
                          std::string* why) {
  std::string reason;
  std::shared_ptr<PendingCall> call;
  std::unique_lock lock(state_->mutex);
  wire::Message m;
  m.type = type;
  m.payload = payload;
  // A daemon that went away since the last call shows when the request cannot be sent: nothing
  // of it was taken, so it goes once more over a fresh connection (to a daemon started again).
  // Each attempt waits on a call of its own: the reader of the connection that ended may have
  // failed the first attempt's call while it was being sent.
  std::shared_ptr<Socket> socket;
  for (int attempt = 0;; ++attempt) {
    if (!state_->EnsureConnected(reason)) {
      if (why != nullptr) *why = reason;
      return false;
    }
    m.id = state_->nextId++;
    if (m.id == 0) m.id = state_->nextId++;
    call = std::make_shared<PendingCall>();
    state_->pending[m.id] = call;
    socket = state_->socket;
    lock.unlock();
    bool sent;
    {
      std::lock_guard w(socket->writeMutex);
      sent = wire::SendMessage(socket->fd, m);
    }
    lock.lock();
    if (sent) break;
    state_->pending.erase(m.id);
    state_->DropLocked(socket);
    if (attempt > 0) {
      if (why != nullptr) *why = "the connection to the testbed daemon broke";
      return false;
    }
  }
  state_->AwaitReply(lock, socket, *call);
  if (call->failed) {
    if (why != nullptr) *why = "the testbed daemon closed the connection";
    return false;
  }
  wire::Reader r(call->reply.payload);
  reply.status = r.U32();
  if (!r.Ok()) {
    if (why != nullptr) *why = "malformed reply from the testbed daemon";
    return false;
  }
  reply.fields.assign(call->reply.payload.begin() + 4, call->reply.payload.end());
  return true;
}

std::uint64_t TestbeddClient::AddEventHandler(std::uint16_t type, EventHandler handler) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t id = state_->nextHandlerId++;
  state_->handlers[id] = {type, std::move(handler)};
  return id;
}

std::uint64_t TestbeddClient::AddInlineEventHandler(std::uint16_t type, EventHandler handler) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t id = state_->nextHandlerId++;
  state_->inlineHandlers[id] = {type, std::move(handler)};
  return id;
}

void TestbeddClient::RemoveEventHandler(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->handlers.erase(id);
  state_->inlineHandlers.erase(id);
}

bool TestbeddClient::Drained() {
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(state_->mutex);
    socket = state_->socket;
  }
  if (!socket || socket->busy.load()) return false;
  // The socket is looked at before the flag: a reader that took bytes off it had set the flag
  // before it did.
  pollfd p{socket->fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) != 0) return false;  // a message not yet read, or the end of the connection
  return !socket->busy.load();
}

std::uint64_t TestbeddClient::AddDisconnectHandler(std::function<void()> fn) {
  std::lock_guard lock(state_->mutex);
  std::uint64_t id = state_->nextHandlerId++;
  state_->disconnectHandlers[id] = std::move(fn);
  return id;
}

void TestbeddClient::RemoveDisconnectHandler(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->disconnectHandlers.erase(id);
}

}  // namespace plat::detail
