/*
 * Runs the laptop's service control manager: it keeps the live state of the stored services,
 * starts their programs, passes controls to them and applies their failure actions. A start
 * launches the program and leaves the request open until that program attaches; its status reports
 * and control results then arrive on the attached connection. A sent control waits in pending_
 * until a result, a timeout, a disconnect, the program's end or the shutdown takes it out. mutex_
 * guards this state and the methods ending in Locked expect it held, while Done callbacks run
 * after its release because they may take it again.
 */
#include "daemon/scm_module.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/time.h>

#include "protocol/layout.h"
#include "protocol/text.h"
#include "protocol/timescale.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

using namespace win32;

namespace {

// Windows waits this long for a started program to connect its dispatcher, and for a handler to
// answer a control (platform milliseconds).
constexpr std::uint64_t kStartTimeoutMs = 30000;
// DeliverAndWait has no limit of its own: this timeout is what ends its wait when a handler does
// not answer.
constexpr std::uint64_t kControlTimeoutMs = 30000;
// Starting a program (loading it and its libraries, slower under the sanitizers on a busy machine)
// takes real time that the laptop's scaled clock does not shorten: the connect wait is never shorter
// than this much real time.
constexpr std::chrono::seconds kStartRealFloor{5};
// How long `down` gives the services to end after their shutdown control.
constexpr std::uint64_t kShutdownWaitMs = 20000;

// Used for the trace only; a value outside the seven states gives "?" instead of failing.
const char* StateName(std::uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "?";
  }
}

// Accepts 1 to 256 bytes without slashes, backslashes or control characters. The cast matters
// where char is signed: the byte 0xC3 would otherwise read as -61, fall below 0x20 and get a name
// with non-ASCII letters refused.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
}

// The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator and fits the buffer.
std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

}  // namespace

// Live state of one service, kept in services_ under its lower-cased name; the configuration stays
// in the store and is loaded again when needed. A timer id of 0 means that no timer is set.
struct ScmModule::Service {
  std::string name;  // as created
  wire::ServiceStatusRec status;
  std::shared_ptr<ServiceProcess> process;
  // Number of the current run. Timers and watcher threads remember the number they were made for,
  // so a late one from an earlier run leaves a newer run alone.
  std::uint64_t generation = 0;
  // True between the program's attach and its disconnect or end; controls can be sent only in that
  // time.
  bool attached = false;
  ConnectionPtr connection;
  // Start requests not answered yet. They get 0 when the program attaches, or an error when it
  // times out or ends first.
  std::vector<Request> pendingStarts;
  std::uint64_t startTimer = 0;
  std::uint64_t restartTimer = 0;
  bool markedForDelete = false;
  std::uint32_t failureCount = 0;
  std::chrono::steady_clock::time_point lastFailure{};
  std::map<std::uint32_t, GuidBytes> powerRegistrations;
};

// A control sent to a program and not answered yet, kept in pending_ under its id. Whoever removes
// the entry under mutex_ also takes over done, so the callback cannot run twice.
struct ScmModule::PendingControl {
  std::string key;
  ConnectionPtr connection;  // the only one that may answer it
  Done done;
  std::uint64_t timer = 0;
};

ScmModule::ScmModule(std::unique_ptr<ServiceStore> store) : store_(std::move(store)) {}

// Stop returns at once when it has already run or when the module was never started, so calling it
// here again does no harm.
ScmModule::~ScmModule() { Stop(); }

std::vector<std::uint16_t> ScmModule::RequestTypes() const {
  return {wire::kScOpenManager, wire::kScCreate,         wire::kScOpen,          wire::kScDelete,
          wire::kScStart,       wire::kScControl,        wire::kScQuery,         wire::kScSetFailureActions,
          wire::kScSetTriggers, wire::kScQueryConfig,    wire::kScList,          wire::kScAttach,
          wire::kScSetStatus,   wire::kScControlResult,  wire::kScRegisterPowerSetting,
          wire::kScUnregisterPowerSetting, wire::kScChangeConfig};
}

