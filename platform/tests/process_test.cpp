// Processes: the raw command line a child receives, its folder and exit code, waits on process
// handles, termination, and the snapshot that only ever sees the laptop's own processes.
#include "plat/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ostream>
#include <chrono>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/sync.h"
#include "process_fixture.h"

using namespace plat;

namespace {

// Outcome of one start attempt. The handles in pi are meaningful only when ok is true, and whoever
// holds them must close them, which WaitExit does.
struct Started {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION pi{};
};

// Copies the line into a writable, NUL-terminated buffer, because CreateProcessA takes a non-const
// pointer and may write to it. An empty line becomes a null pointer, so an app of null with a line
// of "" asks for a start with neither a program nor a command line.
Started Start(const char* app, const std::string& line, const char* dir = nullptr) {
  Started s;
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  s.ok = CreateProcessA(app, line.empty() ? nullptr : buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, dir, &si, &s.pi);
  // Read straight after the call, since a later system call could overwrite the last error.
  s.error = s.ok ? 0 : GetLastError();
  return s;
}

// Waits for the end, reads the exit code and closes both handles, so call it once per started
// process. Afterwards only the plain numbers in pi, such as dwProcessId, may still be used. The
// checks are EXPECT rather than ASSERT because ASSERT needs a void function and would return
// before the handles are closed.
DWORD WaitExit(const PROCESS_INFORMATION& pi) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// Takes a new snapshot on each call, so the answer reflects the moment of asking. The name must
// match in exact case, and a pid of 0 accepts any process of that name.
bool Listed(const std::string& name, DWORD pid = 0) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  // The size has to be set before Process32First, which refuses a record that is too small.
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (name == entry.szExeFile && (pid == 0 || entry.th32ProcessID == pid)) found = true;
  }
  CloseHandle(snapshot);
  return found;
}

class ProcessTest : public ProcessLaptop {
 protected:
  // The same helper is installed in three places: Tools for starts by full path, Work for searches
  // in the current folder, and a path with blanks for the quoting cases.
  void SetUp() override {
    ProcessLaptop::SetUp();
    Install("plat_echo_args", "Tools/EchoArgs.exe");
    Install("plat_echo_args", "Work/EchoArgs.exe");
    Install("plat_echo_args", "Program Files (x86)/Vendor Tool/Echo Args.exe");
    report_ = root_ / "report.txt";
    // Set in the test's own environment, which a child inherits when it is started without an
    // environment block.
    setenv("PLAT_TEST_REPORT", report_.c_str(), 1);
  }
  void TearDown() override {
    // These variables belong to the test process and would outlive the test: a leftover exit code
    // or sleep time would change how the helper behaves in the next one.
    for (const char* v : {"PLAT_TEST_REPORT", "PLAT_TEST_EXIT", "PLAT_TEST_SLEEP_MS"}) unsetenv(v);
    ProcessLaptop::TearDown();
  }
  fs::path report_;
};

// One command line and the arguments the child should split it into. A null app means the program
// is found from the first token of line. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct LineCase {
  const char* name;
  const char* app;
  const char* line;
  std::vector<std::string> argv;
};

// Found by GoogleTest through the type's namespace, so a failure shows the case's name instead of
// the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class RawLineTest : public ProcessTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RawLineTest, ChildSeesTheExactLineAndTheRuntimeArguments) {
  const LineCase& c = GetParam();
  Started s = Start(c.app, c.line);
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(WaitExit(s.pi), 0u);
  auto r = Report(report_);
  // Checked before the other keys: a missing report gives an empty map, and operator[] would then
  // turn every lookup into an empty string with a misleading failure.
  ASSERT_EQ(r["done"], "1");
  EXPECT_EQ(r["cmdline"], c.line);
  // Must hold before the loop, which only looks at the expected arguments and would not notice
  // extra ones.
  ASSERT_EQ(r["argc"], std::to_string(c.argv.size()));
  for (size_t i = 0; i < c.argv.size(); ++i) EXPECT_EQ(r["argv" + std::to_string(i)], c.argv[i]) << i;
  EXPECT_EQ(r["leak"], "no");
  EXPECT_EQ(r["root"], root_.string());
  EXPECT_EQ(r["scale"], "0.01");
}

