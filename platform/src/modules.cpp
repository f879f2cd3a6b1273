// Dynamic loading on the testbed: Windows library names and search order over dlopen.
#include "plat/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/laptop.h"
#include "protocol/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// A colon counts as a separator too, so "C:tool.dll" gives "tool.dll". The result is a view into
// the argument and must not outlive it; a name that ends in a separator gives an empty view.
std::string_view FileNamePart(std::string_view name) {
  const size_t slash = name.find_last_of("\\/:");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Windows adds ".dll" to a name without extension; a trailing "." means "no extension".
std::string WithExtension(std::string_view name) {
  if (!name.empty() && name.back() == '.') return std::string(name.substr(0, name.size() - 1));
  // Only the last component is looked at, so a dot in a folder does not count: "C:\v1.2\tool"
  // still becomes "C:\v1.2\tool.dll".
  if (FileNamePart(name).find('.') == std::string_view::npos) return std::string(name) + ".dll";
  return std::string(name);
}

struct Module {
  fs::path path;
  int count = 0;
  std::uint64_t loaded = 0;  // the order of the loads that brought the library in
};

// Keyed by the dlopen handle, which is also the HMODULE callers receive, so a handle is checked by
// looking it up here without touching what it points to. The lock guards every field.
struct ModuleTable {
  std::recursive_mutex lock;  // held across DllMain, which may load other libraries
  std::map<void*, Module> modules;
  std::uint64_t loads = 0;
  void* program = nullptr;
};

// Allocated once and not deleted, so the table is still there when DetachAtExit runs, whatever the
// order in which static objects are destroyed.
ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// What DllMain is told at process exit: a non-null reserved argument, as Windows passes.
int g_processEnding = 0;

// As the process exits, every library still loaded is detached, the last loaded first, as the
// Windows loader does. It stays mapped: the process ends with it. Registered anew after each
// library comes in, so that it runs before that library's own static objects are destroyed.
void DetachAtExit() {
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  // The table is scanned afresh each round and the entry erased before its DllMain runs, because
  // DllMain may load or free libraries and so change the map. When several registrations run, the
  // later ones normally find the table empty.
  while (!table.modules.empty()) {
    auto last = table.modules.begin();
    for (auto it = table.modules.begin(); it != table.modules.end(); ++it) {
      if (it->second.loaded > last->second.loaded) last = it;
    }
    void* handle = last->first;
    table.modules.erase(last);
    if (auto* dllMain = reinterpret_cast<DLLMAIN_ROUTINE>(::dlsym(handle, "DllMain"))) {
      dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, &g_processEnding);
    }
  }
}

// Empty when the link cannot be read; FindLibrary then skips the application folder.
fs::path HostExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

bool IsFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An exact name wins. Otherwise the folder is scanned without regard to case, and of several
// matches the smallest in byte order is taken, so the answer does not depend on directory order:
// "Tool.dll" comes before "tool.dll".
std::optional<fs::path> MatchInHostFolder(const fs::path& folder, const std::string& name) {
  if (IsFile(folder / name)) return folder / name;
  std::error_code ec;
  std::optional<fs::path> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (testbed::EqualsNoCase(entry, name) && (!best || entry < best->filename().string())) best = it->path();
  }
  if (best && IsFile(*best)) return best;
  return std::nullopt;
}

// The error from the resolver is dropped, as the caller reports a failed search with its own code.
std::optional<fs::path> OnLaptop(const std::string& windowsPath) {
  DWORD error = 0;
  auto path = detail::ResolveWindowsPath(windowsPath, error);
  if (path && IsFile(*path)) return path;
  return std::nullopt;
}

// Where a bare name is searched: the default order, or the folders the LOAD_LIBRARY_SEARCH_*
// flags name (which never include the current folder).
std::optional<fs::path> FindLibrary(std::string_view requested, DWORD flags) {
  const std::string name = WithExtension(requested);
  const DWORD searchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                            LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // With flags 0 all three places are searched. With LOAD_LIBRARY_SEARCH_SYSTEM32 alone,
  // restricted is true and only system32 stays true.
  const bool restricted = (flags & searchFlags) != 0;
  const bool applicationDir =
      !restricted || (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) != 0;
  const bool currentDir = !restricted;
  const bool system32 = !restricted || (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) != 0;
  // A name with a path in it is not searched for: it is either a host path starting with "/" or a
  // Windows path, and there is no fallback to the folders below.
  if (name.find_first_of("\\/:") != std::string::npos) {
    if (name[0] == '/') return IsFile(name) ? std::optional<fs::path>(name) : std::nullopt;
    return OnLaptop(name);
  }
  const fs::path exeFolder = HostExecutable().parent_path();
  if (applicationDir && !exeFolder.empty()) {
    if (auto found = MatchInHostFolder(exeFolder, name)) return found;
  }
  if (currentDir) {
    if (auto found = OnLaptop(".\\" + name)) return found;
  }
  if (system32 && detail::LaptopRoot()) {
    if (auto found = OnLaptop("C:\\Windows\\System32\\" + name)) return found;
  }
  return std::nullopt;
}

// Call with the table's lock held. The program's handle is not entered in modules, so functions
// that accept it must compare against it separately.
void* ProgramHandle(ModuleTable& table) {
  if (table.program == nullptr) table.program = ::dlopen(nullptr, RTLD_NOW);
  return table.program;
}