// Has its own mutex because callers come both with and without mutex_ held; it must not take
// mutex_ itself. The file is opened and closed for each line, so a line is on disk as soon as the
// call returns.
void ScmModule::Trace(const std::string& line) {
  if (host_ == nullptr) return;
  std::lock_guard lock(traceMutex_);
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  localtime_r(&tv.tv_sec, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  std::ofstream out(layout::ServiceTrace(host_->Root()), std::ios::app);
  out << stamp << ' ' << line << '\n';
}

void ScmModule::Start(Host& host) {
  host_ = &host;
  // A store handed to the constructor is kept; the registry one is made only when there is none.
  if (!store_) store_ = MakeRegistryServiceStore(host.Root());
  timers_ = std::make_unique<TimerQueue>();
  const char* noAutostart = std::getenv("TESTBEDD_NO_AUTOSTART");
  // Only the exact value "1" turns the automatic start off; the services are entered in services_
  // either way.
  bool autostart = noAutostart == nullptr || std::string(noAutostart) != "1";
  // Held through the whole loop. A program started early may try to attach at once, and its
  // request waits here until all the services are entered.
  std::lock_guard lock(mutex_);
  for (const std::string& name : store_->List()) {
    auto record = store_->Load(name);
    if (!record) continue;
    if (record->deleteFlag) {  // marked for deletion before the laptop went down
      store_->Remove(name);
      Trace("DeleteService " + name + " (marked before the restart)");
      continue;
    }
    // The service is entered before it is started, because the start's timer and its watcher
    // thread look it up in services_ by key.
    auto service = std::make_unique<Service>();
    service->name = name;
    service->status.type = record->config.type;
    service->status.state = SERVICE_STOPPED;
    Service& s = *service;
    services_[testbed::ToLowerAscii(name)] = std::move(service);
    if (autostart && record->config.start == SERVICE_AUTO_START) {
      Trace("AutoStart " + name);
      // A failed start is only traced, so one broken service does not keep the following ones from
      // starting.
      if (std::uint32_t rc = StartLocked(s, {}, nullptr); rc != 0) {
        Trace("AutoStart " + name + " failed " + std::to_string(rc));
      }
    }
  }
}

// Ends the services in stages: send the controls, wait for the programs, kill those left, wait for
// the watcher threads, fail the controls still pending and stop the timers. The timers go last
// because the control timeouts are needed while the first stage waits.
void ScmModule::Stop() {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || host_ == nullptr) return;
    // From here StartLocked refuses new starts, and neither failure actions nor triggers bring a
    // service back while the others are ending.
    stopping_ = true;
    for (auto& [key, s] : services_) {
      if (s->restartTimer != 0) timers_->Cancel(s->restartTimer);
      s->restartTimer = 0;
      if (!s->process) continue;
      std::uint32_t accepted = s->status.controlsAccepted;
      // Shutdown is preferred and stop is the fallback. A program that accepts neither, or is not
      // attached, gets no control and is killed if it is still there after the wait.
      if (s->attached && (accepted & SERVICE_ACCEPT_SHUTDOWN) != 0) {
        deliveries.push_back({key, SERVICE_CONTROL_SHUTDOWN, 0, {}});
      } else if (s->attached && (accepted & SERVICE_ACCEPT_STOP) != 0) {
        deliveries.push_back({key, SERVICE_CONTROL_STOP, 0, {}});
      }
    }
  }
  Trace("Shutdown: stopping services");
  // Runs without mutex_, which it takes itself and which the incoming control results need too.
  DeliverAndWait(deliveries);
  std::unique_lock lock(mutex_);
  auto anyRunning = [this] {
    return std::any_of(services_.begin(), services_.end(), [](const auto& e) { return e.second->process != nullptr; });
  };
  // The wait releases mutex_, so OnProcessExit can clear the process pointers this test looks at.
  // The limit runs on the scaled clock.
  cv_.wait_for(lock, Scaled(kShutdownWaitMs), [&] { return !anyRunning(); });
  for (auto& [key, s] : services_) {
    if (s->process) {
      Trace("Shutdown: " + s->name + " did not end; killing it");
      s->process->Kill();
    }
  }
  // The watcher threads are detached and use this object, so their count must reach zero first.
  // Killed programs are counted here too: their watchers still have to report the end.
  cv_.wait(lock, [this] { return watchers_ == 0; });
  // The empty key takes the controls of all services.
  std::vector<Done> callbacks = TakePendingLocked("");
  timersStopped_ = true;  // no control is sent any more: nothing could time it out
  // Released before the callbacks, which may lock mutex_ themselves, and before the timer queue is
  // stopped, whose callbacks lock it as well.
  lock.unlock();
  for (auto& done : callbacks) done(ERROR_SHUTDOWN_IN_PROGRESS);
  timers_->Stop();
}

// Looks a service up without regard to ASCII case. On a miss it asks the store and enters what it
// finds as stopped, so a call can add to services_: do not call it while looping over that map.
// Null means that neither has the name, or that the name is not valid.
ScmModule::Service* ScmModule::FindLocked(const std::string& name) {
  auto it = services_.find(testbed::ToLowerAscii(name));
  if (it != services_.end()) return it->second.get();
  // A service created by someone else (an edited registry) is picked up on first use.
  if (!ValidName(name) || !store_) return nullptr;
  auto record = store_->Load(name);
  if (!record) return nullptr;
  auto service = std::make_unique<Service>();
  service->name = record->config.name;
  service->status.type = record->config.type;
  service->status.state = SERVICE_STOPPED;
  // Takes over a deletion mark already in the store, so such a service cannot be started or
  // changed.
  service->markedForDelete = record->deleteFlag;
  Service* raw = service.get();
  services_[testbed::ToLowerAscii(name)] = std::move(service);
  return raw;
}

// Tells which service is calling by its connection, not by a name in the request. The caller must
// pass a real connection: a null one would match the first service that has none.
ScmModule::Service* ScmModule::FindByConnectionLocked(const ConnectionPtr& connection) {
  for (auto& [key, s] : services_) {
    if (s->connection == connection) return s.get();
  }
  return nullptr;
}

