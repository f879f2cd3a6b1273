// Starting a service's program from its raw command line (the ImagePath), watching it end and
// ending it. The program is a Windows path on the laptop's drive ("C:\...\X.exe", quoted or not)
// or, for test programs, an absolute host path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testbed::daemon {

class ServiceProcess {
 public:
  virtual ~ServiceProcess() = default;
  virtual std::uint32_t Pid() const = 0;
  // Blocks until the program ends; returns its exit code (a fatal signal gives 0xC0000005-style
  // codes as Windows reports crashes: 0xC0000409 for an abort, 0xC0000005 otherwise).
  virtual std::uint32_t Wait() = 0;
  // Ends the program at once (no effect once it has ended).
  virtual void Kill() = 0;
};

// Splits a command line as the Windows C runtime does (quotes group, backslashes escape quotes).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The host path of the program a command line names, or nothing when it does not exist.
std::filesystem::path ResolveProgram(const std::filesystem::path& root, const std::string& commandLine);

// Starts the program of `commandLine` with the laptop's service folder (C:\Windows\System32, or
// the drive's root) as working directory. Null with `winError` (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED) and `detail` on failure.
std::unique_ptr<ServiceProcess> StartServiceProgram(const std::filesystem::path& root, const std::string& commandLine,
                                                    std::uint32_t& winError, std::string& detail);

}  // namespace testbed::daemon