std::string DisplayPath(const fs::path& host) {
  std::error_code ec;
  fs::path absolute = fs::absolute(host, ec);
  if (ec) absolute = host;
  std::string windows = detail::ToWindowsPath(absolute);
  return windows.empty() ? absolute.string() : windows;
}

std::optional<std::string> ModulePath(HMODULE hModule) {
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  void* handle = reinterpret_cast<void*>(hModule);
  if (handle == nullptr || handle == ProgramHandle(table)) return DisplayPath(HostExecutable());
  auto it = table.modules.find(handle);
  if (it == table.modules.end()) return std::nullopt;
  return DisplayPath(it->second.path);
}

}  // namespace

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE, DWORD dwFlags) {
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto path = FindLibrary(lpLibFileName, dwFlags);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Held from before dlopen until DllMain has returned, so another thread cannot get the handle of
  // a library whose DllMain is still running.
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  // dlopen gives the same handle for a library that is already loaded, which is how a repeated
  // load is recognised below, even under another spelling of its name.
  void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // A file that is there but will not load is no library, or one it needs is missing.
    const char* why = ::dlerror();
    const bool missingDependency = why != nullptr && std::strstr(why, "cannot open shared object") != nullptr;
    SetLastError(missingDependency ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto it = table.modules.find(handle);
  if (it != table.modules.end()) {
    ::dlclose(handle);  // the table holds one reference of the loader for all its counts
    ++it->second.count;
    return reinterpret_cast<HMODULE>(handle);
  }
  // Entered before DllMain runs, so that DllMain can already use its own handle with the functions
  // here. The number is also taken first: if library 1 loads library 2 from its DllMain, exit
  // detaches 2 before 1.
  table.modules[handle] = Module{*path, 1, ++table.loads};
  auto* dllMain = reinterpret_cast<DLLMAIN_ROUTINE>(::dlsym(handle, "DllMain"));
  // A library without DllMain counts as initialised. A refusal takes back both the table entry and
  // the loader's reference.
  if (dllMain != nullptr && dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr) == FALSE) {
    table.modules.erase(handle);
    ::dlclose(handle);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  std::atexit(DetachAtExit);
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // The pointer's value is tested before anything reads through it, since an ordinal such as 5 is
  // not an address.
  if (reinterpret_cast<std::uintptr_t>(lpProcName) <= 0xFFFF) {
    // An ordinal (or null): libraries here export by name only.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  void* handle = reinterpret_cast<void*>(hModule);
  if (handle == nullptr) handle = ProgramHandle(table);
  if (handle != ProgramHandle(table) && table.modules.count(handle) == 0) {
    // Never hand an unknown pointer to the loader.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = ::dlsym(handle, lpProcName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  void* handle = reinterpret_cast<void*>(hLibModule);
  auto it = table.modules.find(handle);
  if (it == table.modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two loads the count is 2: the first call leaves 1 and returns here, the second reaches 0
  // and unloads.
  if (--it->second.count > 0) return TRUE;
  // Removed before DllMain runs, so a FreeLibrary on the same handle from inside it fails instead
  // of detaching twice. The code stays mapped until the dlclose below.
  table.modules.erase(it);
  if (auto* dllMain = reinterpret_cast<DLLMAIN_ROUTINE>(::dlsym(handle, "DllMain"))) {
    dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
  }
  ::dlclose(handle);
  return TRUE;
}

// Does not raise the count, so the handle is good only while some load of the library is
// outstanding.
HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  ModuleTable& table = Table();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(ProgramHandle(table));
  const std::string wanted = WithExtension(lpModuleName);
  const bool byPath = wanted.find_first_of("\\/:") != std::string::npos;
  for (const auto& [handle, module] : table.modules) {
    const bool match = byPath ? testbed::EqualsNoCase(DisplayPath(module.path), wanted) ||
                                    testbed::EqualsNoCase(module.path.string(), wanted)
                              : testbed::EqualsNoCase(module.path.filename().string(), wanted);
    if (match) return reinterpret_cast<HMODULE>(handle);
  }
  // Compared with the name as given, because the ".dll" added above would keep a program without
  // extension from matching.
  if (!byPath && testbed::EqualsNoCase(HostExecutable().filename().string(), FileNamePart(lpModuleName))) {
    return reinterpret_cast<HMODULE>(ProgramHandle(table));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

namespace {

template <class Char>
DWORD CopyModulePath(HMODULE hModule, Char* buffer, DWORD size) {
  auto path = ModulePath(hModule);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // A size of 0 must stop here, or size - 1 below would wrap round.
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality is too long as well, since the terminator needs a place. "C:\a\b.dll" has 10
  // characters and needs size 11; with size 8 the buffer gets "C:\a\b." and a terminator, and 8 is
  // returned.
  if (path->size() >= size) {
    for (DWORD i = 0; i + 1 < size; ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>((*path)[i]));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  for (size_t i = 0; i < path->size(); ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>((*path)[i]));
  buffer[path->size()] = 0;
  // Cleared on success, so the last error tells a complete path from a cut one.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path->size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  return CopyModulePath(hModule, lpFilename, nSize);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  return CopyModulePath(hModule, lpFilename, nSize);
}

}  // namespace plat
