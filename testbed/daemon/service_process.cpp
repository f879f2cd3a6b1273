#include "daemon/service_process.h"

#include <vector>

#include "protocol/layout.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"

namespace testbed::daemon {

namespace fs = std::filesystem;

namespace {

class LaptopProcess : public ServiceProcess {
 public:
  LaptopProcess(plat::HANDLE process, std::uint32_t pid) : process_(process), pid_(pid) {}
  ~LaptopProcess() override { plat::CloseHandle(process_); }
  std::uint32_t Pid() const override { return pid_; }
  std::uint32_t Wait() override {
    plat::WaitForSingleObject(process_, plat::INFINITE);
    plat::DWORD code = 1;
    plat::GetExitCodeProcess(process_, &code);
    return code;
  }
  void Kill() override { plat::TerminateProcess(process_, 1); }

 private:
  const plat::HANDLE process_;
  const std::uint32_t pid_;
};

}  // namespace

std::unique_ptr<ServiceProcess> StartServiceProgram(const fs::path& root, const std::string& commandLine,
                                                    std::uint32_t& winError, std::string& detail) {
  std::error_code ec;
  const char* folder = nullptr;
  if (fs::is_directory(layout::DriveC(root) / "Windows" / "System32", ec)) {
    folder = "C:\\Windows\\System32";
  } else if (fs::is_directory(layout::DriveC(root), ec)) {
    folder = "C:\\";
  }
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  plat::STARTUPINFOA si{};
  si.cb = sizeof si;
  plat::PROCESS_INFORMATION pi{};
  if (!plat::CreateProcessA(nullptr, line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, folder, &si, &pi)) {
    winError = plat::GetLastError();
    detail = "cannot start the program of: " + commandLine;
    return nullptr;
  }
  plat::CloseHandle(pi.hThread);
  return std::make_unique<LaptopProcess>(pi.hProcess, pi.dwProcessId);
}

}  // namespace testbed::daemon