// Removes the pending controls of one service, or of all when key is empty, and cancels their
// timers. The callbacks are handed back, not run, because mutex_ is held here and they may lock
// it; the caller runs them after unlocking.
std::vector<ScmModule::Done> ScmModule::TakePendingLocked(const std::string& key) {
  std::vector<Done> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (key.empty() || it->second.key == key) {
      if (it->second.timer != 0 && timers_) timers_->Cancel(it->second.timer);
      out.push_back(std::move(it->second.done));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Sends one control to an attached program. True means that done will be called later with the
// outcome; false means that it will never be called, so the caller has to answer for itself.
bool ScmModule::SendControlLocked(Service& s, std::uint32_t control, std::uint32_t eventType,
                                  const std::vector<std::uint8_t>& data, Done done) {
  if (!s.attached || !s.connection || timersStopped_) return false;
  std::uint32_t id = nextControlId_++;
  // Skips 0 when the counter wraps: after 0xFFFFFFFF comes 0, and the next value is taken instead.
  if (id == 0) id = nextControlId_++;
  std::string key = testbed::ToLowerAscii(s.name);
  wire::Writer w;
  w.U32(id).U32(control).U32(eventType).Bytes(data);
  PendingControl pc{key, s.connection, std::move(done), 0};
  // The callback looks the control up by id, since the answer may have removed it meanwhile. It
  // cannot run ahead of the entry made below, as it needs mutex_, which is held here.
  pc.timer = timers_->After(Scaled(kControlTimeoutMs), [this, id] {
    Done cb;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      cb = std::move(it->second.done);
      Trace("Control " + it->second.key + " id " + std::to_string(id) + " timed out");
      pending_.erase(it);
    }
    cb(ERROR_SERVICE_REQUEST_TIMEOUT);
  });
  // Entered before the event goes out, so that even an immediate answer finds it.
  pending_[id] = std::move(pc);
  Trace("Control " + s.name + " " + std::to_string(control) + " event " + Hex(eventType) +
        (data.empty() ? "" : " data " + std::to_string(data.size()) + " bytes"));
  // When the event cannot be sent, the entry is taken back without calling done, as the result
  // false promises.
  if (!s.connection->Event(wire::kEvServiceControl, w.Take())) {
    timers_->Cancel(pending_[id].timer);
    pending_.erase(id);
    return false;
  }
  return true;
}

// Sends the controls and blocks until each one is answered, has failed or has timed out. Must be
// called without mutex_: it locks it for sending, and the answers need it while this waits.
void ScmModule::DeliverAndWait(const std::vector<Delivery>& deliveries) {
  if (deliveries.empty()) return;
  struct Latch {
    std::mutex m;
    std::condition_variable cv;
    std::size_t remaining = 0;
  };
  // Shared with the callbacks, so the latch lives for as long as one of them still holds it.
  auto latch = std::make_shared<Latch>();
  latch->remaining = deliveries.size();
  // The result code is ignored: a failed or timed-out control counts as finished like a handled
  // one.
  auto countDown = [latch](std::uint32_t) {
    std::lock_guard lock(latch->m);
    --latch->remaining;
    latch->cv.notify_all();
  };
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : deliveries) {
      auto it = services_.find(d.key);
      // A service removed since the list was made, or one that cannot be reached, is counted off
      // here because no callback will come for it. With three deliveries and one failure, two
      // answers remain to wait for.
      if (it == services_.end() || !SendControlLocked(*it->second, d.control, d.eventType, d.data, countDown)) {
        std::lock_guard l(latch->m);
        --latch->remaining;
      }
    }
  }
  std::unique_lock lock(latch->m);
  latch->cv.wait(lock, [&] { return latch->remaining == 0; });
}

