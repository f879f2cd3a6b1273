/*
 * Appends formatted lines to two log files, with the level limit read from the configuration file
 * at each call. A Write compares its level with the limit, takes the object's critical section,
 * settles the path and lets AppendLine open, write and close the file. CLog is one counted object
 * for the process, whereas a CLogEx has a single owner; GetDebugLog makes one of these on first
 * use and gives it its path.
 */
#include "library_log.h"

#include <cstdarg>
#include <cstdio>

#include "host_paths.h"
#include "plat/clock.h"
#include "plat/crt.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/profile.h"

using namespace plat;

namespace {

constexpr const char* kSection = "BASE_CONFIG";
constexpr size_t kMessageSize = 16384;

// Without a file or a key the limit is -1, below level 0, so even errors are dropped. A limit of 0
// lets level 0 through and drops level 2.
int ConfiguredLevel(const std::string& config) {
  if (config.empty()) return -1;
  return static_cast<int>(GetPrivateProfileIntA(kSection, "LOG_LV", -1, config.c_str()));
}

// One line: the prefix, the message (cut to the message buffer) and a line end.
void AppendLine(const std::string& path, const char* format, va_list args) {
  if (path.empty()) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Opened for each line and closed again, so the file is not held between writes; "a+" creates it
  // when needed and writes at the end.
  std::FILE* file = plat::fopen(path.c_str(), "a+");
  if (file == nullptr) return;
  std::fprintf(file, "[%d] [%d] %02d-%02d %02d:%02d:%02d:%03d : ", static_cast<int>(GetCurrentProcessId()),
               static_cast<int>(GetCurrentThreadId()), now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
               now.wMilliseconds);
  char message[kMessageSize];
  std::vsnprintf(message, sizeof message, format, args);
  std::fputs(message, file);
  std::fputs("\n", file);
  std::fflush(file);
  std::fclose(file);
}

}  // namespace

std::string BuildDefaultLogPath(const std::string& configFile, const std::string& fileName) {
  char common[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common))) return {};
  char logPath[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(kSection, "LOG_PATH", "Tessari K414 Driver Package", logPath, MAX_PATH,
                           configFile.c_str());
  const std::string folder = std::string(common) + "\\" + logPath;
  const std::string logs = folder + "\\logs";
  const std::string file = logs + "\\" + fileName;
  // At most 259 characters pass, which leaves room for the NUL within 260.
  if (file.size() >= MAX_PATH) return {};
  // Creation also fails when the folder already exists, so the attributes decide: an existing
  // directory is fine, a plain file of that name is not.
  if (!CreateDirectoryA(folder.c_str(), nullptr)) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
  }
  // CreateDirectoryA makes one level only, so this has to follow the parent folder. The result is
  // not needed: an existing folder fails here too, and an absent one shows when AppendLine cannot
  // open the file.
  CreateDirectoryA(logs.c_str(), nullptr);
  return file;
}

// CLog ------------------------------------------------------------------------------------------

CLog* CLog::Acquire() {
  // The count starts at 1, so the first caller leaves with 2 and balanced Release calls never
  // bring it to 0.
  static CLog* instance = new CLog;  // the first reference is the library's own: never released
  instance->AddRef();
  return instance;
}

CLog::CLog() : m_strConfig(ConfigFilePath()) { InitializeCriticalSection(&m_cs); }

CLog::~CLog() { DeleteCriticalSection(&m_cs); }

void CLog::SetPath(const char* path) {
  EnterCriticalSection(&m_cs);
  m_strPath = path != nullptr ? path : "";
  LeaveCriticalSection(&m_cs);
}

int CLog::Write(int level, const char* format, ...) {
  // The level is returned whether or not a line is written, so the result does not tell the two
  // apart.
  if (ConfiguredLevel(m_strConfig) < level) return level;
  EnterCriticalSection(&m_cs);
  const std::string path = BuildDefaultLogPath(m_strConfig, HostFileName() + ".log");
  // A default path that can be built replaces the one given to SetPath; the stored path serves
  // only when none can.
  if (!path.empty()) m_strPath = path;
  va_list args;
  va_start(args, format);
  AppendLine(m_strPath, format, args);
  va_end(args);
  LeaveCriticalSection(&m_cs);
  return level;
}

void CLog::Release() {
  if (InterlockedDecrement(&m_lRef) == 0) delete this;
}

void CLog::AddRef() { InterlockedIncrement(&m_lRef); }

// CLogEx ----------------------------------------------------------------------------------------

CLogEx::CLogEx() : m_strConfig(ConfigFilePath()) { InitializeCriticalSection(&m_cs); }

CLogEx::~CLogEx() { DeleteCriticalSection(&m_cs); }

void CLogEx::SetPath(const char* path) {
  EnterCriticalSection(&m_cs);
  m_strPath = path != nullptr ? path : "";
  // Set even for a null or empty path: Write then no longer builds the default, and AppendLine
  // drops lines for an empty path, which silences this log.
  m_bPathSet = true;
  LeaveCriticalSection(&m_cs);
}

int CLogEx::Write(int level, const char* format, ...) {
  if (ConfiguredLevel(m_strConfig) < level) return level;
  EnterCriticalSection(&m_cs);
  if (!m_bPathSet) {
    const std::string path = BuildDefaultLogPath(m_strConfig, HostFileName() + "Ex.log");
    if (!path.empty()) m_strPath = path;
  }
  va_list args;
  va_start(args, format);
  AppendLine(m_strPath, format, args);
  va_end(args);
  LeaveCriticalSection(&m_cs);
  return level;
}

void CLogEx::Release() { delete this; }

IGlobalTools::ILogEx* GetDebugLog() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // lambda makes a single log.
  static IGlobalTools::ILogEx* log = [] {
    IGlobalTools::ILogEx* made = nullptr;
    if (CreateGlobalTool(CLSID_TroxLogEx, reinterpret_cast<void**>(&made)) == 0 || made == nullptr) {
      // This plain new throws instead of giving null, so callers can use the returned pointer
      // without a check.
      made = new CLogEx;
    }
    const std::string folder = HostFolder(520);
    // The joined string is a temporary that lives until the end of this statement, which is enough
    // because CLogEx::SetPath copies the text.
    made->SetPath(folder.empty() ? "" : (folder + "UpdateDebugLog.log").c_str());
    return made;
  }();
  return log;
}
