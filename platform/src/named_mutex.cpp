// Named mutexes shared across the processes of a laptop.
//
// Each name is a small file in the objects folder holding a robust, recursive, process-shared
// POSIX mutex; every process that has the name open maps the file and holds a shared flock on it.
// A name exists while some live process holds such a lock: the first opener after that (which can
// take the lock exclusively) initialises the mutex afresh, so a file left behind by ended
// processes never carries their state over. The last process to close a name removes the file. Opening is serialised by an exclusive flock on the
// folder's guard file. When the owning thread or process ends, the kernel marks the mutex and the
// next taker learns that it was abandoned.
#include "internal/named_mutex.h"
#include "internal/laptop.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "plat/errors.h"
#include "protocol/layout.h"

namespace plat::detail {

namespace {

constexpr std::uint32_t kMagic = 0x584D4C50;  // set last, once the mutex is initialised

struct SharedBlock {
  std::uint32_t magic;
  std::uint32_t abandonedPending;  // an abandonment seen by a take that was given back unused
  pthread_mutex_t mutex;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<NamedMutexObject>> open;
  // Mappings whose mutex a thread of this process still held when its last handle closed: the
  // mutex stays in that thread's robust list, so its memory must stay mapped.
  std::vector<std::shared_ptr<NamedMutexObject::Mapping>> kept;
};

Registry& Names() {
  static Registry* registry = new Registry;
  return *registry;
}

// File name for a mutex name: safe characters kept, others as %XX; long names shortened with a
// hash of the whole name.
std::string FileNameFor(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || (c == '.' && !encoded.empty());
    if (safe) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  if (encoded.size() > 160) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : name) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
    encoded = encoded.substr(0, 120) + suffix;
  }
  return "mutex-" + encoded;
}