// Starts the service's program; mutex_ must be held. The result 0 means only that the program was
// launched: the requester, if there is one, is answered when it attaches. On an error nothing was
// kept for the requester, so the caller must reply.
std::uint32_t ScmModule::StartLocked(Service& s, std::vector<std::string> args, const Request* requester) {
  // Read afresh at each start, so a changed image path or start type takes effect without
  // restarting the daemon.
  auto record = store_->Load(s.name);
  if (!record) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (s.markedForDelete || record->deleteFlag) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (record->config.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  // A program that has reported SERVICE_STOPPED but has not ended yet still counts as running; a
  // second start has to wait for its exit.
  if (s.status.state != SERVICE_STOPPED || s.process) return ERROR_SERVICE_ALREADY_RUNNING;
  if (stopping_) return ERROR_SHUTDOWN_IN_PROGRESS;
  // A start by hand takes the place of a restart that a failure action has scheduled.
  if (s.restartTimer != 0) {
    timers_->Cancel(s.restartTimer);
    s.restartTimer = 0;
  }
  std::uint32_t winError = 0;
  std::string detail;
  std::shared_ptr<ServiceProcess> process =
      StartServiceProgram(host_->Root(), record->config.imagePath, winError, detail);
  if (!process) {
    Trace("StartService " + s.name + " failed " + std::to_string(winError) + ": " + detail);
    return winError;
  }
  std::string key = testbed::ToLowerAscii(s.name);
  // Marks this run; the timeout below and the watcher thread act only while the service still
  // carries this number.
  std::uint64_t generation = nextGeneration_++;
  s.process = process;
  s.generation = generation;
  s.attached = false;
  s.connection.reset();
  s.status = {};
  s.status.type = record->config.type;
  s.status.state = SERVICE_START_PENDING;
  s.status.waitHint = 2000;
  // The service's own name goes first, as the first argument of its main function, followed by the
  // caller's arguments.
  args.insert(args.begin(), s.name);
  s.powerRegistrations.clear();
  s.pendingStarts.clear();
  // The request is copied, since it is answered long after this call has returned.
  if (requester != nullptr) s.pendingStarts.push_back(*requester);
  // Keep the arguments for the dispatcher's attach.
  startArgs_[key] = std::move(args);
  Trace("StartService " + s.name + " pid " + std::to_string(process->Pid()) + " cmdline " + record->config.imagePath);
  // The longer of the two limits counts. If the clock's scale shrank the 30 seconds to 0.3, the
  // program would still get 5 real seconds to connect.
  s.startTimer = timers_->After(std::max<std::chrono::nanoseconds>(Scaled(kStartTimeoutMs), kStartRealFloor), [this, key, generation] {
    std::vector<Request> failed;
    {
      std::lock_guard lock(mutex_);
      auto it = services_.find(key);
      // The service may have been removed, started anew or attached while this callback waited for
      // mutex_; then there is nothing to time out.
      if (it == services_.end() || it->second->generation != generation || it->second->attached) return;
      Service& svc = *it->second;
      svc.startTimer = 0;
      Trace("StartService " + svc.name + " timed out: the program never connected; ending it");
      // Set before the kill, so that OnProcessExit takes the end for a reported stop and keeps the
      // timeout as the exit code.
      svc.status.state = SERVICE_STOPPED;  // not a crash: no failure actions
      svc.status.win32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
      failed.swap(svc.pendingStarts);
      if (svc.process) svc.process->Kill();
    }
    // Replies go out after mutex_ is released.
    for (auto& r : failed) r.Reply(ERROR_SERVICE_REQUEST_TIMEOUT);
  });
  // Counted under mutex_ before the thread exists, so Stop cannot see zero while a watcher is
  // about to begin.
  ++watchers_;
  // The thread holds its own reference to the process, so the object outlives a removal of the
  // service during the wait.
  std::thread([this, key, generation, process] {
    std::uint32_t code = process->Wait();
    OnProcessExit(key, generation, code);
  }).detach();
  return 0;
}

// Settles a service whose program has ended. Runs on the watcher thread and takes mutex_ itself.
void ScmModule::OnProcessExit(const std::string& key, std::uint64_t generation, std::uint32_t exitCode) {
  std::vector<Done> callbacks;
  std::vector<Request> failedStarts;
  {
    std::lock_guard lock(mutex_);
    auto it = services_.find(key);
    // No match means that the service was deleted, or deleted and created again, before its old
    // program ended; then only the watcher count changes.
    if (it != services_.end() && it->second->generation == generation) {
      Service& s = *it->second;
      if (s.startTimer != 0) timers_->Cancel(s.startTimer);
      s.startTimer = 0;
      // A program that reported SERVICE_STOPPED before ending stopped in order, whatever its exit
      // code. Any other end counts as a failure and may lead to a restart.
      bool reportedStop = s.status.state == SERVICE_STOPPED;
      Trace("Exit " + s.name + " code " + std::to_string(exitCode) + (reportedStop ? "" : " without reporting SERVICE_STOPPED"));
      // Clearing the process is what Stop waits for and what lets StartLocked start the service
      // again.
      s.process.reset();
      s.attached = false;
      s.connection.reset();
      s.powerRegistrations.clear();
      failedStarts.swap(s.pendingStarts);
      callbacks = TakePendingLocked(key);
      if (!reportedStop) {
        s.status.state = SERVICE_STOPPED;
        s.status.controlsAccepted = 0;
        s.status.checkPoint = 0;
        s.status.waitHint = 0;
        s.status.win32ExitCode = ERROR_PROCESS_ABORTED;
        // No restart while the daemon shuts down or when the service is about to be deleted.
        if (!stopping_ && !s.markedForDelete) ApplyFailureActionsLocked(s);
      }
      // Comes last, because it destroys the object that s refers to.
      if (s.markedForDelete) RemoveLocked(key);
    }
    // Done for a stale run as well, or Stop would wait forever for this watcher.
    --watchers_;
    cv_.notify_all();
  }
  // These starts were never answered, since the program ended before it attached.
  for (auto& r : failedStarts) r.Reply(ERROR_PROCESS_ABORTED);
  for (auto& done : callbacks) done(ERROR_PROCESS_ABORTED);
}

// Counts the failure and carries out the action that belongs to it; mutex_ must be held. A service
// without a stored action list stays stopped and its failures are not counted.
void ScmModule::ApplyFailureActionsLocked(Service& s) {
  auto record = store_->Load(s.name);
  if (!record || record->failureActions.actions.empty()) return;
  const auto& fa = record->failureActions;
  auto now = std::chrono::steady_clock::now();
  // The count starts again once a whole reset period passed without a failure.
  if (s.failureCount != 0 && fa.resetPeriod != INFINITE_RESET_PERIOD &&
      now - s.lastFailure >= Scaled(static_cast<std::uint64_t>(fa.resetPeriod) * 1000)) {
    // The reset period is in seconds and is widened to 64 bits before it becomes milliseconds:
    // 86400 gives 86400000, and periods above 4294967 would overflow 32 bits.
    s.failureCount = 0;
  }
  // Stops at the largest value. A wrap to 0 would make the index below 0 - 1, far outside the
  // list.
  if (s.failureCount < 0xFFFFFFFF) ++s.failureCount;
  s.lastFailure = now;
  // The last action repeats once the list is used up: with two actions, failures 1, 2, 3 and 4
  // take the indexes 0, 1, 1 and 1.
  std::size_t index = std::min<std::size_t>(s.failureCount, fa.actions.size()) - 1;
  const auto& action = fa.actions[index];
  Trace("Failure " + s.name + " count " + std::to_string(s.failureCount) + " action " + std::to_string(action.type) +
        " delay " + std::to_string(action.delay));
  if (action.type != SC_ACTION_RESTART) return;  // reboot and command are recorded only
  std::string key = testbed::ToLowerAscii(s.name);
  // The callback keeps the key and not a reference, since the service may be deleted before the
  // delay is over.
  s.restartTimer = timers_->After(Scaled(action.delay), [this, key] {
    std::lock_guard lock(mutex_);
    auto it = services_.find(key);
    if (it == services_.end()) return;
    Service& svc = *it->second;
    svc.restartTimer = 0;
    // Someone may have started the service in the meantime, or the daemon may be stopping; the
    // restart is then dropped.
    if (svc.status.state != SERVICE_STOPPED || svc.process || stopping_) return;
    Trace("Restart " + svc.name + " (failure action)");
    if (std::uint32_t rc = StartLocked(svc, {}, nullptr); rc != 0) {
      Trace("Restart " + svc.name + " failed " + std::to_string(rc));
    }
  });
}

// Deletes the service from the store and from memory; mutex_ must be held. Pointers and references
// to the service are invalid afterwards. A program still on its way out is kept by its watcher
// thread, which then finds no entry for it.
void ScmModule::RemoveLocked(const std::string& key) {
  auto it = services_.find(key);
  if (it == services_.end()) return;
  store_->Remove(it->second->name);
  Trace("Removed " + it->second->name);
  if (it->second->restartTimer != 0) timers_->Cancel(it->second->restartTimer);
  startArgs_.erase(key);
  services_.erase(it);
}

// Detaches the service that used the closed connection and fails its unanswered controls, so their
// senders do not have to wait for the timeout. For a connection that belongs to no service nothing
// happens.
void ScmModule::OnDisconnect(const ConnectionPtr& connection) {
  std::vector<Done> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, s] : services_) {
      if (s->connection != connection) continue;
      // The dispatcher went away: controls can no longer reach the handler. The program's end
      // (watched separately) settles the state.
      s->connection.reset();
      s->attached = false;
      auto taken = TakePendingLocked(key);
      callbacks.insert(callbacks.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    }
  }
  for (auto& done : callbacks) done(ERROR_PROCESS_ABORTED);
}

