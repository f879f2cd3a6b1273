// Starting a service's program from its raw command line (the ImagePath), watching it end and
// ending it. The program gets the command line unchanged (and its arguments parsed from it by the
// Windows rules), and is entered in the laptop's process list as the platform layer enters the
// processes it starts (protocol/process_records.h), so the programs can open, list and terminate
// it like any other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace testbed::daemon {

class ServiceProcess {
 public:
  virtual ~ServiceProcess() = default;
  virtual std::uint32_t Pid() const = 0;
  // Blocks until the program ends; returns its exit code.
  virtual std::uint32_t Wait() = 0;
  // Ends the program at once (no effect once it has ended).
  virtual void Kill() = 0;
};

// Starts the program of `commandLine` (a Windows path on the laptop's drive, a host path, or a bare
// name found in C:\Windows\System32 or on the host's PATH) in the laptop's C:\Windows\System32
// (else C:\). Null with `winError` (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...) and `detail` on failure.
std::unique_ptr<ServiceProcess> StartServiceProgram(const std::filesystem::path& root, const std::string& commandLine,
                                                    std::uint32_t& winError, std::string& detail);

}  // namespace testbed::daemon
