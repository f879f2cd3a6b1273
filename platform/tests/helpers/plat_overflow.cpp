// Test helper: a signed overflow, which the sanitizer build's undefined-behaviour checks must stop.
// Without the checks it ends with exit code 0.
#include <climits>

int main(int argc, char**) {
  volatile int largest = INT_MAX;
  return (largest + argc) == INT_MIN ? 0 : 1;
}