// Passes a laptop event on to the services it concerns. It returns only when the controls sent for
// it are answered, failed or timed out, so a slow handler holds the caller up. Must be called
// without mutex_.
void ScmModule::OnLaptopEvent(const LaptopEvent& event) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    switch (event.kind) {
      case LaptopEvent::kDisplay: {
        // Kept for later registrations, which are told the current value at once.
        displayState_ = event.value;
        Trace("Display " + std::to_string(event.value));
        wire::Writer data;
        // Laid out like POWERBROADCAST_SETTING: the setting's GUID, the length of the value in
        // bytes, then the value.
        data.Guid(kConsoleDisplayStateGuid).U32(4).U32(event.value);
        for (auto& [key, s] : services_) {
          if (!s->attached || s->status.state == SERVICE_STOPPED) continue;
          // One control goes out for each matching registration, so a service that registered
          // twice is told twice. Registering is enough here; SERVICE_ACCEPT_POWEREVENT is asked
          // for only on suspend and resume.
          for (const auto& [id, guid] : s->powerRegistrations) {
            if (guid == kConsoleDisplayStateGuid) {
              deliveries.push_back({key, SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, data.Data()});
            }
          }
        }
        break;
      }
      case LaptopEvent::kSuspend:
      case LaptopEvent::kResume: {
        std::uint32_t type = event.kind == LaptopEvent::kSuspend ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC;
        Trace(event.kind == LaptopEvent::kSuspend ? "Suspend" : "Resume");
        for (auto& [key, s] : services_) {
          if (s->attached && s->status.state != SERVICE_STOPPED &&
              (s->status.controlsAccepted & SERVICE_ACCEPT_POWEREVENT) != 0) {
            deliveries.push_back({key, SERVICE_CONTROL_POWEREVENT, type, {}});
          }
        }
        break;
      }
      case LaptopEvent::kAdapterArrival:
        break;
      case LaptopEvent::kAdapterRemoval:
        Trace("AdapterRemoval " + event.text);
        break;
    }
  }
  // Handled outside the block above because FireInterfaceArrival takes mutex_ itself.
  if (event.kind == LaptopEvent::kAdapterArrival) {
    Trace("AdapterArrival " + event.text);
    FireInterfaceArrival(kNetInterfaceGuid);
    return;
  }
  DeliverAndWait(deliveries);
}

// Starts the stopped services that have a start trigger for this interface class, and sends a
// trigger event to the running ones that accept it. It waits for the answers to those events, but
// not for the started programs to attach.
void ScmModule::FireInterfaceArrival(const GuidBytes& interfaceClass) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Services created meanwhile by an edited registry count too.
    for (const std::string& name : store_->List()) FindLocked(name);
    for (auto& [key, s] : services_) {
      auto record = store_->Load(s->name);
      if (!record) continue;
      bool matches = std::any_of(record->triggers.begin(), record->triggers.end(), [&](const wire::TriggerRec& t) {
        return t.type == SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL &&
               t.action == SERVICE_TRIGGER_ACTION_SERVICE_START && t.subtype == interfaceClass;
      });
      if (!matches) continue;
      // A service that has reported its stop while its program is still ending gets neither: it
      // cannot be started yet, and its accepted controls were cleared with the stop.
      if (s->status.state == SERVICE_STOPPED && !s->process) {
        Trace("Trigger " + s->name + ": device interface arrival starts it");
        if (std::uint32_t rc = StartLocked(*s, {}, nullptr); rc != 0) {
          Trace("Trigger start " + s->name + " failed " + std::to_string(rc));
        }
      } else if (s->attached && (s->status.controlsAccepted & SERVICE_ACCEPT_TRIGGEREVENT) != 0) {
        deliveries.push_back({key, SERVICE_CONTROL_TRIGGEREVENT, 0, {}});
      }
    }
  }
  DeliverAndWait(deliveries);
}

// --- requests -------------------------------------------------------------------------------

