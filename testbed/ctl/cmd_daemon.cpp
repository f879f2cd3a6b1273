// `testbed up` and `testbed down`: start the laptop's daemon in the background and stop it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command.h"
#include "protocol/laptop_description.h"
#include "protocol/layout.h"
#include "protocol/simple_client.h"
#include "protocol/timescale.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

bool CheckFolder(fs::path& root) {
  if (LaptopFolder().empty()) {
    std::fprintf(stderr, "testbed: no laptop folder (set TESTBED_ROOT or give --root DIR)\n");
    return false;
  }
  std::error_code ec;
  root = fs::absolute(LaptopFolder(), ec);
  if (ec || !fs::is_directory(root)) {
    std::fprintf(stderr, "testbed: laptop folder %s does not exist\n", LaptopFolder().c_str());
    return false;
  }
  return true;
}

long ReadPid(const fs::path& root) {
  std::ifstream in(layout::DaemonPidFile(root));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;
  return pid;
}

bool DaemonAnswers(const fs::path& root) {
  wire::SimpleReply reply;
  std::string error;
  return wire::CallDaemon(root, wire::kPing, {}, reply, error) && reply.status == 0;
}

fs::path DaemonProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / "testbedd";
}

int Up(const std::vector<std::string>& args) {
  bool autostart = true;
  for (const auto& a : args) {
    if (a == "--no-autostart") {
      autostart = false;
    } else {
      std::fprintf(stderr, "usage: testbed up [--no-autostart]\n");
      return 2;
    }
  }
  fs::path root;
  if (!CheckFolder(root)) return 2;
  // The daemon refuses a description it cannot use; say so here rather than in its log.
  std::error_code ec;
  if (fs::exists(layout::LaptopDescription(root), ec)) {
    std::string why;
    if (!LoadLaptopDescription(layout::LaptopDescription(root), why)) {
      std::fprintf(stderr, "testbed up: %s\n", why.c_str());
      return 1;
    }
  }
  if (DaemonAnswers(root)) {
    std::fprintf(stderr, "testbed: the daemon already runs for %s (pid %ld)\n", root.c_str(), ReadPid(root));
    return 1;
  }
  fs::path program = DaemonProgram();
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "testbed: cannot find the daemon program %s\n", program.c_str());
    return 1;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "testbed: %s\n", std::strerror(errno));
    return 1;
  }
  std::string log = layout::DaemonLog(root).string();
  pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "testbed: cannot start the daemon: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    // The daemon: a session of its own, its output in the log, the ready pipe kept open.
    setsid();
    int nul = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (nul >= 0) dup2(nul, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int fd = fcntl(ready[1], F_DUPFD, 10);  // without close-on-exec
    if (!autostart) setenv("TESTBEDD_NO_AUTOSTART", "1", 1);
    std::string fdText = std::to_string(fd);
    execl(program.c_str(), "testbedd", "--root", root.c_str(), "--ready-fd", fdText.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  // The daemon writes one byte once it listens; its end (a failed start) closes the pipe.
  pollfd p{ready[0], POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, 30000);
  } while (rc < 0 && errno == EINTR);
  char byte = 0;
  bool ok = rc > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!ok) {
    // Collect the child if it already ended (it is ours until it detaches into its session).
    int status = 0;
    waitpid(child, &status, WNOHANG);
    std::fprintf(stderr, "testbed: the daemon did not start; see %s\n", log.c_str());
    return 1;
  }
  std::printf("testbedd started for %s (pid %d)\n", root.c_str(), static_cast<int>(child));
  return 0;
}

int Down(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: testbed down\n");
    return 2;
  }
  fs::path root;
  if (!CheckFolder(root)) return 2;
  long pid = ReadPid(root);
  int pidfd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)) : -1;
  wire::SimpleReply reply;
  std::string error;
  if (!wire::CallDaemon(root, wire::kShutdown, {}, reply, error)) {
    if (pidfd >= 0) close(pidfd);
    std::fprintf(stderr, "testbed: no daemon runs for %s\n", root.c_str());
    return 1;
  }
  // Wait for the daemon's process to end (it stops its services first).
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do {
      rc = poll(&p, 1, 120000);
    } while (rc < 0 && errno == EINTR);
    close(pidfd);
    if (rc == 0) {
      std::fprintf(stderr, "testbed: the daemon (pid %ld) did not end\n", pid);
      return 1;
    }
  }
  std::printf("testbedd stopped\n");
  return 0;
}

}  // namespace

TESTBED_COMMAND("up", "up [--no-autostart]", "start the laptop's daemon (and its automatic-start services)", Up);
TESTBED_COMMAND("down", "down", "stop the laptop's services and its daemon", Down);

}  // namespace testbed::ctl
