#include "run_lock.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/sync.h"

using namespace plat;

namespace {

constexpr DWORD kSecondPollMs = 10;
constexpr int kSecondPolls = 100000;  // a bound only: the second turns within 100 polls of 10 ms

// The lock's name: the folder as Windows compares paths (without regard to case, either slash,
// a doubled separator as one), with forward slashes, as a kernel object name holds no backslash
// past its namespace.
std::string LockName(const char* szFolder) {
  std::string name = "Global\\TESSARI_MT_RUN_";
  for (const char* p = szFolder; *p != '\0'; ++p) {
    const bool separator = *p == '\\' || *p == '/';
    if (separator && name.back() == '/') continue;
    name += separator ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// The run log and the CSV file are named by the second of the start: a run that waited for
// another starts in a later second than the one that run started in, so it names files of its
// own.
void NextSecond() {
  SYSTEMTIME start{};
  GetLocalTime(&start);
  for (int i = 0; i < kSecondPolls; ++i) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (now.wSecond != start.wSecond || now.wMinute != start.wMinute) return;
    Sleep(kSecondPollMs);
  }
}

}  // namespace

RunLock::~RunLock() {
  if (m_bOwned) ReleaseMutex(m_hMutex);
  if (m_hMutex != nullptr) CloseHandle(m_hMutex);
}

bool RunLock::Take(const char* szFolder) {
  m_hMutex = CreateMutexA(nullptr, FALSE, LockName(szFolder != nullptr ? szFolder : "").c_str());
  if (m_hMutex == nullptr) {
    std::printf("Can't make the run lock of this tool folder (error %lu)\n",
                static_cast<unsigned long>(GetLastError()));
    return false;
  }
  DWORD result = WaitForSingleObject(m_hMutex, 0);
  const bool waited = result == WAIT_TIMEOUT;
  if (waited) {
    std::printf("Another run of the tool is using this folder; waiting for it to end\n");
    std::fflush(stdout);
    result = WaitForSingleObject(m_hMutex, kRunLockWaitMs);
  }
  // An abandoned lock is the mark of a run that was killed: its files are taken as they are.
  m_bOwned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (!m_bOwned) {
    std::printf("Another run of the tool is still using this folder; this run ends without testing\n");
    return false;
  }
  if (waited) NextSecond();
  return true;
}
