// One run of the installed test tool from its folder, with what it printed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "files.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"

struct ToolConsoleRun {
  int exitCode = -1;
  std::string console;
};

// Runs "<folder>\TESSARI_MT_V1.0.7.1.exe" with the command line as given and the folder as its
// working directory, and waits for it. What it writes to standard output passes through
// `consoleFile` into the result.
inline ToolConsoleRun RunToolInFolder(const char* folder, const std::string& commandLine,
                                      const std::filesystem::path& consoleFile) {
  ToolConsoleRun run;
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  std::string line = commandLine;
  plat::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  plat::PROCESS_INFORMATION process{};
  const std::string program = std::string(folder) + "\\TESSARI_MT_V1.0.7.1.exe";
  if (plat::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, folder, &startup,
                           &process)) {
    plat::WaitForSingleObject(process.hProcess, plat::INFINITE);
    plat::DWORD code = 0;
    plat::GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  run.console = testsupport::ReadFile(consoleFile);
  return run;
}
