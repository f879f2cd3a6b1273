// Running the laptop's programs and reading its registry from a test process (TESTBED_ROOT set).
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "plat/handles.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/sync.h"

using namespace plat;
using namespace std::chrono_literals;

// Runs a program of the laptop with a raw command line and returns its exit code (-1: no start).
inline int RunProgram(const std::string& program, const std::string& arguments) {
  // The path is quoted because it may hold spaces: C:\a b.exe with -x becomes "C:\a b.exe" -x. The
  // string is not const because CreateProcessA takes a writable buffer.
  std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  // Waits without a limit, since the exit code is final only once the process has ended.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Queries twice: without a buffer to learn the size, then for the bytes.
inline bool ReadValue(const char* key, const char* name, std::string& data, DWORD& type) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = RegQueryValueExA(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data.assign(size, '\0');
    ok = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(h);
  return ok;
}

// 0xFFFFFFFF stands for a missing value or one that is not four bytes long, so a stored 0xFFFFFFFF
// looks the same to the caller.
inline DWORD ReadDword(const char* key, const char* name) {
  std::string data;
  DWORD type = 0;
  if (!ReadValue(key, name, data, type) || data.size() != 4) return 0xFFFFFFFFu;
  DWORD value = 0;
  std::memcpy(&value, data.data(), 4);
  return value;
}

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // A last check catches a condition that came true during the final sleep, and gives a zero limit
  // its one check.
  return condition();
}

