// The daemon's module interface. testbedd is a frame (socket, connections, subscriptions,
// laptop events) into which modules plug: the service control manager, the laptop events, the
// Mobile Broadband service, the modem ports. A module
//   - names the request types it serves (each type belongs to exactly one module);
//   - gets each such request with the connection it came on, and replies on it, at once or later
//     from any thread;
//   - may push events to the connections subscribed to a topic (Host::Publish) or to one
//     connection (Connection::Send);
//   - sees laptop events (display, sleep, adapter arrival...) that the frame or another module
//     raises, and may raise its own.
// Register a module from its own .cpp with TESTBEDD_MODULE (see README.daemon.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire.h"

namespace testbed::daemon {

// One client connection. Thread-safe; outlives its socket (sends after the peer left fail).
class Connection {
 public:
  Connection(int fd, std::uint64_t serial);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::uint64_t Serial() const { return serial_; }
  // The peer's process id (from the socket's credentials); 0 when unknown.
  std::uint32_t PeerPid() const { return peerPid_; }
  std::string Program() const;
  void SetProgram(std::string program);

  // Sends a whole message; false (and the connection is shut down) when the peer is gone or
  // does not take it within a few seconds.
  bool Send(const wire::Message& m);
  bool Reply(std::uint32_t requestId, std::uint32_t status, const std::vector<std::uint8_t>& fields = {});
  bool Event(std::uint16_t type, const std::vector<std::uint8_t>& payload);

  bool Subscribed(std::uint32_t topic) const;
  void Subscribe(std::uint32_t topic, bool on);

  bool Open() const { return open_; }
  // Ends the connection: the reader thread sees it closed and the modules get OnDisconnect.
  void Shutdown();
  int Fd() const { return fd_; }

 private:
  const int fd_;
  const std::uint64_t serial_;
  std::uint32_t peerPid_ = 0;
  std::atomic<bool> open_{true};
  mutable std::mutex mutex_;  // serialises writes; guards program_ and topics_
  std::string program_;
  std::set<std::uint32_t> topics_;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// A request as a module receives it.
struct Request {
  wire::Message message;
  ConnectionPtr connection;
  bool Reply(std::uint32_t status, const std::vector<std::uint8_t>& fields = {}) const {
    return connection->Reply(message.id, status, fields);
  }
};

// Something that happened to the laptop, raised by the `testbed` command through a module or by
// a module itself. Every module sees every event, in module registration order.
struct LaptopEvent {
  enum Kind {
    kDisplay,          // value: 0 off, 1 on, 2 dimmed
    kSuspend,          // the laptop goes to sleep
    kResume,           // the laptop woke up
    kAdapterArrival,   // the modem's network adapter arrived; text: its device instance id
    kAdapterRemoval,   // ... and went away; text: its device instance id
  };
  Kind kind;
  std::uint32_t value = 0;
  std::string text;
};

class Module;

// What the daemon frame offers to its modules.
class Host {
 public:
  virtual ~Host() = default;
  // The laptop folder.
  virtual const std::filesystem::path& Root() const = 0;
  // A line in the daemon's log (testbedd.log).
  virtual void Log(std::string_view line) = 0;
  // Sends an event to every connection subscribed to `topic`.
  virtual void Publish(std::uint32_t topic, std::uint16_t type, const std::vector<std::uint8_t>& payload) = 0;
  // Hands an event to every module's OnLaptopEvent, on the calling thread.
  virtual void RaiseLaptopEvent(const LaptopEvent& event) = 0;
  // Another module by name (for calls between modules), or null.
  virtual Module* FindModule(std::string_view name) = 0;
  // Asks the daemon to end (as `testbed down` does).
  virtual void RequestShutdown() = 0;
};

class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view Name() const = 0;
  // The request types this module serves.
  virtual std::vector<std::uint16_t> RequestTypes() const = 0;
  // Called once before the daemon accepts connections, in registration order.
  virtual void Start(Host& host) { (void)host; }
  // Called once as the daemon ends, in reverse order; stop threads and child processes here.
  virtual void Stop() {}
  // Serves one request. Runs on the connection's reader thread: reply now, or hand the request
  // to a thread of the module and reply later, but never block for long. Return false when the
  // payload is malformed: the daemon then closes the connection (no reply is needed).
  virtual bool HandleRequest(const Request& request) = 0;
  // A connection ended (after its last request was handed out).
  virtual void OnDisconnect(const ConnectionPtr& connection) { (void)connection; }
  virtual void OnLaptopEvent(const LaptopEvent& event) { (void)event; }
};

using ModuleFactory = std::function<std::unique_ptr<Module>()>;
// Registers a module factory; called from static initialisers. `order` sorts the modules
// (lower first; the service control manager is 100, laptop events 200).
bool RegisterModule(int order, const char* name, ModuleFactory factory);
struct ModuleEntry {
  int order;
  const char* name;
  ModuleFactory factory;
};
std::vector<ModuleEntry> RegisteredModules();

}  // namespace testbed::daemon

#define TESTBEDD_MODULE_CAT2(a, b) a##b
#define TESTBEDD_MODULE_CAT(a, b) TESTBEDD_MODULE_CAT2(a, b)
// TESTBEDD_MODULE(300, "mbn", [] { return std::make_unique<MbnModule>(); });
#define TESTBEDD_MODULE(order, name, factory)                          \
  static const bool TESTBEDD_MODULE_CAT(testbeddModuleRegistered_, __LINE__) = \
      ::testbed::daemon::RegisterModule(order, name, factory)
