// The platform layer's connection to the laptop's daemon (testbedd): one per process, opened on
// first use to <TESTBED_ROOT>/testbedd.sock. Any thread may make a synchronous request; while no
// other thread reads the connection, the calling thread reads its reply itself (one wake-up, by
// the reply). Events the daemon pushes are handed, in order, to the handlers registered for their
// type on one event-dispatch thread of the client's own. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "protocol/wire.h"

namespace plat::detail {

struct TestbeddReply {
  DWORD status = 0;                  // the daemon's Win32 status (0 success)
  std::vector<std::uint8_t> fields;  // the reply's fields after the status (also for errors)
};

class TestbeddClient {
 public:
  // The process's client; never destroyed (its threads may outlive static destruction).
  static TestbeddClient& Instance();

  // Sends a request and waits for its reply. False when the daemon cannot be reached (none
  // runs, the laptop folder is unset, or the connection broke before the reply); `why` then
  // says so in words. A reply with a non-zero status is still true.
  bool Call(std::uint16_t type, const std::vector<std::uint8_t>& payload, TestbeddReply& reply,
            std::string* why = nullptr);

  // Calls `handler` on the event-dispatch thread for each event of `type`. Returns an id for
  // RemoveEventHandler. A handler may make requests itself.
  using EventHandler = std::function<void(const testbed::wire::Message& event)>;
  std::uint64_t AddEventHandler(std::uint16_t type, EventHandler handler);
  // Calls `handler` on the thread that reads the connection for each event of `type`, in the order
  // the events arrive and before any later message (a reply included) is handed on. That thread is
  // the client's reader thread, or a thread whose call waits for its reply and reads meanwhile: the
  // handler must be quick, must not make requests and must not take a lock held across a Call.
  std::uint64_t AddInlineEventHandler(std::uint16_t type, EventHandler handler);
  void RemoveEventHandler(std::uint64_t id);  // either kind

  // True when the process is connected and every message the daemon has sent so far has been
  // handled (inline handlers included): what this process knows from events is then current.
  bool Drained();

  // Registers `fn` to run when the connection to the daemon is lost (on the reader thread).
  std::uint64_t AddDisconnectHandler(std::function<void()> fn);
  void RemoveDisconnectHandler(std::uint64_t id);

  TestbeddClient(const TestbeddClient&) = delete;
  TestbeddClient& operator=(const TestbeddClient&) = delete;

 private:
  TestbeddClient();
  struct State;
  State* state_;
};

// The service side shares one thing across its files: which service status handle belongs to
// the running dispatcher (service_dispatcher.cpp), for the power notification calls.
// True when `handle` is the registered status handle of this process's service; gives its name.
bool ServiceNameForStatusHandle(const void* handle, std::string& name);

}  // namespace plat::detail
