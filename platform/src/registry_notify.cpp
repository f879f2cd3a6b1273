// Registry change notification: the kernel's file-change events on the key folders, read by one
// thread per process that starts with the first request. Any process that writes a key (values
// file renamed into place, subkey folder made or removed) wakes the requests on it at once.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "internal/kobject.h"
#include "internal/registry_notify.h"
#include "plat/errors.h"
#include "plat/registry.h"
#include "protocol/registry_store.h"

namespace plat::detail::registry {

namespace {

namespace fs = std::filesystem;
namespace store = testbed::registry;

// Turns inotify events on key folders into one-shot wake-ups. ArmNotification and WaitForChange
// build a Request; Notifier::Arm starts the reader thread if needed, watches the folder and queues
// the request. The thread in Run maps an event back to its folder, moves the matching requests to
// a local list and fires them once mutex_ is released. That mutex guards the watch table and the
// request list, and methods ending in Locked expect it to be held. A request leaves the list when
// it fires, so a caller who wants the next change must arm again.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr DWORD kAllChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                              REG_NOTIFY_CHANGE_SECURITY;

// A synchronous request's wake-up.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  // Stays true once set, so a change that comes before the caller starts to wait is not lost.
  bool fired = false;
};

struct Request {
  // Cancel matches on this value. Requests with owner 0 cannot be cancelled, as
  // CancelNotifications ignores 0.
  std::uint64_t owner = 0;
  std::string dir;
  bool subtree = false;
  DWORD filter = 0;
  std::shared_ptr<EventObject> event;
  std::shared_ptr<Waiter> waiter;
};

// Both callers run this on requests already taken off the shared list and without mutex_, so a
// woken thread can arm again at once.
void Fire(const Request& r) {
  if (r.event) r.event->Set();
  if (r.waiter) {
    std::lock_guard<std::mutex> lock(r.waiter->mutex);
    r.waiter->fired = true;
    r.waiter->done.notify_all();
  }
}

// Compares plain text, so both paths must be normalised and the ancestor must have no trailing
// slash. The test for '/' keeps siblings apart: /r/ab is not under /r/a, while /r/a/b is. A folder
// is not under itself.
bool IsUnder(const std::string& dir, const std::string& ancestor) {
  return dir.size() > ancestor.size() && dir.compare(0, ancestor.size(), ancestor) == 0 &&
         dir[ancestor.size()] == '/';
}

class Notifier {
 public:
  DWORD Arm(Request request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const DWORD r = StartLocked(); r != ERROR_SUCCESS) return r;
    // The watch comes before the request is queued, and mutex_ is held over both: a change right
    // after the watch waits until the request can be matched. The failure code depends on whether
    // the key still exists.
    if (!WatchLocked(request.dir)) return store::KeyExists(request.dir) ? ERROR_REGISTRY_IO_FAILED : ERROR_KEY_DELETED;
    // inotify does not descend into subfolders, so each one needs its own watch.
    if (request.subtree) WatchTreeLocked(request.dir);
    requests_.push_back(std::move(request));
    return ERROR_SUCCESS;
  }

  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }

  void Cancel(std::uint64_t owner) {
    std::list<Request> cancelled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->owner == owner) {
          cancelled.splice(cancelled.end(), requests_, it++);
        } else {
          ++it;
        }
      }
    }
    // Cancelled requests are fired, not dropped: otherwise a thread blocked in WaitForChange would
    // never return. It gets ERROR_SUCCESS, as for a change.
    for (const Request& r : cancelled) Fire(r);
  }

 private:
  DWORD StartLocked() {
    if (fd_ >= 0) return ERROR_SUCCESS;
    // Set before the thread starts, because Run reads it without the lock. If the thread cannot
    // start it goes back to -1, so the next request tries again.
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ < 0) return ERROR_REGISTRY_IO_FAILED;
    try {
      std::thread(&Notifier::Run, this).detach();
    } catch (const std::system_error&) {
      ::close(fd_);
      fd_ = -1;
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
  }

  bool WatchLocked(const std::string& dir) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kWatchMask);
    if (wd < 0) return false;
    // The kernel hands back the same descriptor for a folder already watched, so arming twice only
    // rewrites the entry.
    watched_[wd] = dir;
    return true;
  }

  void WatchTreeLocked(const std::string& dir) {
    std::vector<store::SubKey> subKeys;
    if (store::ListSubKeys(dir, subKeys) != ERROR_SUCCESS) return;
    for (const store::SubKey& s : subKeys) {
      const std::string child = s.dir.string();
      if (WatchLocked(child)) WatchTreeLocked(child);
    }
  }

  bool SubtreeWatchedLocked(const std::string& dir) const {
    for (const Request& r : requests_) {
      if (r.subtree && (r.dir == dir || IsUnder(dir, r.dir))) return true;
    }
    return false;
  }

  // A change of kind `what` (REG_NOTIFY_CHANGE_*) on the key in `dir` fires every request that
  // covers that key and asks for that kind. Fired requests move to `fired`.
  void ChangeLocked(const std::string& dir, DWORD what, std::list<Request>& fired) {
    for (auto it = requests_.begin(); it != requests_.end();) {
      const bool covers = it->dir == dir || (it->subtree && IsUnder(dir, it->dir));
      if (covers && (it->filter & what) != 0) {
        fired.splice(fired.end(), requests_, it++);
      } else {
        ++it;
      }
    }
  }

  void HandleLocked(const inotify_event& ev, std::list<Request>& fired) {
    // Comes before the lookup because an overflow event carries descriptor -1, which is never in
    // the table.
    if (ev.mask & IN_Q_OVERFLOW) {
      // Changes were lost: every request may have missed its change.
      fired.splice(fired.end(), requests_);
      return;
    }
    const auto found = watched_.find(ev.wd);
    if (found == watched_.end()) return;
    const std::string dir = found->second;
    if (ev.mask & IN_IGNORED) {
      watched_.erase(found);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      ChangeLocked(dir, kAllChanges, fired);  // the key itself went away
      return;
    }
    const std::string name = ev.len ? std::string(ev.name) : std::string();
    const DWORD what = store::ChangeOf(name, (ev.mask & IN_ISDIR) != 0);
    if (what == 0) return;
    ChangeLocked(dir, what, fired);
    if (what != REG_NOTIFY_CHANGE_NAME) return;
    // Asked after ChangeLocked, so requests the name change has just fired no longer count.
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && SubtreeWatchedLocked(dir + "/" + name)) {
      // A new subkey under a watched tree: watch it too. Whatever was written into it before the
      // watch was in place counts as a change now.
      const std::string child = dir + "/" + name;
      if (WatchLocked(child)) WatchTreeLocked(child);
      ChangeLocked(child, kAllChanges, fired);
    }
  }

  void Run() {
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::list<Request> fired;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + pos);
          HandleLocked(*ev, fired);
          // len includes the padding after the name: "values" is padded to 16 bytes, so the next
          // event starts 32 bytes further on.
          pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      for (const Request& r : fired) Fire(r);
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::unordered_map<int, std::string> watched_;
  std::list<Request> requests_;
};

