// The floor of a test tool run on this testbed: what the least a program does that asks the module
// one AT line over the AT tunnel. It joins the apartment, finds the first Mobile Broadband
// interface, opens a command session on the tunnel, sends one line (the request as the tool makes
// it: the command, CR LF and zero bytes up to 1024), waits for its completion, closes the session
// and exits. scripts/bench times it as it times the tool.
//
// usage: bench_tool_floor [COMMAND]   (TESTBED_ROOT names the laptop; COMMAND defaults to AT+CGSN)
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/com.h"
#include "service_link.h"

namespace {
const char16_t kTunnel[] = u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
constexpr std::size_t kRequestSize = 1024;
}  // namespace

int main(int argc, char** argv) {
  const std::string command = std::string(argc > 1 ? argv[1] : "AT+CGSN") + "\r\n";
  if (command.size() > kRequestSize) return 2;
  plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
  int rc = 1;
  {
    bench::ServiceLink link;
    char request[kRequestSize] = {};
    std::memcpy(request, command.data(), command.size());
    if (link.Open(kTunnel) && link.Session(true)) {
      const bool answered = link.Set(1, request, sizeof request);
      if (link.Session(false) && answered) rc = 0;
    }
  }
  plat::CoUninitialize();
  if (rc != 0) std::fprintf(stderr, "bench_tool_floor: the tunnel did not answer\n");
  return rc;
}
