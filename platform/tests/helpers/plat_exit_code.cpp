// Test helper: exits with the number given as its first argument (0 without one), after printing
// "exit <n>" on standard output.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int code = argc > 1 ? std::atoi(argv[1]) : 0;
  std::printf("exit %d\n", code);
  return code;
}
