// The laptop's registry on disk: where keys and values live, how they are read and changed, and
// which changes wake a change notification. The platform layer's registry calls (handles, access
// rights, Windows argument and buffer rules, notification events) stand on it, and so do the
// testbed's daemon and command, which change the same keys without the platform layer.
//
// The registry lies under <laptop>/registry/: one folder per key (HKLM/SYSTEM/...), each holding
// its values in a text file ".values" (see FormatValues for its lines). Folder names keep the case
// a key was created with; lookups ignore case. Every change to a values file replaces it whole
// (written beside, then renamed over it), and every change to the tree (values, keys) is made under
// one lock file, so changes from several processes never lose one another and readers never see
// half a file. Results are Win32 codes (protocol/win32_codes.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::registry {

namespace fs = std::filesystem;

// A Win32 code: win32::ERROR_SUCCESS or the reason of a failure.
using Status = std::uint32_t;

struct Value {
  std::string name;  // "" is the key's default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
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

// The registry folder of the laptop folder `laptopRoot` (absolute, so that open keys stay where
// they are when the process changes its directory), or nothing when the laptop folder is not
// there.
std::optional<fs::path> RegistryDir(const fs::path& laptopRoot);
fs::path RootDir(const fs::path& registryDir, Root root);

// Splits a subkey path "A\B\C\" into its names. A single trailing backslash is accepted, as
// Windows accepts it; a leading one or an empty name in between is not (ERROR_BAD_PATHNAME), nor
// a name longer than MAX_REG_KEY_NAME (ERROR_INVALID_PARAMETER). "" and null give no names.
Status SplitKeyPath(std::string_view subKey, std::vector<std::string>& names);
// The 32-bit view sees HKLM\SOFTWARE\WOW6432Node in place of HKLM\SOFTWARE: inserts that key into
// a path from the root when `view32` asks for it.
void ApplyView(Root root, bool view32, std::vector<std::string>& path);

// Finds the key `path` below `base`; fills `dir` and the names as stored. ERROR_FILE_NOT_FOUND
// when a key on the way is missing.
Status FindKey(const fs::path& base, const std::vector<std::string>& path, fs::path& dir,
               std::vector<std::string>* storedNames = nullptr);
// Opens or creates the key `path` below `base` (keys on the way included); `created` tells
// whether the last key was new.
Status CreateKey(const fs::path& registryDir, const fs::path& base, const std::vector<std::string>& path,
                 fs::path& dir, bool& created, std::vector<std::string>* storedNames = nullptr);
// True when the key's folder is there.
bool KeyExists(const fs::path& dir);

// The key's values; ERROR_KEY_DELETED when its folder is gone, ERROR_REGISTRY_CORRUPT when the
// values file cannot be read as values.
Status ReadValues(const fs::path& dir, std::vector<Value>& values);
// Reads, changes and writes back the key's values under the registry lock. `change` returns a
// Win32 code; nothing is written unless it returns ERROR_SUCCESS.
Status UpdateValues(const fs::path& registryDir, const fs::path& dir,
                    const std::function<Status(std::vector<Value>&)>& change);
// The value named `name` (without regard to case), or null.
const Value* FindValue(const std::vector<Value>& values, std::string_view name);
// Sets a value, made when missing; an existing value keeps the case of its name.
// ERROR_INVALID_PARAMETER for a name longer than MAX_REG_VALUE_NAME.
Status SetValue(const fs::path& registryDir, const fs::path& dir, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> data);
// Deletes a value; ERROR_FILE_NOT_FOUND when there is none of that name.
Status DeleteValue(const fs::path& registryDir, const fs::path& dir, std::string_view name);

struct SubKey {
  std::string name;  // as stored
  fs::path dir;
};
// The key's subkeys in name order (without regard to case).
Status ListSubKeys(const fs::path& dir, std::vector<SubKey>& subKeys);
// The time of the key's last change, in 100 ns intervals since 1601-01-01 (a FILETIME).
std::uint64_t LastWriteTime(const fs::path& dir);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
Status DeleteKey(const fs::path& registryDir, const fs::path& dir);
// Deletes every subkey and value of the key; the key itself stays.
Status DeleteTree(const fs::path& registryDir, const fs::path& dir);

// What a change of the entry `entryName` in a key's folder means to a change notification on that
// key: REG_NOTIFY_CHANGE_LAST_SET for the values file (replaced whenever a value changes),
// REG_NOTIFY_CHANGE_NAME for a subkey folder made or removed, 0 for the lock and temporary files.
std::uint32_t ChangeOf(std::string_view entryName, bool isDirectory);

// ---- Keys by path, for programs that address the registry as reg.exe does ----

// A key of the registry: its root, its names from the root as stored, and its folder.
struct Key {
  fs::path registryDir;
  Root root = Root::LocalMachine;
  std::vector<std::string> path;
  fs::path dir;
};

// The root key itself (its folder may not be there yet).
Key RootKey(const fs::path& registryDir, Root root);
// Opens the existing key `subKey` below `base` ("" for `base` itself), in the 32-bit view when
// `view32`; the root's folder is made when the root itself is opened. ERROR_FILE_NOT_FOUND when a
// key on the way is missing, and the errors of SplitKeyPath.
Status OpenKey(const Key& base, std::string_view subKey, bool view32, Key& key);
// The same, but makes what is missing; `created` (may be null) tells whether the key was new.
Status OpenOrCreateKey(const Key& base, std::string_view subKey, bool view32, Key& key, bool* created = nullptr);
// A value of the key; ERROR_FILE_NOT_FOUND when it has none of that name.
Status QueryValue(const Key& key, std::string_view name, Value& value);

}  // namespace testbed::registry
