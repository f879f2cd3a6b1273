// testbedd: the live part of a testbed laptop (service control manager, laptop events and the
// modules other parts plug in). Runs in the foreground; `testbed up` starts it in the
// background with its log in <laptop>/testbedd.log.
//
//   testbedd [--root DIR] [--ready-fd N]
//     DIR: the laptop folder, else $TESTBED_ROOT. N: a descriptor that gets one byte and is
//     closed once the daemon listens (how `testbed up` knows it is ready without polling).
//
// SIGTERM or SIGINT, or a shutdown request on the socket, stops the services and ends it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "protocol/layout.h"
#include "daemon/daemon.h"

int main(int argc, char** argv) {
  using namespace testbed;
  std::string root;
  int readyFd = -1;
  if (const char* env = std::getenv("TESTBED_ROOT")) root = env;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--ready-fd" && i + 1 < argc) {
      char* end = nullptr;
      long fd = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || fd < 3 || fd > 1023) {
        std::fprintf(stderr, "testbedd: bad --ready-fd\n");
        return 2;
      }
      readyFd = static_cast<int>(fd);
    } else {
      std::fprintf(stderr, "usage: testbedd [--root DIR] [--ready-fd N]\n");
      return 2;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "testbedd: no laptop folder (set TESTBED_ROOT or give --root DIR)\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::path rootPath = std::filesystem::absolute(root, ec);
  if (ec || !std::filesystem::is_directory(rootPath)) {
    std::fprintf(stderr, "testbedd: laptop folder %s does not exist\n", root.c_str());
    return 2;
  }
  // Programs the daemon starts find the laptop the same way.
  setenv("TESTBED_ROOT", rootPath.c_str(), 1);

  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::unique_ptr<daemon::Module>> modules;
  for (const auto& entry : daemon::RegisteredModules()) modules.push_back(entry.factory());
  daemon::Daemon d(rootPath, std::move(modules));
  std::string error;
  if (!d.Start(error)) {
    std::fprintf(stderr, "testbedd: %s\n", error.c_str());
    d.Stop();
    return 1;
  }
  {
    std::ofstream pid(layout::DaemonPidFile(rootPath), std::ios::trunc);
    pid << ::getpid() << "\n";
  }
  if (readyFd >= 0) {
    char ok = '1';
    [[maybe_unused]] ssize_t n = ::write(readyFd, &ok, 1);
    ::close(readyFd);
  }
  std::thread signalThread([&d, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig != 0) d.RequestShutdown();
  });
  d.Run();
  // Wake the signal thread if it is still waiting.
  ::kill(::getpid(), SIGTERM);
  signalThread.join();
  std::filesystem::remove(layout::DaemonPidFile(rootPath), ec);
  d.Log("stopped");
  return 0;
}