bool ScmModule::HandleRequest(const Request& request) {
  wire::Reader r(request.message.payload);
  switch (request.message.type) {
    case wire::kScOpenManager:
      if (!r.Done()) return false;
      request.Reply(0);
      return true;
    case wire::kScCreate:
      return HandleCreate(request, r);
    case wire::kScOpen: {
      std::string name = r.Str();
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      Service* s = FindLocked(name);
      if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      // Gives back the name as it was created, which may differ in case from the one asked for.
      request.Reply(0, wire::Writer().Str(s->name).Take());
      return true;
    }
    case wire::kScDelete: {
      std::string name = r.Str();
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      Service* s = FindLocked(name);
      if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      if (s->markedForDelete) return request.Reply(ERROR_SERVICE_MARKED_FOR_DELETE), true;
      // Set first, so that starts and changes are refused while a running service waits for its
      // removal.
      s->markedForDelete = true;
      // A service that reported SERVICE_STOPPED is stopped, even while its program is still
      // on its way out.
      bool stopped = s->status.state == SERVICE_STOPPED;
      Trace("DeleteService " + s->name + (stopped ? "" : " (marked; goes when it stops)"));
      if (stopped) {
        // The name serves as the key in any spelling, since it is lower-cased here as it was in
        // FindLocked.
        RemoveLocked(testbed::ToLowerAscii(name));
      } else if (auto record = store_->Load(s->name)) {
        // Stored as well, so that a service still running when the daemon ends is removed at the
        // next Start.
        record->deleteFlag = true;
        store_->Save(*record);
      }
      request.Reply(0);
      return true;
    }
    case wire::kScStart:
      return HandleStart(request, r);
    case wire::kScControl:
      return HandleControl(request, r);
    case wire::kScQuery: {
      std::string name = r.Str();
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      Service* s = FindLocked(name);
      if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      wire::Writer w;
      wire::Put(w, s->status);
      // The process id is 0 when no program runs.
      w.U32(s->process ? s->process->Pid() : 0).U32(0);
      request.Reply(0, w.Take());
      return true;
    }
    case wire::kScSetFailureActions:
    // The two requests differ only in the part of the record they replace, so they share the
    // checks and the saving.
    case wire::kScSetTriggers: {
      std::string name = r.Str();
      wire::FailureActionsRec fa;
      std::vector<wire::TriggerRec> triggers;
      if (request.message.type == wire::kScSetFailureActions) {
        fa = wire::GetFailureActions(r);
      } else {
        triggers = wire::GetTriggers(r);
      }
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      Service* s = FindLocked(name);
      if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      if (s->markedForDelete) return request.Reply(ERROR_SERVICE_MARKED_FOR_DELETE), true;
      auto record = store_->Load(s->name);
      if (!record) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      if (request.message.type == wire::kScSetFailureActions) {
        record->failureActions = fa;
        Trace("FailureActions " + s->name + " reset " + std::to_string(fa.resetPeriod) + " actions " +
              std::to_string(fa.actions.size()));
      } else {
        record->triggers = triggers;
        Trace("Triggers " + s->name + " count " + std::to_string(triggers.size()));
      }
      // Nothing is kept in memory: ApplyFailureActionsLocked and FireInterfaceArrival load the
      // record themselves, so a saved change counts from the next failure or arrival.
      request.Reply(store_->Save(*record) ? 0 : ERROR_REGISTRY_IO_FAILED);
      return true;
    }
    case wire::kScQueryConfig: {
      std::string name = r.Str();
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      Service* s = FindLocked(name);
      // An unknown service and one whose record is gone from the store end in the same error.
      auto record = s ? store_->Load(s->name) : std::nullopt;
      if (!record) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
      wire::Writer w;
      wire::Put(w, record->config);
      wire::Put(w, record->failureActions);
      wire::Put(w, record->triggers);
      request.Reply(0, w.Take());
      return true;
    }
    case wire::kScList: {
      if (!r.Done()) return false;
      std::lock_guard lock(mutex_);
      // Brings in services that so far exist only in the store, so the count and the names below
      // include them.
      for (const std::string& name : store_->List()) FindLocked(name);
      wire::Writer w;
      w.U32(static_cast<std::uint32_t>(services_.size()));
      for (auto& [key, s] : services_) w.Str(s->name);
      request.Reply(0, w.Take());
      return true;
    }
    case wire::kScChangeConfig:
      return HandleChangeConfig(request, r);
    case wire::kScAttach:
      return HandleAttach(request, r);
    case wire::kScSetStatus:
      return HandleSetStatus(request, r);
    case wire::kScControlResult:
      return HandleControlResult(request, r);
    case wire::kScRegisterPowerSetting:
      return HandlePowerRegistration(request, r, true);
    case wire::kScUnregisterPowerSetting:
      return HandlePowerRegistration(request, r, false);
    default:
      return false;
  }
}

// Checks a new service, stores it and enters it as stopped; it does not start it, even when its
// start type is automatic.
bool ScmModule::HandleCreate(const Request& request, wire::Reader& r) {
  wire::ServiceConfigRec config = wire::GetConfig(r);
  if (!r.Done()) return false;
  if (!ValidName(config.name)) return request.Reply(ERROR_INVALID_NAME), true;
  // The interactive flag may accompany either type, so it is masked out before the comparison.
  // Driver types are refused, and so are the boot and system start types, which lie below
  // SERVICE_AUTO_START.
  std::uint32_t kind = config.type & ~SERVICE_INTERACTIVE_PROCESS;
  if ((kind != SERVICE_WIN32_OWN_PROCESS && kind != SERVICE_WIN32_SHARE_PROCESS) ||
      config.start < SERVICE_AUTO_START || config.start > SERVICE_DISABLED || config.errorControl > 3 ||
      config.imagePath.empty()) {
    return request.Reply(ERROR_INVALID_PARAMETER), true;
  }
  if (config.displayName.empty()) config.displayName = config.name;
  if (config.objectName.empty()) config.objectName = "LocalSystem";
  std::lock_guard lock(mutex_);
  // Also finds a service that only the store knows, so an existing record is not overwritten.
  if (Service* existing = FindLocked(config.name)) {
    return request.Reply(existing->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS), true;
  }
  ServiceRecord record;
  record.config = config;
  // Saved before the service is entered in memory: if saving fails, no service without a record is
  // left behind.
  if (!store_->Save(record)) return request.Reply(ERROR_REGISTRY_IO_FAILED), true;
  auto service = std::make_unique<Service>();
  service->name = config.name;
  service->status.type = config.type;
  service->status.state = SERVICE_STOPPED;
  services_[testbed::ToLowerAscii(config.name)] = std::move(service);
  Trace("CreateService " + config.name + " type " + Hex(config.type) + " start " + std::to_string(config.start) +
        " image " + config.imagePath);
  request.Reply(0);
  return true;
}

// Changes only the fields the request carries. The merged values are checked before the first of
// them is assigned, and memory changes only after the save, so a refused request leaves the
// service as it was.
bool ScmModule::HandleChangeConfig(const Request& request, wire::Reader& r) {
  std::string name = r.Str();
  wire::ConfigChangeRec change = wire::GetConfigChange(r);
  if (!r.Done()) return false;
  std::lock_guard lock(mutex_);
  Service* s = FindLocked(name);
  if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
  if (s->markedForDelete) return request.Reply(ERROR_SERVICE_MARKED_FOR_DELETE), true;
  auto record = store_->Load(s->name);
  if (!record) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
  wire::ServiceConfigRec& config = record->config;
  // Picks the new value unless it is the "unchanged" mark. A request that changes only the start
  // type is thus checked together with the stored type and error control.
  const auto keep = [](std::uint32_t value, std::uint32_t current) {
    return value == wire::kConfigUnchanged ? current : value;
  };
  const std::uint32_t type = keep(change.type, config.type);
  const std::uint32_t start = keep(change.start, config.start);
  const std::uint32_t errorControl = keep(change.errorControl, config.errorControl);
  const std::uint32_t kind = type & ~SERVICE_INTERACTIVE_PROCESS;
  if ((kind != SERVICE_WIN32_OWN_PROCESS && kind != SERVICE_WIN32_SHARE_PROCESS) || start < SERVICE_AUTO_START ||
      start > SERVICE_DISABLED || errorControl > 3 || (change.hasImagePath && change.imagePath.empty())) {
    return request.Reply(ERROR_INVALID_PARAMETER), true;
  }
  config.type = type;
  config.start = start;
  config.errorControl = errorControl;
  if (change.hasImagePath) config.imagePath = change.imagePath;
  // An empty display name goes back to the service name and an empty account to LocalSystem, the
  // same defaults as at creation.
  if (change.hasDisplayName) config.displayName = change.displayName.empty() ? config.name : change.displayName;
  if (change.hasObjectName) config.objectName = change.objectName.empty() ? "LocalSystem" : change.objectName;
  if (!store_->Save(*record)) return request.Reply(ERROR_REGISTRY_IO_FAILED), true;
  s->status.type = config.type;
  Trace("ChangeConfig " + s->name + " type " + Hex(config.type) + " start " + std::to_string(config.start) +
        " image " + config.imagePath);
  request.Reply(0);
  return true;
}