// The quoting rows follow the C runtime's rules. Three backslashes before a quote give one
// backslash and a literal quote, while two before a quote give one backslash and let the quote
// close the argument; backslashes elsewhere stay as they are. Inside quotes a doubled quote is one
// literal quote, so the three quotes after hi are a literal one and the closing one. An empty pair
// of quotes still counts as an argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, RawLineTest,
    ::testing::Values(
        // The service passes the option alone, with the program named separately.
        LineCase{"OptionOnly", "C:\\Tools\\EchoArgs.exe", "-at:[at+bodysaren=1#ok#5000]",
                 {"-at:[at+bodysaren=1#ok#5000]"}},
        LineCase{"SearchedByFirstToken", nullptr, "EchoArgs.exe -f:BODYSAR", {"EchoArgs.exe", "-f:BODYSAR"}},
        LineCase{"QuotedProgramWithBlanks", nullptr,
                 "\"C:\\Program Files (x86)\\Vendor Tool\\Echo Args.exe\" one \"two three\"",
                 {"C:\\Program Files (x86)\\Vendor Tool\\Echo Args.exe", "one", "two three"}},
        LineCase{"BackslashesBeforeQuotes", "C:\\Tools\\EchoArgs.exe", "x a\\\\\\\"b \"c\\\\\" d\\e",
                 {"x", "a\\\"b", "c\\", "d\\e"}},
        LineCase{"DoubledQuoteInsideQuotes", "C:\\Tools\\EchoArgs.exe", "x \"say \"\"hi\"\"\" tail",
                 {"x", "say \"hi\"", "tail"}},
        LineCase{"ShellTextStaysText", "C:\\Tools\\EchoArgs.exe", "x $(touch /tmp/never) `id` a;b |c",
                 {"x", "$(touch", "/tmp/never)", "`id`", "a;b", "|c"}},
        LineCase{"BlanksAndTabsCollapse", "C:\\Tools\\EchoArgs.exe", "x  \t a   \"\" b  ", {"x", "a", "", "b"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, WorkingFolderAndExitCodes) {
  // The spelling created here is the one the child must report, even when the caller passes
  // forward slashes and other letter case, as the second row does.
  fs::create_directories(drive_ / "Windows/SysWOW64/DPR/tessari");
  struct Case {
    const char* dir;
    const char* exitCode;
    const char* expectedCwd;
  } cases[] = {
      {"C:\\Windows\\SysWOW64\\DPR\\tessari", "0", "C:\\Windows\\SysWOW64\\DPR\\tessari"},
      {"c:/windows/syswow64/dpr/TESSARI", "255", "C:\\Windows\\SysWOW64\\DPR\\tessari"},
      {nullptr, "7", "C:\\Work"},
  };
  for (const Case& c : cases) {
    // Without this, a child that wrote nothing would pass on the report of the previous round.
    fs::remove(report_);
    // Must come before the start, as the child gets its copy of the environment then. The value
    // 255 is the largest exit status that fits the eight bits a POSIX wait status carries.
    setenv("PLAT_TEST_EXIT", c.exitCode, 1);
    Started s = Start("C:\\Tools\\EchoArgs.exe", "-f:BODYSAR", c.dir);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(WaitExit(s.pi), static_cast<DWORD>(std::stoi(c.exitCode)));
    EXPECT_EQ(Report(report_)["cwd"], c.expectedCwd) << (c.dir ? c.dir : "(null)");
  }
}

TEST_F(ProcessTest, WithoutACommandLineTheProgramNameIsTheLine) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA("C:\\Program Files (x86)\\Vendor Tool\\Echo Args.exe", nullptr, nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitExit(pi), 0u);
  auto r = Report(report_);
  EXPECT_EQ(r["cmdline"], "C:\\Program Files (x86)\\Vendor Tool\\Echo Args.exe");
  // The five pieces are C:\Program, Files, (x86)\Vendor, Tool\Echo and Args.exe.
  EXPECT_EQ(r["argc"], "5");  // unquoted, the blanks split it
}

TEST_F(ProcessTest, StartFailuresReportTheWindowsError) {
  Put("Tools/readme.txt", "not a program");
  // 2 + 32765 = 32767 characters, and the closing NUL makes 32768, one more than the 32767 that
  // CreateProcess allows with the NUL included.
  const std::string tooLong = "x " + std::string(32765, 'a');
  struct Case {
    const char* app;
    const char* line;
    const char* dir;
    DWORD error;
  } cases[] = {
      {"C:\\Tools\\EchoArgs.exe", tooLong.c_str(), nullptr, ERROR_FILENAME_EXCED_RANGE},
      {"C:\\Tools\\Missing.exe", "x", nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "Missing.exe x", nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\Tools\\readme.txt", "x", nullptr, ERROR_BAD_EXE_FORMAT},
      {"C:\\Tools\\EchoArgs.exe", "x", "C:\\No\\Such\\Folder", ERROR_DIRECTORY},
      {nullptr, "", nullptr, ERROR_INVALID_PARAMETER},
      {"D:\\Tools\\EchoArgs.exe", "x", nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    Started s = Start(c.app, c.line, c.dir);
    EXPECT_FALSE(s.ok) << (c.app ? c.app : c.line);
    EXPECT_EQ(s.error, c.error) << (c.app ? c.app : c.line);
    // Reached only if a start unexpectedly succeeds; it keeps the child and its handles from
    // outliving the round.
    if (s.ok) WaitExit(s.pi);
  }
  // The helper writes this file when it runs, so its absence shows that none of the refused starts
  // got as far as running it.
  EXPECT_FALSE(fs::exists(report_));
}

TEST_F(ProcessTest, BareNameSearchOrderAndExtension) {
  // The same name in the current folder and in System32: the current folder wins; ".exe" is
  // added to a name without extension.
  Install("plat_exit_code", "Windows/System32/Probe.exe");
  // Different helpers stand behind the one name, so the exit code tells which was found: 0 from
  // the echo helper, as PLAT_TEST_EXIT is not set, or the 7 given as argument.
  Install("plat_echo_args", "Work/Probe.exe");
  Started s = Start(nullptr, "Probe 7");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(WaitExit(s.pi), 0u);  // the echo helper ran, not the exit-code one
  // With this link gone the search has to go on to System32, this time with the extension given
  // and in other letter case.
  fs::remove(drive_ / "Work/Probe.exe");
  s = Start(nullptr, "probe.EXE 7");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(WaitExit(s.pi), 7u);
}

TEST_F(ProcessTest, WaitRunsOnTheScaledClockAndHandlesSignalAtExit) {
  setenv("PLAT_TEST_SLEEP_MS", "60000", 1);  // 0.6 s at scale 0.01
  Started s = Start("C:\\Tools\\EchoArgs.exe", "sleeper");
  ASSERT_TRUE(s.ok) << s.error;
  DWORD code = 0;
  // Asking for the code of a running process succeeds and gives STILL_ACTIVE, so the call's
  // success alone does not mean that the process has ended.
  ASSERT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, 2000), WAIT_TIMEOUT);  // 20 ms real
  // Half of what the wait takes unscaled: room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  HANDLE both[] = {s.pi.hProcess, s.pi.hThread};
  // With TRUE the wait returns only once both the process and its thread handle are signaled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  // An ended process stays signaled, so the second wait inside WaitExit returns at once.
  EXPECT_EQ(WaitExit(s.pi), 0u);
}

TEST_F(ProcessTest, TerminateGivesTheRequestedCodeAndLeavesTheSnapshot) {
  Install("plat_echo_args", "OrvikGNSS/OrvikGNSS.exe");
  // 6000000 ms at scale 0.01 is 60 s real, far longer than the test needs, so the exit code can
  // only come from the termination.
  setenv("PLAT_TEST_SLEEP_MS", "6000000", 1);
  Started s = Start("C:\\OrvikGNSS\\OrvikGNSS.exe", "OrvikGNSS.exe startmode=cold");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_TRUE(Listed("OrvikGNSS.exe", s.pi.dwProcessId));
  // Opened by id, as a kill by name does.
  HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, s.pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(TerminateProcess(opened, 0x2A));
  // Closing this handle leaves the one in pi valid, and the exit code is read through that one.
  CloseHandle(opened);
  // Waiting comes before the checks below, because termination is complete only once the process
  // handle is signaled.
  EXPECT_EQ(WaitExit(s.pi), 0x2Au);
  EXPECT_FALSE(Listed("OrvikGNSS.exe", s.pi.dwProcessId));
  // An ended process cannot be opened or terminated any more.
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, s.pi.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTest, ProcessesOutsideTheLaptopAreNeverReached) {
  // A process of this machine that the laptop did not start: this test itself, its parent, and a
  // program started directly on the host.
  pid_t host = 0;
  char sleepArg[] = "sleep";
  char secondsArg[] = "30";
  char* argv[] = {sleepArg, secondsArg, nullptr};
  // An ASSERT, because the pid is used for kill below, and a pid of 0 there would signal the
  // test's own process group.
  ASSERT_EQ(posix_spawnp(&host, "sleep", nullptr, nullptr, argv, environ), 0);
  for (pid_t pid : {getpid(), getppid(), host}) {
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)), nullptr) << pid;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    EXPECT_NE(entry.th32ProcessID, static_cast<DWORD>(host));
    EXPECT_NE(entry.th32ProcessID, static_cast<DWORD>(getpid()));
  }
  CloseHandle(snapshot);
  // A forged record naming a host process with another start time counts for nothing.
  fs::create_directories(root_ / "procs");
  std::ofstream(root_ / "procs" / std::to_string(host)) << "name=sleep.exe\nparent=1\nstart=1\n";
  // A file name that is not a plain number must be passed over without upsetting the snapshot.
  std::ofstream(root_ / "procs" / "12x") << "garbage";
  EXPECT_FALSE(Listed("sleep.exe"));
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(host)), nullptr);
  kill(host, SIGKILL);
  // Collects the killed child, which would otherwise stay in the process table as a zombie until
  // the test program ends.
  waitpid(host, nullptr, 0);
}

