// A host program for the DPR API library, as the service uses it: loads "troxDPRApi.dll" by
// name, binds the exports and calls them in the order its arguments give, one result line each:
//   ready | get_X | set_X=<n> | set_BodySarValue=<text> | get_BodySarValue | set_BodySarClear |
//   imei | hold=<ms> (own the channel mutex for that long) | crash | missing=<export>
// Buffers get guard bytes after their Windows size; "guard=ok" means nothing was written past it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/clock.h"
#include "plat/modules.h"
#include "plat/sync.h"
#include "plat/types.h"

using namespace plat;

namespace {

// Set once by main before the first Run; Bind looks up every export in it.
HMODULE g_library = nullptr;
// A fault at an address the compiler cannot see coming (nor a sanitizer's null check).
volatile std::uintptr_t g_faultAddress = 16;

// Wall-clock time, so that stamps printed by separate host processes can be compared.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The cast is unchecked: Fn has to match the export's real signature. The result is null when the
// library lacks the export.
template <class Fn>
Fn Bind(const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(g_library, name));
}

// Stops at the NUL or at the limit, so a buffer the library left without a terminator is not read
// past its size. Line breaks are escaped to keep each result on one line, and backslashes are
// doubled so that a real one can't be mistaken for an escape. Byte 0x1B comes out as \x1B.
std::string Escape(const char* text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool GuardIntact(const char* buffer, size_t size, size_t guard) {
  for (size_t i = size; i < size + guard; ++i) {
    if (buffer[i] != '#') return false;
  }
  return true;
}

// Splits the argument at its first '=', so the value may contain more of them. Returns 0 when the
// call was made, whatever the library answered, and 2 for an unknown name or a generic get_ or
// set_ export that isn't there.
int Run(const std::string& arg) {
  const size_t eq = arg.find('=');
  const std::string name = arg.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
  const long long t0 = NowMs();
  if (name == "ready") {
    auto fn = Bind<INT (*)(DWORD*)>("get_IsMBIMReady");
    // An unlikely start value: if 77 is printed, the library left the output alone. The -77 in the
    // get_ branch does the same.
    DWORD ready = 77;
    const INT rc = fn(&ready);
    std::printf("get_IsMBIMReady rc=%d ready=%u t0=%lld t1=%lld\n", rc, ready, t0, NowMs());
  } else if (name == "hold") {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Global\\TroxMbn{51766A46-2426-441F-8408-074C1A87F53A}MutexLock");
    // The mutex is created unowned or opened if it exists, so ownership comes only from this wait.
    WaitForSingleObject(mutex, INFINITE);
    std::printf("held t=%lld\n", NowMs());
    // A test may be waiting for this line in the output file, so it has to be out before the
    // sleep.
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atol(value.c_str())));
    // Taken before the release, so the printed time is not later than the moment another process
    // gets the mutex.
    const long long released = NowMs();
    ReleaseMutex(mutex);
    std::printf("released t=%lld\n", released);
  } else if (name == "crash") {
    // The fault ends the process without flushing, and results still in the buffer would be lost.
    std::fflush(stdout);
    *reinterpret_cast<volatile int*>(g_faultAddress) = 1;
  } else if (name == "missing") {
    std::printf("missing %s bound=%d\n", value.c_str(), GetProcAddress(g_library, value.c_str()) != nullptr ? 1 : 0);
  } else if (name == "set_BodySarValue") {
    auto fn = Bind<INT (*)(char*)>("set_BodySarValue");
    // The export takes a writable char*, so it gets a copy of its own.
    std::string text = value;
    const INT rc = fn(text.data());
    std::printf("set_BodySarValue rc=%d t0=%lld t1=%lld\n", rc, t0, NowMs());
  } else if (name == "get_BodySarValue") {
    auto fn = Bind<INT (*)(char*)>("get_BodySarValue");
    char buffer[1024 + 64];
    // Everything is filled with the guard character and then the first byte is zeroed, so the text
    // reads as empty if the library writes nothing. The last 64 bytes must still be '#' after the
    // call.
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = '\0';
    const INT rc = fn(buffer);
    std::printf("get_BodySarValue rc=%d text=%s guard=%s\n", rc, Escape(buffer, 1024).c_str(),
                GuardIntact(buffer, 1024, 64) ? "ok" : "broken");
  } else if (name == "imei") {
    auto fn = Bind<INT (*)(char*)>("get_ImeiInfo");
    char buffer[16 + 64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = '\0';
    const INT rc = fn(buffer);
    // An IMEI has 15 digits, so with its NUL it fills the 16 bytes exactly. A terminator further
    // back doesn't count.
    const bool terminated = std::memchr(buffer, '\0', 16) != nullptr;
    std::printf("get_ImeiInfo rc=%d text=%s nul=%d guard=%s\n", rc, Escape(buffer, 16).c_str(), terminated ? 1 : 0,
                GuardIntact(buffer, 16, 64) ? "ok" : "broken");
  } else if (name == "set_BodySarClear") {
    auto fn = Bind<INT (*)()>("set_BodySarClear");
    std::printf("set_BodySarClear rc=%d\n", fn());
  } else if (name.rfind("set_", 0) == 0) {
    // The set_ exports with other signatures must be matched above this branch, or they would be
    // called with a DWORD. A missing value is passed as 0.
    auto fn = Bind<INT (*)(DWORD)>(name.c_str());
    if (fn == nullptr) return 2;
    const INT rc = fn(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    std::printf("%s rc=%d t0=%lld t1=%lld\n", name.c_str(), rc, t0, NowMs());
  } else if (name.rfind("get_", 0) == 0) {
    auto fn = Bind<INT (*)(INT*)>(name.c_str());
    if (fn == nullptr) return 2;
    INT out = -77;
    const INT rc = fn(&out);
    std::printf("%s rc=%d value=%d t0=%lld t1=%lld\n", name.c_str(), rc, out, t0, NowMs());
  } else {
    std::fprintf(stderr, "unknown call %s\n", arg.c_str());
    return 2;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Makes the calls in argument order within one process, so they all meet the same loaded library.
// Exits with 1 when the library can't be loaded and with 2 at the first call Run rejects, skipping
// the rest.
int main(int argc, char** argv) {
  g_library = LoadLibraryA("troxDPRApi.dll");
  if (g_library == nullptr) {
    std::printf("load failed %u\n", GetLastError());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (Run(argv[i]) != 0) return 2;
  }
  return 0;
}
