#include "test_tool_runner.h"

#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "service_stop.h"

using namespace plat;

bool RunTestTool(const char* option) {
  std::vector<char> commandLine(option, option + std::char_traits<char>::length(option) + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(kTestToolProgram, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      kTestToolFolder, &startup, &process)) {
    return false;
  }
  // The tool ends by itself; a stop of the service does not wait for it.
  HANDLE waits[] = {process.hProcess, ServiceStopEvent()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