TEST_F(ProcessTest, SnapshotCallsCheckTheirArguments) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  // Smaller than the record, so the call must refuse before it fills anything in.
  entry.dwSize = 8;
  EXPECT_FALSE(Process32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  entry.dwSize = sizeof entry;
  // The same snapshot is used again with a proper size: the error is now about the empty list, no
  // longer about the record.
  EXPECT_FALSE(Process32First(snapshot, &entry));  // nothing started yet
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(Process32Next(reinterpret_cast<HANDLE>(0x12340), &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(snapshot);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x12340), &code));
  EXPECT_FALSE(TerminateProcess(nullptr, 1));
}

TEST_F(ProcessTest, ProgramStartedByHandGetsALineRebuiltFromItsArguments) {
  // Started directly on the host: no raw line from a parent, and a stale carrier variable that
  // does not match the arguments is ignored and not passed on.
  const std::string helper = (BinDir() / "plat_echo_args").string();
  std::vector<std::string> args = {helper, "a b", "c\"d", "e\\", ""};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so args must not change or go away before the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testsupport::ChildEnvironment environment;
  environment.Set("PLAT_RAW_COMMAND_LINE=forged line");
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environment.Get()), 0);
  int status = 0;
  // The report is complete only after the child has ended.
  waitpid(pid, &status, 0);
  auto r = Report(report_);
  EXPECT_EQ(r["cmdline"], helper + " \"a b\" \"c\\\"d\" e\\ \"\"");
  EXPECT_EQ(r["leak"], "no");
}

TEST_F(ProcessTest, OwnEnvironmentBlockKeepsTheLaptopVariables) {
  // The block replaces the environment, but the child stays on this laptop and its clock.
  const fs::path other = root_ / "other-report.txt";
  std::string block = "PLAT_TEST_EXIT=9";
  // Appended as single characters, since a NUL inside a literal would end the appended text. The
  // block is a row of NUL-terminated entries closed by one more NUL.
  block += '\0';
  block += "PLAT_TEST_REPORT=" + other.string();
  block += '\0';
  block += '\0';
  // Contradicts the block on purpose: exit code 9 rather than 1, and a report at the other path,
  // show that the child used the block.
  setenv("PLAT_TEST_EXIT", "1", 1);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char line[] = "EchoArgs.exe";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, block.data(), nullptr, &si, &pi));
  EXPECT_EQ(WaitExit(pi), 9u);
  EXPECT_FALSE(fs::exists(report_));
  auto r = Report(other);
  // The block names neither value, so both must have been added by the start itself.
  EXPECT_EQ(r["root"], root_.string());
  EXPECT_EQ(r["scale"], "0.01");
}

}  // namespace
