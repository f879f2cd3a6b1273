// The unhandled-exception filter and the dump: a crashing child calls its filter once, the dump
// is written once and left alone by later crashes, and the process ends as a crashed one.
#include "plat/crashdump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/files.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "process_fixture.h"

using namespace plat;

namespace {

// Puts the value together lowest byte first, so the bytes 05 00 00 C0 read with width 4 give
// 0xC0000005. Bytes past the end of the string count as zero, so a dump cut short gives a wrong
// number rather than an out-of-range access. The width must not exceed 8, the size of the result.
std::uint64_t Read(const std::string& bytes, size_t at, size_t width) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Offsets of the dump's fixed part.
constexpr size_t kPid = 8, kCode = 28, kParamCount = 44, kParams = 48, kRegisters = 168;

// Each test starts the child through Crash() and then judges it by what it left behind: its exit
// code, the filter's log and the dump file.
class CrashDumpTest : public ProcessLaptop {
 protected:
  void SetUp() override {
    ProcessLaptop::SetUp();
    Install("plat_crash_child", "Windows/System32/CrashChild.exe");
    fs::create_directories(drive_ / "Windows/Minidump");
    calls_ = root_ / "calls.log";
    // Under the sanitizers the child's own fatal signals must reach this layer's filter.
    if (const char* old = getenv("ASAN_OPTIONS")) savedAsan_ = old;
    // The fixture's settings come after the inherited ones because the sanitizer lets a later
    // setting override an earlier one. They go into this process's environment, which the child
    // inherits; the running test has already read its own options.
    const std::string asan = (savedAsan_.empty() ? "" : savedAsan_ + ":") +
                             "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:"
                             "allow_user_segv_handler=1:detect_leaks=0";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
  }
  void TearDown() override {
    if (savedAsan_.empty()) {
      unsetenv("ASAN_OPTIONS");
    } else {
      setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
    }
    ProcessLaptop::TearDown();
  }