bool ScmModule::HandleStart(const Request& request, wire::Reader& r) {
  std::string name = r.Str();
  std::uint32_t argc = r.Count(4);
  std::vector<std::string> args;
  // Stops at the first argument that cannot be read, so a large count in a short payload does not
  // keep the loop going.
  for (std::uint32_t i = 0; i < argc && r.Ok(); ++i) args.push_back(r.Str());
  if (!r.Done()) return false;
  std::lock_guard lock(mutex_);
  Service* s = FindLocked(name);
  if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
  std::uint32_t rc = StartLocked(*s, std::move(args), &request);
  if (rc != 0) request.Reply(rc);  // else the reply comes when the dispatcher connects
  return true;
}

// Checks a control in a fixed order: whether callers may send it at all, the service's state, then
// the controls the program accepts. One that passes goes to the program, and the reply follows
// when its handler has answered.
bool ScmModule::HandleControl(const Request& request, wire::Reader& r) {
  std::string name = r.Str();
  std::uint32_t control = r.U32();
  if (!r.Done()) return false;
  std::lock_guard lock(mutex_);
  Service* s = FindLocked(name);
  if (s == nullptr) return request.Reply(ERROR_SERVICE_DOES_NOT_EXIST), true;
  auto replyWithStatus = [&](std::uint32_t status) {
    // The status travels with these errors too, as ControlService fills it for them.
    wire::Writer w;
    wire::Put(w, s->status);
    wire::Message m = wire::MakeReply(request.message.id, 0, w.Data());
    // The reply is built with status 0 and its first four bytes are then overwritten with the real
    // status, low byte first: ERROR_SERVICE_NOT_ACTIVE, 1062 or 0x426, becomes 26 04 00 00.
    m.payload[0] = static_cast<std::uint8_t>(status);
    m.payload[1] = static_cast<std::uint8_t>(status >> 8);
    m.payload[2] = static_cast<std::uint8_t>(status >> 16);
    m.payload[3] = static_cast<std::uint8_t>(status >> 24);
    request.connection->Send(m);
  };
  // Shutdown, power and trigger events are missing here on purpose of the check: only the manager
  // sends those, so a request for one is an invalid parameter.
  bool userControl = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_PAUSE ||
                     control == SERVICE_CONTROL_CONTINUE || control == SERVICE_CONTROL_INTERROGATE ||
                     (control >= SERVICE_CONTROL_PARAMCHANGE && control <= SERVICE_CONTROL_NETBINDDISABLE) ||
                     (control >= 128 && control <= 255);
  if (!userControl) return request.Reply(ERROR_INVALID_PARAMETER), true;
  if (s->status.state == SERVICE_STOPPED) return replyWithStatus(ERROR_SERVICE_NOT_ACTIVE), true;
  if (!s->attached || s->status.state == SERVICE_START_PENDING || s->status.state == SERVICE_STOP_PENDING) {
    return replyWithStatus(ERROR_SERVICE_CANNOT_ACCEPT_CTRL), true;
  }
  std::uint32_t accepted = s->status.controlsAccepted;
  // Stays 0 for interrogate and for the service's own codes 128 to 255, which need no accept flag.
  std::uint32_t needed = 0;
  if (control == SERVICE_CONTROL_STOP) needed = SERVICE_ACCEPT_STOP;
  if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) needed = SERVICE_ACCEPT_PAUSE_CONTINUE;
  if (control == SERVICE_CONTROL_PARAMCHANGE) needed = SERVICE_ACCEPT_PARAMCHANGE;
  if (control >= SERVICE_CONTROL_NETBINDADD && control <= SERVICE_CONTROL_NETBINDDISABLE) {
    needed = SERVICE_ACCEPT_NETBINDCHANGE;
  }
  if (needed != 0 && (accepted & needed) == 0) return replyWithStatus(ERROR_INVALID_SERVICE_CONTROL), true;
  std::string key = testbed::ToLowerAscii(s->name);
  ConnectionPtr requester = request.connection;
  std::uint32_t requestId = request.message.id;
  // Runs when the control is finished, on whichever thread finished it and without mutex_. It
  // looks the service up again and reports the status of that moment, so the caller sees what the
  // handler has changed.
  Done done = [this, key, requester, requestId](std::uint32_t result) {
    wire::Writer w;
    {
      std::lock_guard lock(mutex_);
      auto it = services_.find(key);
      wire::ServiceStatusRec status;
      status.type = SERVICE_WIN32_OWN_PROCESS;
      status.state = SERVICE_STOPPED;  // deleted meanwhile: it stopped
      if (it != services_.end()) status = it->second->status;
      wire::Put(w, status);
    }
    requester->Reply(requestId, result, w.Data());
  };
  // On failure done is never called, so the reply is sent here; otherwise it must not be, or the
  // request would be answered twice.
  if (!SendControlLocked(*s, control, 0, {}, done)) return replyWithStatus(ERROR_SERVICE_CANNOT_ACCEPT_CTRL), true;
  return true;
}

