// Known folders and the Windows and system folders, as Windows paths on the laptop's drive.
#include <cstring>
#include <optional>
#include <string>

#include "internal/laptop.h"
#include "plat/misc.h"

namespace plat {

namespace {

constexpr const char* kUser = "testbed";

// Matches the whole value, so the caller must strip CSIDL_FLAG_CREATE first. An id that is not
// listed gives nullopt, which SHGetFolderPathA reports as E_INVALIDARG.
std::optional<std::string> FolderOf(int csidl) {
  const std::string profile = std::string("C:\\Users\\") + kUser;
  switch (csidl) {
    case CSIDL_DESKTOP:
      return profile + "\\Desktop";
    case CSIDL_PERSONAL:
      return profile + "\\Documents";
    case CSIDL_APPDATA:
      return profile + "\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA:
      return profile + "\\AppData\\Local";
    case CSIDL_COMMON_APPDATA:
      return "C:\\ProgramData";
    case CSIDL_WINDOWS:
      return "C:\\Windows";
    case CSIDL_SYSTEM:
      return "C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES:
      return "C:\\Program Files";
    case CSIDL_SYSTEMX86:
      return "C:\\Windows\\SysWOW64";
    case CSIDL_PROGRAM_FILESX86:
      return "C:\\Program Files (x86)";
    case CSIDL_COMMON_DOCUMENTS:
      return "C:\\Users\\Public\\Documents";
    default:
      return std::nullopt;
  }
}

// The result has two meanings: the length without the NUL on success, or the size needed with the
// NUL when the buffer is null or too small, in which case nothing is written. For "C:\Windows" (10
// characters), size 10 returns 11 and size 11 returns 10.
UINT CopyOut(const std::string& text, LPSTR buffer, UINT size) {
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<UINT>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<UINT>(text.size());
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
  if (pszPath == nullptr) return E_INVALIDARG;
  // Cleared before the first check that can fail, so a failing call leaves an empty string.
  pszPath[0] = '\0';
  auto folder = FolderOf(csidl & ~CSIDL_FLAG_CREATE);
  if (!folder) return E_INVALIDARG;
  // Without the flag the path is returned whether or not the folder exists on the host.
  if ((csidl & CSIDL_FLAG_CREATE) != 0) {
    DWORD error = 0;
    auto host = detail::ResolveWindowsPath(*folder, error);
    // A failure that left the error at 0 needs the fallback code: HRESULT_FROM_WIN32(0) is S_OK
    // and would report success.
    if (!host) return HRESULT_FROM_WIN32(error == 0 ? ERROR_PATH_NOT_FOUND : error);
    std::error_code ec;
    // A folder that is already there is no error here.
    std::filesystem::create_directories(*host, ec);
    if (ec) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  std::memcpy(pszPath, folder->c_str(), folder->size() + 1);  // every folder fits MAX_PATH
  return S_OK;
}

BOOL SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate) {
  const HRESULT hr = SHGetFolderPathA(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, lpszPath);
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut("C:\\Windows", lpBuffer, uSize); }
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut("C:\\Windows\\System32", lpBuffer, uSize); }
UINT GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyOut("C:\\Windows\\SysWOW64", lpBuffer, uSize);
}

}  // namespace plat
