// Where registry keys and values live on the testbed, and how they change. Internal to the
// platform layer.
//
// The registry lies under <TESTBED_ROOT>/registry/: one folder per key (HKLM/SYSTEM/...), each
// holding its values in a text file ".values" (see FormatValues for its lines). Folder names keep
// the case a key was created with; lookups ignore case. Every change to a values file replaces it
// whole (written beside, then renamed over it), and every change to the tree (values, keys) is
// made under one lock file, so changes from several processes never lose one another and readers
// never see half a file.
#pragma once

#include "plat/compiler.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::detail {
class EventObject;
}

namespace plat::detail::registry {

namespace fs = std::filesystem;

struct Value {
  std::string name;  // "" is the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The predefined roots and the folder each lives in.
enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };
const char* RootFolderName(Root root);  // "HKCR", "HKCU", "HKLM", "HKU"

// Names compare without regard to case (ASCII letters), as Windows compares them.
bool NamesEqual(std::string_view a, std::string_view b);
bool NameLess(std::string_view a, std::string_view b);

// Key names as folder names: '/', '%', control characters and a leading '.' are written as %XX,
// so every key name maps to exactly one folder name and no folder name escapes its parent.
std::string EncodeKeyName(std::string_view name);
std::optional<std::string> DecodeKeyName(std::string_view folder);

// The values file. One line per value, in the order the values were created:
//   "Type2"=dword:02000000          REG_DWORD of 4 bytes
//   "Big"=qword:0000000100000000    REG_QWORD of 8 bytes
//   "IMEI"=sz:"359000000000000"     REG_SZ, the exact bytes (no NUL here)
//   "Path"=sz:"C:\\x\0"             REG_SZ with its NUL; \\ \" \0 \n \r \t \xHH escapes
//   "Env"=expand_sz:"%X%\0"         REG_EXPAND_SZ
//   "List"=multi_sz:"a\0b\0\0"      REG_MULTI_SZ
//   "Blob"=hex:01,02,ff             REG_BINARY
//   "Odd"=hex(4):01,02              any other type or size: hex(<type in hex>) and the bytes
//   @=sz:"default\0"                the default value
// Blank lines and lines starting with ';' are ignored.
std::string FormatValues(const std::vector<Value>& values);
// False (with a reason in `error`) for a line that is none of the above or a name given twice.
bool ParseValues(std::string_view text, std::vector<Value>& values, std::string& error);

// <TESTBED_ROOT>/registry, or nothing when TESTBED_ROOT is not set.
std::optional<fs::path> RegistryDir();
fs::path RootDir(const fs::path& registryDir, Root root);

// Finds the key `path` below `base`; fills `dir` and the names as stored. ERROR_FILE_NOT_FOUND
// when a key on the way is missing.
DWORD FindKey(const fs::path& base, const std::vector<std::string>& path, fs::path& dir,
              std::vector<std::string>* storedNames = nullptr);
// Opens or creates the key `path` below `base` (keys on the way included); `created` tells
// whether the last key was new.
DWORD CreateKey(const fs::path& registryDir, const fs::path& base, const std::vector<std::string>& path,
                fs::path& dir, bool& created, std::vector<std::string>* storedNames = nullptr);
// True when the key's folder is there.
bool KeyExists(const fs::path& dir);

// The key's values; ERROR_KEY_DELETED when its folder is gone, ERROR_REGISTRY_CORRUPT when the
// values file cannot be read as values.
DWORD ReadValues(const fs::path& dir, std::vector<Value>& values);
// Reads, changes and writes back the key's values under the registry lock. `change` returns a
// Win32 code; nothing is written unless it returns ERROR_SUCCESS.
DWORD UpdateValues(const fs::path& registryDir, const fs::path& dir,
                   const std::function<DWORD(std::vector<Value>&)>& change);

struct SubKey {
  std::string name;  // as stored
  fs::path dir;
};
// The key's subkeys in name order (without regard to case).
DWORD ListSubKeys(const fs::path& dir, std::vector<SubKey>& subKeys);
// The time of the key's last change.
FILETIME LastWriteTime(const fs::path& dir);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
DWORD DeleteKey(const fs::path& registryDir, const fs::path& dir);
// Deletes every subkey and value of the key; the key itself stays.
DWORD DeleteTree(const fs::path& registryDir, const fs::path& dir);

// Change notification. A request fires once: the first matching change below `dir` (the key
// itself, or with `subtree` any key under it) signals it and removes it. `filter` is a mask of
// REG_NOTIFY_CHANGE_* bits. Requests belong to the key handle `owner`; CancelNotifications fires
// and removes them all (the key was closed).
DWORD ArmNotification(std::uint64_t owner, const fs::path& dir, bool subtree, DWORD filter,
                      std::shared_ptr<EventObject> event);
// The same, but blocks until the change (or the owner is closed). Returns ERROR_SUCCESS.
DWORD WaitForChange(std::uint64_t owner, const fs::path& dir, bool subtree, DWORD filter);
void CancelNotifications(std::uint64_t owner);

// Requests armed and not yet fired or cancelled (for tests that must know a wait has begun).
PLAT_INTERNAL std::size_t PendingNotifications();

}  // namespace plat::detail::registry