// Ties a started program's connection to its service, hands the program its start arguments and
// answers those who asked for the start. This ends the connect timeout.
bool ScmModule::HandleAttach(const Request& request, wire::Reader& r) {
  std::string name = r.Str();
  std::uint32_t pid = r.U32();
  if (!r.Done()) return false;
  std::vector<Request> starts;
  std::vector<std::string> args;
  {
    std::lock_guard lock(mutex_);
    // The program is known by its process: the socket's credentials must name the process the
    // manager started for a service. A program run from a console is no service.
    std::uint32_t peer = request.connection->PeerPid();
    Service* s = nullptr;
    for (auto& [key, svc] : services_) {
      // A peer of 0 matches no service.
      if (svc->process && svc->process->Pid() == peer && peer != 0) s = svc.get();
    }
    if (s == nullptr || pid != peer) {
      Trace("Attach refused for pid " + std::to_string(peer) + " (" + name + "): not started as a service");
      return request.Reply(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), true;
    }
    if (s->attached) return request.Reply(ERROR_SERVICE_ALREADY_RUNNING), true;
    s->attached = true;
    s->connection = request.connection;
    if (s->startTimer != 0) timers_->Cancel(s->startTimer);
    s->startTimer = 0;
    starts.swap(s->pendingStarts);
    args = startArgs_[testbed::ToLowerAscii(s->name)];
    Trace("Attach " + s->name + " pid " + std::to_string(peer) + " table entry " + name);
  }
  wire::Writer w;
  w.U32(static_cast<std::uint32_t>(args.size()));
  for (const auto& a : args) w.Str(a);
  request.Reply(0, w.Take());
  // The program gets its arguments first, then the starters learn of the success. The service may
  // still be in START_PENDING at that point.
  for (auto& st : starts) st.Reply(0);
  return true;
}

// Takes over the status a program reports. The service is found by the connection, so a program
// can report only for itself; the name is read just to get past it in the payload.
bool ScmModule::HandleSetStatus(const Request& request, wire::Reader& r) {
  std::string name = r.Str();
  wire::ServiceStatusRec status = wire::GetStatus(r);
  if (!r.Done()) return false;
  std::lock_guard lock(mutex_);
  Service* s = FindByConnectionLocked(request.connection);
  if (s == nullptr) return request.Reply(ERROR_INVALID_HANDLE), true;
  if (status.state < SERVICE_STOPPED || status.state > SERVICE_PAUSED) return request.Reply(ERROR_INVALID_DATA), true;
  // The type belongs to the configuration, so the one the program reports is replaced by the known
  // one.
  std::uint32_t type = s->status.type;
  s->status = status;
  s->status.type = type;
  // A stopped service accepts nothing, whatever the program reported along with the state.
  if (status.state == SERVICE_STOPPED) s->status.controlsAccepted = 0;
  Trace("Status " + s->name + " " + StateName(status.state) + " accepts " + Hex(status.controlsAccepted) +
        " checkpoint " + std::to_string(status.checkPoint) + " exit " + std::to_string(status.win32ExitCode));
  // Carries out a deletion that waited for the stop. The pointer s must not be used after this.
  if (status.state == SERVICE_STOPPED && s->markedForDelete) RemoveLocked(testbed::ToLowerAscii(s->name));
  request.Reply(0);
  return true;
}

// Ends a pending control with the handler's result. An answer that comes after the timeout finds
// no entry; it still gets reply 0 and has no other effect.
bool ScmModule::HandleControlResult(const Request& request, wire::Reader& r) {
  std::uint32_t id = r.U32();
  std::uint32_t result = r.U32();
  if (!r.Done()) return false;
  Done done;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // Only the connection the control went to may answer it.
    if (it != pending_.end() && it->second.connection == request.connection) {
      if (it->second.timer != 0) timers_->Cancel(it->second.timer);
      done = std::move(it->second.done);
      Trace("Handled " + it->second.key + " id " + std::to_string(id) + " result " + std::to_string(result));
      pending_.erase(it);
    }
  }
  request.Reply(0);
  // Called after mutex_ is released, since the callback made in HandleControl locks it; done is
  // empty when no entry matched.
  if (done) done(result);
  return true;
}

// Adds or removes a registration for a power setting. Only an attached service's connection can do
// so, and it can remove only its own ids.
bool ScmModule::HandlePowerRegistration(const Request& request, wire::Reader& r, bool subscribe) {
  if (!subscribe) {
    std::uint32_t id = r.U32();
    if (!r.Done()) return false;
    std::lock_guard lock(mutex_);
    Service* s = FindByConnectionLocked(request.connection);
    if (s == nullptr || s->powerRegistrations.erase(id) == 0) return request.Reply(ERROR_INVALID_HANDLE), true;
    request.Reply(0);
    return true;
  }
  std::string name = r.Str();
  GuidBytes guid = r.Guid();
  if (!r.Done()) return false;
  std::lock_guard lock(mutex_);
  Service* s = FindByConnectionLocked(request.connection);
  if (s == nullptr) return request.Reply(ERROR_INVALID_HANDLE), true;
  std::uint32_t id = nextRegistrationId_++;
  s->powerRegistrations[id] = guid;
  Trace("PowerSettingRegistration " + s->name + " id " + std::to_string(id));
  // The reply with the id is sent before the first event, so the two go out in that order.
  request.Reply(0, wire::Writer().U32(id).Take());
  // As on Windows, the current value comes at once.
  if (guid == kConsoleDisplayStateGuid) {
    wire::Writer data;
    data.Guid(kConsoleDisplayStateGuid).U32(4).U32(displayState_);
    // Nobody waits for this control, so its result is dropped; the empty callback is there because
    // a finished control always calls one.
    SendControlLocked(*s, SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, data.Data(), [](std::uint32_t) {});
  }
  return true;
}

TESTBEDD_MODULE(100, "scm", [] { return std::make_unique<ScmModule>(); });

}  // namespace testbed::daemon
