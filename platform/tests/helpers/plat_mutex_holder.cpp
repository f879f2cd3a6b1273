// Holds a named mutex for a test in another process.
//
//   plat_mutex_holder <name> [--say-open]
//
// Creates (or opens) the mutex (with --say-open it prints "open" once it has the name open, so a
// test knows the mutex exists for this process too), waits for it and prints "held" (or "abandoned" when the previous
// owner had ended without releasing it). Then it reads commands from its standard input, one per
// line: "release" releases the mutex and prints "released"; "take" waits for it again and prints
// "held"; "quit" (or the end of input) ends the process without releasing anything, which leaves
// a held mutex abandoned.
#include <iostream>
#include <string>

#include "plat/handles.h"
#include "plat/sync.h"

using namespace plat;

int main(int argc, char** argv) {
  const bool sayOpen = argc == 3 && std::string(argv[2]) == "--say-open";
  if (argc != 2 && !sayOpen) {
    std::cerr << "usage: plat_mutex_holder <name> [--say-open]\n";
    return 2;
  }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
  if (mutex == nullptr) {
    std::cerr << "CreateMutexA failed: " << GetLastError() << "\n";
    return 1;
  }
  if (sayOpen) std::cout << "open" << std::endl;
  auto take = [&] {
    const DWORD result = WaitForSingleObject(mutex, INFINITE);
    if (result == WAIT_OBJECT_0) {
      std::cout << "held" << std::endl;
    } else if (result == WAIT_ABANDONED) {
      std::cout << "abandoned" << std::endl;
    } else {
      std::cout << "wait failed " << result << std::endl;
    }
  };
  take();
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "release") {
      std::cout << (ReleaseMutex(mutex) ? "released" : "not owner") << std::endl;
    } else if (command == "take") {
      take();
    } else if (command == "quit") {
      break;
    }
  }
  return 0;
}
