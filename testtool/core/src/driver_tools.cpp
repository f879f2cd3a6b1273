// The driver restart through devcon and the firmware download tool's package.
#include "core/driver_tools.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/shell.h"
#include "plat/sync.h"

using namespace plat;

namespace {

constexpr DWORD kDevconSettleMs = 2000;
constexpr DWORD kDeleteGapMs = 200;

// The driver log as text; empty when it cannot be read.
std::string ReadDriverLog() {
  CStdioFile file;
  if (!file.Open(kDriverLog, CStdioFile::modeRead | CStdioFile::typeText)) return {};
  std::string text;
  char chunk[4096];
  for (UINT n = 0; (n = file.Read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  file.Close();
  return text;
}

// Runs devcon with the verb for the restart's device, its output replacing the driver log. The
// device id goes in as one quoted argument; an id that a quote cannot hold together is not run:
// one holding a quote or a line end (the rest of it would reach the command interpreter as
// commands) or a "%" (the interpreter replaces "%NAME%" by a variable's value even inside quotes,
// and a value can bring its own quotes and "&"). The driver log is then only emptied, so that no
// earlier run's text is read.
void RunDevcon(const char* szVerb) {
  const char* szDeviceId = m_strRestartDriverVidPid.GetString();
  if (std::strpbrk(szDeviceId, "\"\r\n%") != nullptr) {
    WriteLog("Device id [%s] can't be passed to devcon", szDeviceId);
    CStdioFile file;
    if (file.Open(kDriverLog, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) file.Close();
    return;
  }
  const std::string strCommand = std::string("devcon ") + szVerb + " \"" + szDeviceId + "\" > " + kDriverLog;
  plat::system(strCommand.c_str());
}

bool DriverStep(const char* szVerb, const char* szDone, const char* szFailMessage) {
  RunDevcon(szVerb);
  Sleep(kDevconSettleMs);
  const std::string strLog = ReadDriverLog();
  if (strLog.find(szDone) != std::string::npos) {
    WriteLog("%s", strLog.c_str());
    return true;
  }
  WriteLog("%s", szFailMessage);
  WriteLog("%s", strLog.c_str());
  return false;
}

// <current directory>\EmptyAdaptSet\<name>; false when the path does not fit.
bool PackagePath(const char* szName, char (&szPath)[kPathSize]) {
  char szDir[kPathSize] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof szDir, szDir);
  if (n == 0 || n >= sizeof szDir) return false;
  return FormatText(szPath, sizeof szPath, "%s\\%s\\%s", szDir, kPackageFolder, szName);
}

}  // namespace

bool DisableDriver() { return DriverStep("disable", "device(s) disabled", "Check Disable Driver Fail !"); }

bool EnableDriver() { return DriverStep("enable", "device(s) are enabled", "Check Enable Driver Fail !"); }

namespace {

// What stood at a package target before the copy is recorded beside it: the file itself as
// "<target>.saved", or an empty "<target>.placed" when nothing stood there. A run killed before
// the package was removed leaves the record, and the next run goes by it (the target then holds
// the killed run's copy, which must not be taken for the station's file).
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
std::string SavedPath(const char* szTarget) { return std::string(szTarget) + ".saved"; }
std::string PlacedPath(const char* szTarget) { return std::string(szTarget) + ".placed"; }

bool Record(const char* szTarget) {
  const std::string saved = SavedPath(szTarget);
  const std::string placed = PlacedPath(szTarget);
  if (Exists(saved) || Exists(placed)) return true;
  if (Exists(szTarget)) return CopyFileA(szTarget, saved.c_str(), FALSE) != FALSE;
  CStdioFile marker;
  if (!marker.Open(placed.c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite)) return false;
  marker.Close();
  return true;
}

// The package file over its target, what stood there recorded first.
bool PutInPlace(const char* szName, const char* szTarget) {
  char szSource[kPathSize] = {};
  if (!PackagePath(szName, szSource)) return false;
  if (!Record(szTarget)) {
    WriteLog("Can't keep %s", szTarget);
    return false;
  }
  return CopyFileA(szSource, szTarget, FALSE);
}

// The target as it was before the copy: the kept file put back, or the copy deleted. A target
// without a record was not put there by the package and stays.
void TakeAway(const char* szTarget) {
  const std::string saved = SavedPath(szTarget);
  const std::string placed = PlacedPath(szTarget);
  if (Exists(saved)) {
    if (!MoveFileExA(saved.c_str(), szTarget, MOVEFILE_REPLACE_EXISTING)) WriteLog("Can't put back %s", szTarget);
  } else if (Exists(placed)) {
    DeleteFileA(szTarget);
    DeleteFileA(placed.c_str());
  }
}

// The package's targets are the station's, whichever tool folder runs: one run at a time holds
// them, from the copy to the removal. A run killed in between abandons the lock, which tells the
// next run that the targets are its to put back.
constexpr const char* kPackageLockName = "Global\\TESSARI_MT_FLASH_PACKAGE";
constexpr DWORD kPackageLockWaitMs = 5 * 60 * 1000;
HANDLE g_hPackageLock = nullptr;  // held by this run from the copy to the removal

HANDLE TakePackageLock(DWORD dwWaitMs) {
  HANDLE hLock = CreateMutexA(nullptr, FALSE, kPackageLockName);
  if (hLock == nullptr) return nullptr;
  const DWORD result = WaitForSingleObject(hLock, dwWaitMs);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(hLock);
    return nullptr;
  }
  return hLock;
}

void ReleasePackageLock(HANDLE hLock) {
  ReleaseMutex(hLock);
  CloseHandle(hLock);
}

}  // namespace

bool CopyBlankPackage() {
  if (g_hPackageLock == nullptr) g_hPackageLock = TakePackageLock(kPackageLockWaitMs);
  if (g_hPackageLock == nullptr) {
    WriteLog("Another run holds the firmware package's targets");
    return false;
  }
  return PutInPlace(kFlashLoaderFile, kFlashLoaderTarget) && PutInPlace(kBlankImageFile, kBlankImageTarget);
}

bool PutBackLeftBlankPackage() {
  const bool bLeft = Exists(SavedPath(kFlashLoaderTarget)) || Exists(PlacedPath(kFlashLoaderTarget)) ||
                     Exists(SavedPath(kBlankImageTarget)) || Exists(PlacedPath(kBlankImageTarget));
  if (!bLeft || g_hPackageLock != nullptr) return false;
  // A run in its flash step holds the lock: what it put in place is its own.
  HANDLE hLock = TakePackageLock(0);
  if (hLock == nullptr) return false;
  TakeAway(kFlashLoaderTarget);
  TakeAway(kBlankImageTarget);
  ReleasePackageLock(hLock);
  std::printf("The firmware download tool and blank image left by an interrupted run were put back\n");
  std::fflush(stdout);
  return true;
}

bool RunFlashLoader() {
  const std::string strCommand = std::string("cd /d ") + kFlashLoaderFolder + "&&dir&&" + kFlashLoaderFile;
  plat::system(strCommand.c_str());
  return true;
}

bool DeleteBlankPackage() {
  TakeAway(kFlashLoaderTarget);
  Sleep(kDeleteGapMs);
  TakeAway(kBlankImageTarget);
  if (g_hPackageLock != nullptr) {
    ReleasePackageLock(g_hPackageLock);
    g_hPackageLock = nullptr;
  }
  return true;
}