  // Runs the child in `mode`; returns its exit code and pid.
  std::pair<DWORD, DWORD> Crash(const std::string& mode) {
    // CreateProcessA takes a writable command line, so this string cannot be const. With no
    // application name given, the program is the line's first word.
    std::string line = "CrashChild.exe " + mode + " C:\\Windows\\Minidump\\troxDPRApi.dump " + calls_.string();
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // The wait must come first: the exit code of a child still running would be STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {code, pi.dwProcessId};
  }
  std::string Dump() { return FileBytes(drive_ / "Windows/Minidump/troxDPRApi.dump"); }
  // The filter logs one line per call, so the number of newlines is the number of calls.
  size_t Calls() {
    const std::string text = FileBytes(calls_);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path calls_;
  std::string savedAsan_;
};

TEST_F(CrashDumpTest, FaultCallsTheFilterOnceAndTheDumpIsWrittenOnce) {
  auto [code, pid] = Crash("segv");
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(Calls(), 1u);
  EXPECT_EQ(FileBytes(calls_), "code=0xC0000005\n");
  const std::string dump = Dump();
  // Stops the test here if the dump is too short; below 8 bytes, the offset of the end mark
  // further down would wrap around.
  ASSERT_GT(dump.size(), kRegisters + 4);
  EXPECT_EQ(dump.substr(0, 8), "PLATDMP1");
  EXPECT_EQ(Read(dump, kPid, 4), pid);
  EXPECT_EQ(Read(dump, kCode, 4), EXCEPTION_ACCESS_VIOLATION);
  // An access violation carries two parameters, the kind of access and the address, each stored in
  // 8 bytes.
  EXPECT_EQ(Read(dump, kParamCount, 4), 2u);
  EXPECT_EQ(Read(dump, kParams, 8), 1u);       // a write
  EXPECT_EQ(Read(dump, kParams + 8, 8), 16u);  // at address 16
  EXPECT_GT(Read(dump, kRegisters, 4), 0u);    // the failing thread's registers
  EXPECT_EQ(dump.substr(dump.size() - 8), "PLATEND1");

  // The next crash finds the file: the filter leaves it alone and the process still ends crashed.
  auto [again, pid2] = Crash("abort");
  EXPECT_EQ(again, STATUS_STACK_BUFFER_OVERRUN);
  // The log is not cleared between the two crashes, so the count includes the first one.
  EXPECT_EQ(Calls(), 2u);
  EXPECT_EQ(Dump(), dump);
}

TEST_F(CrashDumpTest, EachFatalSignalReachesTheFilter) {
  struct Case {
    const char* mode;
    DWORD exitCode;
    // The whole log text is compared, so a second filter call would fail the case by its extra
    // line.
    const char* call;
    size_t calls;
    bool dump;
  } cases[] = {
      {"abort", STATUS_STACK_BUFFER_OVERRUN, "code=0xC0000409\n", 1, true},
      {"ill", EXCEPTION_ILLEGAL_INSTRUCTION, "code=0xC000001D\n", 1, true},
      {"filter-crash", EXCEPTION_ACCESS_VIOLATION, "code=0xC0000005\n", 1, false},  // no second call
      {"no-filter", EXCEPTION_ACCESS_VIOLATION, "", 0, false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Both files go before each run, since a dump left by the case before would stop the filter
    // from writing and would look like this case's own.
    fs::remove(calls_, ec);
    fs::remove(drive_ / "Windows/Minidump/troxDPRApi.dump", ec);
    auto [code, pid] = Crash(c.mode);
    EXPECT_EQ(code, c.exitCode) << c.mode;
    EXPECT_EQ(FileBytes(calls_), c.call) << c.mode;
    EXPECT_EQ(fs::exists(drive_ / "Windows/Minidump/troxDPRApi.dump"), c.dump) << c.mode;
  }
}

TEST_F(CrashDumpTest, WriterChecksItsArgumentsAndWritesWithoutAnException) {
  HANDLE file = CreateFileA("C:\\plain.dump", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The file handle is good here, so only the foreign process id can cause the refusal.
  EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file, MiniDumpNormal, nullptr,
                                 nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), reinterpret_cast<HANDLE>(0x77770),
                                 MiniDumpNormal, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Exception pointers that this layer did not make: the record is taken, the context is not read.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
  record.NumberParameters = 1000;  // more than a record holds
  char notAContext[8] = {};
  EXCEPTION_POINTERS pointers{&record, reinterpret_cast<PCONTEXT>(notAContext)};
  MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), &pointers, FALSE};
  ASSERT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr,
                                nullptr));
  CloseHandle(file);
  const std::string dump = FileBytes(drive_ / "plain.dump");
  EXPECT_EQ(dump.substr(0, 8), "PLATDMP1");
  EXPECT_EQ(Read(dump, kCode, 4), EXCEPTION_INT_DIVIDE_BY_ZERO);
  // The count is cut from 1000 to the 15 that fit: 15 parameters of 8 bytes fill offsets 48 to
  // 168, where the register part starts.
  EXPECT_EQ(Read(dump, kParamCount, 4), EXCEPTION_MAXIMUM_PARAMETERS);
  EXPECT_EQ(Read(dump, kRegisters, 4), 0u);
  const size_t mapsLength = Read(dump, kRegisters + 4, 4);
  EXPECT_GT(mapsLength, 0u);
  // With no registers, the two 4-byte lengths are followed by the maps text and the 8-byte end
  // mark: 1000 bytes of maps would make 168 + 8 + 1000 + 8 = 1184. The exact size also shows that
  // the refused call on this handle wrote nothing.
  EXPECT_EQ(dump.size(), kRegisters + 8 + mapsLength + 8);
  EXPECT_EQ(dump.substr(dump.size() - 8), "PLATEND1");
}

}  // namespace