int RetryFlock(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool InitialiseBlock(SharedBlock* block) {
  block->magic = 0;
  block->abandonedPending = 0;
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&block->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (ok) __atomic_store_n(&block->magic, kMagic, __ATOMIC_RELEASE);
  return ok;
}

// Makes the folder (and its parents) when missing. A per-user folder in a shared place must be a
// real directory owned by this user and closed to others, or it is not used.
bool EnsureFolder(const std::string& folder, bool privateToUser) {
  std::string partial;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      partial = folder.substr(0, i);
      if (::mkdir(partial.c_str(), privateToUser && i == folder.size() ? 0700 : 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (privateToUser && (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)) return false;
  return true;
}

// Whether a thread of this process with that id still runs.
bool ThreadIsAlive(DWORD threadId) {
  return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0 || errno != ESRCH;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

struct NamedMutexObject::Mapping {
  std::string name;
  std::string path;       // its file
  std::string guardPath;  // the folder's guard file
  int fd = -1;
  SharedBlock* block = nullptr;
  // This process's view of who owns the mutex, to know whether its memory may be unmapped.
  std::mutex trackLock;
  DWORD ownerThread = 0;
  unsigned depth = 0;

  ~Mapping() {
    if (block != nullptr) ::munmap(block, sizeof(SharedBlock));
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// With the registry lock held, as a mapping is let go: the last process to close a name removes
// its file, so the folder shows the names that exist. Opens wait for the guard, and every other
// process with the name open holds a shared lock on the file.
void RemoveFileIfLast(NamedMutexObject::Mapping& mapping) {
  FdCloser guardFile{::open(mapping.guardPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)};
  if (guardFile.fd >= 0 && RetryFlock(guardFile.fd, LOCK_EX) == 0 && RetryFlock(mapping.fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(mapping.path.c_str());
  }
}

// The named mutexes the calling thread took (first-level takes), so that they are abandoned when
// it ends. Reached through a plain pointer; the guard covers threads that end without
// OnThreadEnding.
struct OwnedNamed {
  std::vector<std::weak_ptr<NamedMutexObject::Mapping>> items;
};
thread_local OwnedNamed* t_ownedNamed = nullptr;

struct OwnedNamedGuard {
  ~OwnedNamedGuard() { AbandonNamedMutexesOfThisThread(); }
};
thread_local OwnedNamedGuard t_ownedNamedGuard;

void TrackNamed(const std::shared_ptr<NamedMutexObject::Mapping>& mapping, DWORD self) {
  if (t_ownedNamed == nullptr) {
    static_cast<void>(&t_ownedNamedGuard);  // makes the guard live on this thread
    t_ownedNamed = new OwnedNamed;
  }
  auto& items = t_ownedNamed->items;
  if (items.size() >= 16) {
    std::erase_if(items, [self](const std::weak_ptr<NamedMutexObject::Mapping>& weak) {
      auto held = weak.lock();
      if (!held) return true;
      std::lock_guard<std::mutex> guard(held->trackLock);
      return held->ownerThread != self || held->depth == 0;
    });
  }
  items.push_back(mapping);
}

}  // namespace

void AbandonNamedMutexesOfThisThread() {
  OwnedNamed* owned = t_ownedNamed;
  if (owned == nullptr) return;
  t_ownedNamed = nullptr;
  const DWORD self = CurrentThreadId();
  bool any = false;
  for (auto& weak : owned->items) {
    auto mapping = weak.lock();
    if (!mapping) continue;
    std::lock_guard<std::mutex> guard(mapping->trackLock);
    if (mapping->ownerThread != self || mapping->depth == 0) continue;
    // Marked before the unlock, so whoever takes it next sees the abandonment.
    __atomic_store_n(&mapping->block->abandonedPending, 1u, __ATOMIC_RELEASE);
    while (mapping->depth > 0 && pthread_mutex_unlock(&mapping->block->mutex) == 0) --mapping->depth;
    mapping->depth = 0;
    mapping->ownerThread = 0;
    any = true;
  }
  delete owned;
  if (!any) return;
  // Mappings kept open only because this thread owned them can be let go now.
  Registry& registry = Names();
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    std::erase_if(registry.kept, [](const std::shared_ptr<NamedMutexObject::Mapping>& mapping) {
      {
        std::lock_guard<std::mutex> track(mapping->trackLock);
        if (mapping->depth > 0) return false;
      }
      RemoveFileIfLast(*mapping);
      return true;
    });
  }
  WakeWaiters(nullptr);
}

std::string NamedObjectsFolder() {
  if (const auto root = LaptopRoot()) return testbed::layout::NamedObjectsDir(*root).string();
  struct stat info;
  const char* base = (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp";
  return std::string(base) + "/plat-objects-" + std::to_string(::getuid());
}

std::shared_ptr<NamedMutexObject> NamedMutexObject::Open(const std::string& name, bool create, bool initialOwner,
                                                         bool& existed, DWORD& error) {
  existed = false;
  Registry& registry = Names();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (auto found = registry.open[name].lock()) {
    existed = true;
    return found;
  }

  const std::string folder = NamedObjectsFolder();
  if (!EnsureFolder(folder, !LaptopRoot())) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  FdCloser guardFile{::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (guardFile.fd < 0 || RetryFlock(guardFile.fd, LOCK_EX) != 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }

  const std::string path = folder + "/" + FileNameFor(name);
  auto mapping = std::make_shared<Mapping>();
  mapping->name = name;
  mapping->path = path;
  mapping->guardPath = folder + "/.lock";
  mapping->fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (mapping->fd < 0) {
    error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return nullptr;
  }
  struct stat info;
  if (::fstat(mapping->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }

  const bool fresh = RetryFlock(mapping->fd, LOCK_EX | LOCK_NB) == 0;
  if (fresh && !create) {
    // Only the file of ended processes: the name does not exist, and the file goes.
    ::unlink(path.c_str());
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (fresh && ::ftruncate(mapping->fd, sizeof(SharedBlock)) != 0) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (!fresh && (::fstat(mapping->fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(SharedBlock)))) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  void* memory = ::mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
  if (memory == MAP_FAILED) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  mapping->block = static_cast<SharedBlock*>(memory);
  if (fresh) {
    if (!InitialiseBlock(mapping->block)) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
  } else if (__atomic_load_n(&mapping->block->magic, __ATOMIC_ACQUIRE) != kMagic) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // Every opener holds a shared lock for as long as it has the name open; exclusive locks are only
  // tried under the guard, which is held here, so this never waits.
  if (RetryFlock(mapping->fd, LOCK_SH | LOCK_NB) != 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }

  existed = !fresh;
  std::shared_ptr<NamedMutexObject> object(new NamedMutexObject(std::move(mapping)));
  registry.open[name] = object;
  // Taken while the guard is still held, so no other process can take it first.
  if (fresh && initialOwner) object->TryTake();
  return object;
}

NamedMutexObject::NamedMutexObject(std::shared_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}

NamedMutexObject::~NamedMutexObject() {
  bool owned;
  {
    std::lock_guard<std::mutex> guard(mapping_->trackLock);
    // A thread that ended while owning it has left it abandoned, and no robust list refers to it.
    owned = mapping_->depth > 0 && ThreadIsAlive(mapping_->ownerThread);
  }
  Registry& registry = Names();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.open.find(mapping_->name);
  if (it != registry.open.end() && it->second.expired()) registry.open.erase(it);
  if (owned) {
    registry.kept.push_back(std::move(mapping_));
    return;
  }
  RemoveFileIfLast(*mapping_);
  mapping_.reset();
}

NamedMutexObject::Take NamedMutexObject::Finish(int rc) {
  Take result;
  if (rc == 0) {
    result = __atomic_exchange_n(&mapping_->block->abandonedPending, 0u, __ATOMIC_ACQ_REL) != 0 ? Take::Abandoned
                                                                                                   : Take::Taken;
  } else if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&mapping_->block->mutex);
    __atomic_store_n(&mapping_->block->abandonedPending, 0u, __ATOMIC_RELEASE);
    result = Take::Abandoned;
  } else if (rc == EBUSY || rc == ETIMEDOUT) {
    return Take::Busy;
  } else {
    return Take::Failed;
  }
  const DWORD self = CurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(mapping_->trackLock);
    if (result == Take::Taken && mapping_->ownerThread == self && mapping_->depth > 0) {
      ++mapping_->depth;
      return result;
    }
    mapping_->ownerThread = self;
    mapping_->depth = 1;
  }
  TrackNamed(mapping_, self);
  return result;
}

NamedMutexObject::Take NamedMutexObject::TryTake() { return Finish(pthread_mutex_trylock(&mapping_->block->mutex)); }

NamedMutexObject::Take NamedMutexObject::TakeBefore(const Deadline& deadline) {
  if (deadline.IsInfinite()) return Finish(pthread_mutex_lock(&mapping_->block->mutex));
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.When().time_since_epoch()).count();
  struct timespec until;
  until.tv_sec = static_cast<time_t>(since / 1000000000);
  until.tv_nsec = static_cast<long>(since % 1000000000);
  return Finish(pthread_mutex_clocklock(&mapping_->block->mutex, CLOCK_MONOTONIC, &until));
}

bool NamedMutexObject::Release() {
  // Only the owner may release: an unlock by another thread of a recursive mutex is refused.
  // The count is kept under trackLock across the unlock, so a new owner's take is counted after it.
  {
    std::lock_guard<std::mutex> guard(mapping_->trackLock);
    if (pthread_mutex_unlock(&mapping_->block->mutex) != 0) return false;
    if (mapping_->depth > 0 && --mapping_->depth == 0) mapping_->ownerThread = 0;
  }
  WakeWaiters(nullptr);
  return true;
}

void NamedMutexObject::Untake(Take taken) {
  if (taken != Take::Taken && taken != Take::Abandoned) return;
  std::lock_guard<std::mutex> guard(mapping_->trackLock);
  const bool last = mapping_->depth == 1;
  if (taken == Take::Abandoned && last) __atomic_store_n(&mapping_->block->abandonedPending, 1u, __ATOMIC_RELEASE);
  if (pthread_mutex_unlock(&mapping_->block->mutex) == 0 && mapping_->depth > 0 && --mapping_->depth == 0) {
    mapping_->ownerThread = 0;
  }
}

}  // namespace plat::detail