Notifier& TheNotifier() {
  // Never destroyed: its thread reads on until the process ends.
  static Notifier* notifier = new Notifier;
  return *notifier;
}

}  // namespace

DWORD ArmNotification(std::uint64_t owner, const fs::path& dir, bool subtree, DWORD filter,
                      std::shared_ptr<EventObject> event) {
  Request r;
  r.owner = owner;
  // Normalising makes different spellings compare equal: /r/./a becomes /r/a.
  r.dir = dir.lexically_normal().string();
  r.subtree = subtree;
  r.filter = filter;
  r.event = std::move(event);
  return TheNotifier().Arm(std::move(r));
}

DWORD WaitForChange(std::uint64_t owner, const fs::path& dir, bool subtree, DWORD filter) {
  auto waiter = std::make_shared<Waiter>();
  Request r;
  r.owner = owner;
  r.dir = dir.lexically_normal().string();
  r.subtree = subtree;
  r.filter = filter;
  r.waiter = waiter;
  if (const DWORD armed = TheNotifier().Arm(std::move(r)); armed != ERROR_SUCCESS) return armed;
  std::unique_lock<std::mutex> lock(waiter->mutex);
  waiter->done.wait(lock, [&] { return waiter->fired; });
  return ERROR_SUCCESS;
}

void CancelNotifications(std::uint64_t owner) {
  if (owner != 0) TheNotifier().Cancel(owner);
}

std::size_t PendingNotifications() { return TheNotifier().Pending(); }

}  // namespace plat::detail::registry
