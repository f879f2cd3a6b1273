// The registry calls: key handles, access rights, the Windows rules for arguments and buffers, and
// path resolution with the 32/64-bit views, on the laptop's registry store (protocol/registry_store.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/registry_notify.h"
#include "plat/registry.h"
#include "protocol/registry_store.h"

namespace plat {

namespace {

namespace reg = testbed::registry;
namespace notify = detail::registry;
namespace fs = std::filesystem;

// The generic bits only matter while a key is being opened: GrantedAccess turns them into specific
// registry rights, since Allowed tests specific bits alone.
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

// Default view for calls made through a predefined root. ResolveBase reads it at each such call,
// while an open key keeps the view recorded when it was opened, so a later change does not reach
// existing handles.
std::atomic<bool> g_processIs32Bit{false};

// What is remembered about a key at the moment it is opened. Once KeyTable::Insert has published
// the object its fields are only read, which is why threads can share it without holding the
// table's lock. Keep it that way, or add a lock.
struct OpenKey {
  // The handle value as a number, set by KeyTable::Insert. It doubles as the owner under which
  // notifications are armed and cancelled.
  std::uint64_t id = 0;
  reg::Root root = reg::Root::LocalMachine;
  std::vector<std::string> path;  // names as stored, from the root
  // The view a subkey gets when it is opened through this handle without a view flag.
  bool view32 = false;
  // Specific rights only; the generic and view bits have been taken out by GrantedAccess.
  REGSAM access = 0;
  // Copied from the base the key was opened through, so the handle stays with that store. The
  // laptop root is looked up again only for predefined roots.
  fs::path registryDir;
  fs::path dir;
};

// Open keys by handle value. Handles are small numbers that never look like a predefined key,
// so a stale or made-up handle is answered with ERROR_INVALID_HANDLE, never followed.
class KeyTable {
 public:
  // Handles go 0x1000, 0x1004, 0x1008 and so on. The counter only moves up, so closing a key does
  // not free its number for the next one. The id is written before the key enters the map, so a
  // thread that finds the key sees it complete.
  HKEY Insert(std::shared_ptr<OpenKey> key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = next_;
    next_ += 4;
    key->id = id;
    keys_[id] = std::move(key);
    return reinterpret_cast<HKEY>(static_cast<UINT_PTR>(id));
  }
  // Returns shared ownership, so a call in progress keeps its OpenKey even if another thread
  // closes the handle meanwhile. A null result means the handle is not open.
  std::shared_ptr<OpenKey> Find(HKEY handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = keys_.find(reinterpret_cast<UINT_PTR>(handle));
    return it == keys_.end() ? nullptr : it->second;
  }
  // Lookup and erase happen under one lock, so when two threads close the same handle just one of
  // them receives the key and the other gets null.
  std::shared_ptr<OpenKey> Remove(HKEY handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = keys_.find(reinterpret_cast<UINT_PTR>(handle));
    if (it == keys_.end()) return nullptr;
    auto key = std::move(it->second);
    keys_.erase(it);
    return key;
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 0x1000;
  std::unordered_map<std::uint64_t, std::shared_ptr<OpenKey>> keys_;
};

KeyTable& Keys() {
  static KeyTable* table = new KeyTable;  // outlives every other static: keys may close at exit
  return *table;
}

// Writes root only when it returns true; ResolveBase passes an uninitialised variable and relies
// on the result. A handle not listed here is looked up in the key table instead.
bool PredefinedRoot(HKEY key, reg::Root& root) {
  if (key == HKEY_LOCAL_MACHINE) {
    root = reg::Root::LocalMachine;
  } else if (key == HKEY_CURRENT_USER) {
    root = reg::Root::CurrentUser;
  } else if (key == HKEY_CLASSES_ROOT) {
    root = reg::Root::ClassesRoot;
  } else if (key == HKEY_USERS) {
    root = reg::Root::Users;
  } else {
    return false;
  }
  return true;
}

// What a handle stands for: a predefined root or an open key.
struct Base {
  reg::Root root = reg::Root::LocalMachine;
  // Empty for a predefined root, otherwise a copy of the open key's path.
  std::vector<std::string> path;
  bool view32 = false;
  // When set, rights are not checked and a missing folder is tolerated.
  bool predefined = false;
  std::shared_ptr<OpenKey> key;  // null for a predefined root
  fs::path registryDir;
  // For an open key this is the directory found at opening time, so it may have been deleted
  // since. For a predefined root it may not have been created yet.
  fs::path dir;
};

// Fills base from either kind of handle. Success does not mean that base.dir exists: callers use
// LiveDir, ReadKeyValues or CreateRootIfNeeded, depending on what a missing folder means to them.
LONG ResolveBase(HKEY handle, Base& base) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  reg::Root root;
  if (PredefinedRoot(handle, root)) {
    const auto laptop = detail::LaptopRoot();
    const auto registryDir = laptop ? reg::RegistryDir(*laptop) : std::nullopt;
    if (!registryDir) return ERROR_PATH_NOT_FOUND;
    base.root = root;
    base.view32 = detail::ProcessIs32Bit();
    base.predefined = true;
    base.registryDir = *registryDir;
    base.dir = reg::RootDir(*registryDir, root);
    return ERROR_SUCCESS;
  }
  auto key = Keys().Find(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  base.root = key->root;
  base.path = key->path;
  base.view32 = key->view32;
  base.registryDir = key->registryDir;
  base.dir = key->dir;
  // Moved last, because the lines above still read through key. Holding it in base keeps the
  // object alive for the rest of the call.
  base.key = std::move(key);
  return ERROR_SUCCESS;
}

// KEY_WOW64_RES is the mask of both view bits. Both set is a contradiction and is refused; one set
// picks that view; none set keeps the inherited one. KEY_READ | KEY_WOW64_32KEY therefore gives
// the 32-bit view whatever the base had.
LONG ViewOf(REGSAM sam, bool inherited, bool& view32) {
  const REGSAM view = sam & KEY_WOW64_RES;
  if (view == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  view32 = view == KEY_WOW64_32KEY ? true : view == KEY_WOW64_64KEY ? false : inherited;
  return ERROR_SUCCESS;
}

// Strips the view and generic bits, then adds the specific rights they stand for. For example
// kGenericRead | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE, that is 0x20019 | 0x2 = 0x2001B.
REGSAM GrantedAccess(REGSAM sam) {
  REGSAM access = sam & ~(KEY_WOW64_RES | kGenericRead | kGenericWrite | kGenericAll | kMaximumAllowed);
  if (sam & kGenericRead) access |= KEY_READ;
  if (sam & kGenericWrite) access |= KEY_WRITE;
  if (sam & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

// All bits of right must be present, not just one of them. The predefined test has to come first,
// as base.key is null for such a root.
bool Allowed(const Base& base, REGSAM right) { return base.predefined || (base.key->access & right) == right; }

// Resolves handle + subkey to the full path of the key, in the view asked for.
LONG ResolveTarget(HKEY handle, LPCSTR subKey, REGSAM sam, Base& base, std::vector<std::string>& path,
                   bool& view32) {
  if (const LONG r = ResolveBase(handle, base); r != ERROR_SUCCESS) return r;
  std::vector<std::string> names;
  // A null subKey is accepted here; entry points that require one reject null before calling.
  if (const LONG r = reg::SplitKeyPath(subKey != nullptr ? subKey : "", names); r != ERROR_SUCCESS) return r;
  if (const LONG r = ViewOf(sam, base.view32, view32); r != ERROR_SUCCESS) return r;
  path = base.path;
  path.insert(path.end(), names.begin(), names.end());
  // The view is applied to the whole path from the root, not to the subkey alone, so it can also
  // bear on names that came from the handle. The result is only a path: whether the key exists is
  // found out later by FindKey.
  reg::ApplyView(base.root, view32, path);
  return ERROR_SUCCESS;
}

// From base it takes only the root and the store directory; base.dir belongs to the key the call
// started from, while dir is the key being opened. The rights come from sam, not from the handle
// in base.
HKEY NewHandle(const Base& base, std::vector<std::string> storedPath, bool view32, REGSAM sam, const fs::path& dir) {
  auto key = std::make_shared<OpenKey>();
  key->root = base.root;
  key->path = std::move(storedPath);
  key->view32 = view32;
  key->access = GrantedAccess(sam);
  key->registryDir = base.registryDir;
  key->dir = dir;
  return Keys().Insert(std::move(key));
}

// The directory of an open key, checked to be still there.
LONG LiveDir(const Base& base) {
  // A predefined root passes even without a folder, since the folder is created only when
  // something needs it.
  if (base.predefined) return ERROR_SUCCESS;
  // Deleting a key does not take its handles out of the table, so a handle can outlive its
  // directory.
  return reg::KeyExists(base.dir) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A root folder that is not there yet reads as an empty key.
LONG ReadKeyValues(const Base& base, std::vector<reg::Value>& values) {
  // Only a predefined root gets this leniency. For an open key the read is attempted and its error
  // is passed on.
  if (base.predefined && !reg::KeyExists(base.dir)) {
    values.clear();
    return ERROR_SUCCESS;
  }
  return static_cast<LONG>(reg::ReadValues(base.dir, values));
}

// The empty path given to CreateKey stands for the root folder itself.
LONG CreateRootFolder(const fs::path& registryDir, const fs::path& rootDir) {
  if (reg::KeyExists(rootDir)) return ERROR_SUCCESS;
  fs::path dir;
  bool created = false;
  return static_cast<LONG>(reg::CreateKey(registryDir, rootDir, {}, dir, created));
}

LONG CreateRootIfNeeded(const Base& base) {
  return base.predefined ? CreateRootFolder(base.registryDir, base.dir) : ERROR_SUCCESS;
}

// The narrowing cast keeps the low 32 bits and the shift supplies the high ones:
// 0x0000000500000007 gives low 7 and high 5.
FILETIME ToFileTime(std::uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// Saturates instead of wrapping; a plain cast would report a size of 0x100000001 as 1.
DWORD ClampSize(std::size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size); }

// Copies a value's data out as RegQueryValueExA does.
LONG CopyData(const reg::Value& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  // The type is delivered even when the data turns out not to fit.
  if (type) *type = v.type;
  // Without a size pointer the caller can ask for the type only, because there is no capacity to
  // check a buffer against.
  if (cbData == nullptr) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // The capacity must be saved before *cbData is overwritten with the size needed. With a 4-byte
  // value and a 2-byte buffer, *cbData becomes 4, the call returns ERROR_MORE_DATA and the buffer
  // is left untouched.
  const DWORD capacity = *cbData;
  *cbData = ClampSize(v.data.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (capacity < v.data.size()) return ERROR_MORE_DATA;
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
  return ERROR_SUCCESS;
}

// Copies a name into a character buffer of `*cch` characters including the NUL.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD cch) {
  if (out == nullptr || cch == nullptr) return ERROR_INVALID_PARAMETER;
  // The comparison includes equality to leave room for the NUL: "abc" needs *cch of at least 4. On
  // success *cch becomes 3, without the NUL. On failure it keeps its old value, so unlike CopyData
  // this does not tell the caller the size needed.
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Shared by both delete calls. Only the view bits of sam have an effect here.
LONG DeleteKeyIn(HKEY hKey, LPCSTR lpSubKey, REGSAM sam) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  std::vector<std::string> path;
  bool view32 = false;
  if (const LONG r = ResolveTarget(hKey, lpSubKey, sam, base, path, view32); r != ERROR_SUCCESS) return r;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a predefined root is never deleted
  fs::path dir;
  // The search starts at the root folder with the full path, not at base.dir, because applying the
  // view may have changed names that came from the handle.
  if (const DWORD r = reg::FindKey(reg::RootDir(base.registryDir, base.root), path, dir); r != ERROR_SUCCESS) {
    return static_cast<LONG>(r);
  }
  return static_cast<LONG>(reg::DeleteKey(base.registryDir, dir));
}

}  // namespace

namespace detail {
void SetProcessIs32Bit(bool is32Bit) { g_processIs32Bit = is32Bit; }
bool ProcessIs32Bit() { return g_processIs32Bit; }
}  // namespace detail

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  // Cleared below before anything else can fail, so the caller holds a null handle after a later
  // error.
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Base base;
  std::vector<std::string> path;
  bool view32 = false;
  // samDesired is used twice: its view bits choose the path here, and its rights are recorded by
  // NewHandle at the end.
  if (const LONG r = ResolveTarget(hKey, lpSubKey, samDesired, base, path, view32); r != ERROR_SUCCESS) return r;
  // Checked before the search, so a handle whose key was deleted is answered with
  // ERROR_KEY_DELETED.
  if (const LONG r = LiveDir(base); r != ERROR_SUCCESS) return r;
  const fs::path rootDir = reg::RootDir(base.registryDir, base.root);
  if (path.empty()) {
    // A handle to the root itself: its folder must be there for the handle to work.
    if (const LONG r = CreateRootFolder(base.registryDir, rootDir); r != ERROR_SUCCESS) return r;
  }
  fs::path dir;
  std::vector<std::string> stored;
  // stored receives the names as the store has them, and the new handle keeps those rather than
  // the caller's spelling.
  if (const DWORD r = reg::FindKey(rootDir, path, dir, &stored); r != ERROR_SUCCESS) return static_cast<LONG>(r);
  *phkResult = NewHandle(base, std::move(stored), view32, samDesired, dir);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  // A null subkey is refused here, while RegOpenKeyExA accepts one.
  if (phkResult == nullptr || lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Base base;
  std::vector<std::string> path;
  bool view32 = false;
  if (const LONG r = ResolveTarget(hKey, lpSubKey, samDesired, base, path, view32); r != ERROR_SUCCESS) return r;
  if (const LONG r = LiveDir(base); r != ERROR_SUCCESS) return r;
  const fs::path rootDir = reg::RootDir(base.registryDir, base.root);
  // The root folder must be there before a key can be created beneath it, and a new store may not
  // have it yet.
  if (const LONG r = CreateRootFolder(base.registryDir, rootDir); r != ERROR_SUCCESS) return r;
  fs::path dir;
  std::vector<std::string> stored;
  // An existing key is simply opened. Any failure of the search leads to the create branch, where
  // CreateKey reports its own error.
  if (reg::FindKey(rootDir, path, dir, &stored) == ERROR_SUCCESS) {
    if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
  } else {
    // The right is demanded only when a key has to be made, so an existing key can be opened
    // through a handle that lacks it.
    if (!Allowed(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    bool created = false;
    if (const DWORD r = reg::CreateKey(base.registryDir, rootDir, path, dir, created, &stored); r != ERROR_SUCCESS) {
      return static_cast<LONG>(r);
    }
    // The disposition follows CreateKey's own answer, because another caller may have made the key
    // after the search missed it.
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *phkResult = NewHandle(base, std::move(stored), view32, samDesired, dir);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  reg::Root root;
  // Closing a predefined root succeeds and changes nothing. A null handle goes on to Remove, finds
  // no entry and ends as ERROR_INVALID_HANDLE.
  if (hKey != nullptr && PredefinedRoot(hKey, root)) return ERROR_SUCCESS;
  auto key = Keys().Remove(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  // The handle leaves the table first and its requests are cancelled second.
  // RegNotifyChangeKeyValue arms first and looks up the handle second, so whichever way the two
  // calls interleave, one of them cancels the request.
  notify::CancelNotifications(key->id);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<reg::Value> values;
  // The values are read on each call and not kept in the handle.
  if (const LONG r = ReadKeyValues(base, values); r != ERROR_SUCCESS) return r;
  const reg::Value* v = reg::FindValue(values, lpValueName ? lpValueName : "");
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  return CopyData(*v, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  // Null data with a zero count is allowed and stores an empty value; the vector built below is
  // then an empty range.
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  const std::string name = lpValueName ? lpValueName : "";
  if (name.size() > MAX_REG_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Done only after the argument and rights checks, so a refused call does not leave a new root
  // folder behind.
  if (const LONG r = CreateRootIfNeeded(base); r != ERROR_SUCCESS) return r;
  return static_cast<LONG>(
      reg::SetValue(base.registryDir, base.dir, name, dwType, std::vector<BYTE>(lpData, lpData + cbData)));
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  const std::string name = lpValueName ? lpValueName : "";
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // A root folder that does not exist holds no values, so the answer is the one for a missing
  // value.
  if (base.predefined && !reg::KeyExists(base.dir)) return ERROR_FILE_NOT_FOUND;
  return static_cast<LONG>(reg::DeleteValue(base.registryDir, base.dir, name));
}

// A sam of 0 carries no view bits, so the view of the handle is used.
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return DeleteKeyIn(hKey, lpSubKey, 0); }

// samDesired only selects the view; other bits in it are not examined.
LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (Reserved != 0) return ERROR_INVALID_PARAMETER;
  return DeleteKeyIn(hKey, lpSubKey, samDesired);
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  Base base;
  std::vector<std::string> path;
  bool view32 = false;
  if (const LONG r = ResolveTarget(hKey, lpSubKey, 0, base, path, view32); r != ERROR_SUCCESS) return r;
  fs::path dir;
  const fs::path rootDir = reg::RootDir(base.registryDir, base.root);
  // The path is empty only when the target is a root itself.
  if (path.empty()) {
    // For a predefined handle a missing folder is an empty tree with nothing to delete. An open
    // handle to the root had its folder created when it was opened, so a missing one means it was
    // deleted since.
    if (!reg::KeyExists(rootDir)) return base.predefined ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    dir = rootDir;
  } else if (const DWORD r = reg::FindKey(rootDir, path, dir); r != ERROR_SUCCESS) {
    return static_cast<LONG>(r);
  }
  return static_cast<LONG>(reg::DeleteTree(base.registryDir, dir));
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  if (lpReserved != nullptr || lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::vector<reg::SubKey> subKeys;
  // Matches ReadKeyValues: a root without a folder counts as having no subkeys, so enumeration
  // ends at once.
  if (base.predefined && !reg::KeyExists(base.dir)) return ERROR_NO_MORE_ITEMS;
  if (const DWORD r = reg::ListSubKeys(base.dir, subKeys); r != ERROR_SUCCESS) return static_cast<LONG>(r);
  // dwIndex is a position in a list fetched anew by each call, so creating or deleting subkeys
  // during an enumeration can shift the positions.
  if (dwIndex >= subKeys.size()) return ERROR_NO_MORE_ITEMS;
  const reg::SubKey& sub = subKeys[dwIndex];
  // The name is copied first; if it does not fit, the class and the time are left as they were.
  if (const LONG r = CopyName(sub.name, lpName, lpcchName); r != ERROR_SUCCESS) return r;
  // The class is always reported as empty. A buffer of size 0 has no room even for the NUL and is
  // not written.
  if (lpClass && lpcchClass && *lpcchClass > 0) {
    lpClass[0] = '\0';
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(reg::LastWriteTime(sub.dir));
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved != nullptr || lpValueName == nullptr || lpcchValueName == nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<reg::Value> values;
  if (const LONG r = ReadKeyValues(base, values); r != ERROR_SUCCESS) return r;
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  const reg::Value& v = values[dwIndex];
  // The name goes out before the data. If the data then does not fit, *lpcchValueName already
  // holds the name's length without the NUL, so the caller must restore it to the buffer's size
  // before retrying with the same index.
  if (const LONG r = CopyName(v.name, lpValueName, lpcchValueName); r != ERROR_SUCCESS) return r;
  return CopyData(v, lpType, lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<reg::Value> values;
  if (const LONG r = ReadKeyValues(base, values); r != ERROR_SUCCESS) return r;
  std::vector<reg::SubKey> subKeys;
  // Skipped for a root without a folder, which leaves the list empty and the counts at zero.
  if (reg::KeyExists(base.dir)) {
    if (const DWORD r = reg::ListSubKeys(base.dir, subKeys); r != ERROR_SUCCESS) return static_cast<LONG>(r);
  }
  // Name lengths leave out the NUL: with subkeys "a" and "abcd" the maximum is 4, and a buffer for
  // RegEnumKeyExA needs 5 characters. Data is counted in bytes. All three stay 0 for an empty key.
  std::size_t maxSubKey = 0, maxName = 0, maxData = 0;
  for (const auto& s : subKeys) maxSubKey = std::max(maxSubKey, s.name.size());
  for (const auto& v : values) {
    maxName = std::max(maxName, v.name.size());
    maxData = std::max(maxData, v.data.size());
  }
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = ClampSize(subKeys.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = ClampSize(maxSubKey);
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = ClampSize(values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = ClampSize(maxName);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = ClampSize(maxData);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(reg::LastWriteTime(base.dir));
  return ERROR_SUCCESS;
}

LSTATUS RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent,
                                BOOL fAsynchronous) {
  constexpr DWORD kKnown = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                           REG_NOTIFY_CHANGE_SECURITY | REG_NOTIFY_THREAD_AGNOSTIC;
  // REG_NOTIFY_THREAD_AGNOSTIC modifies a request and names no change to watch for. It is removed
  // first, so passing it alone leaves 0 and is refused, as is any unknown bit.
  const DWORD filter = dwNotifyFilter & ~REG_NOTIFY_THREAD_AGNOSTIC;
  if (filter == 0 || (dwNotifyFilter & ~kKnown) != 0) return ERROR_INVALID_PARAMETER;
  Base base;
  if (const LONG r = ResolveBase(hKey, base); r != ERROR_SUCCESS) return r;
  if (!Allowed(base, KEY_NOTIFY)) return ERROR_ACCESS_DENIED;
  if (base.predefined) {
    // A watch needs a directory, so a predefined root gets its folder here while an open key must
    // still have its own.
    if (const LONG r = CreateRootIfNeeded(base); r != ERROR_SUCCESS) return r;
  } else if (const LONG r = LiveDir(base); r != ERROR_SUCCESS) {
    return r;
  }
  // Requests on a predefined root belong to no handle that could be closed.
  const std::uint64_t owner = base.key ? base.key->id : 0;
  if (fAsynchronous) {
    // The event is referenced before arming, so a bad event handle leaves no request behind. The
    // reference is then moved into the request.
    auto event = detail::ReferenceEvent(hEvent);
    if (!event) return ERROR_INVALID_HANDLE;
    const DWORD armed = notify::ArmNotification(owner, base.dir, bWatchSubtree != FALSE, filter, std::move(event));
    // A key closed by another thread meanwhile must not keep a request alive.
    if (armed == ERROR_SUCCESS && base.key && !Keys().Find(hKey)) notify::CancelNotifications(owner);
    return static_cast<LONG>(armed);
  }
  // The synchronous form does not use hEvent and waits here on the calling thread. The key table's
  // lock is not held meanwhile, so other threads can go on opening and closing keys.
  return static_cast<LONG>(notify::WaitForChange(owner, base.dir, bWatchSubtree != FALSE, filter));
}

}  // namespace plat
