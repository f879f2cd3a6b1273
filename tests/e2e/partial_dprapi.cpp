// A DPR API library that exports only its readiness call, as a broken installation might ship:
// the service must log every export it misses and count calls through them as failed.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t get_IsMBIMReady(std::uint32_t* ready) {
  if (ready) *ready = 1;
  return 0;
}
