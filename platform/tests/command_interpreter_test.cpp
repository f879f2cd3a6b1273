// The command interpreter: the forms the programs use (redirection, "&", "&&", "cd /d", dir,
// echo), shell execution of "cmd.exe /C" as a real child that can be waited on and killed by
// name, and shell metacharacters that never run anything.
#include "plat/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/sync.h"
#include "process_fixture.h"
#include "wait.h"

using namespace plat;

namespace {

class InterpreterTest : public ProcessLaptop {
 protected:
  void SetUp() override {
    ProcessLaptop::SetUp();
    Install("plat_echo_args", "Work/EchoArgs.exe");
    Install("plat_exit_code", "Work/ExitCode.exe");
    report_ = root_ / "report.txt";
    setenv("PLAT_TEST_REPORT", report_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : {"PLAT_TEST_REPORT", "PLAT_TEST_SLEEP_MS"}) unsetenv(v);
    ProcessLaptop::TearDown();
  }
  std::string WorkFile(const std::string& name) { return FileBytes(drive_ / "Work" / name); }
  fs::path report_;
};

TEST_F(InterpreterTest, RedirectionReplacesAndAppends) {
  struct Case {
    const char* command;
    const char* file;
    const char* content;
    int code;
  } cases[] = {
      {"echo first> out.txt", "out.txt", "first\r\n", 0},
      {"echo second >out.txt", "out.txt", "second \r\n", 0},  // the blank before ">" is echoed
      {"echo third>> out.txt", "out.txt", "second \r\nthird\r\n", 0},
      {"ExitCode.exe 3 > .\\Sub\\..\\code.log", "code.log", "exit 3\n", 3},
      {"ExitCode.exe 4 >> code.log", "code.log", "exit 3\nexit 4\n", 4},
      {"echo \"quoted > text\" > q.txt", "q.txt", "\"quoted > text\" \r\n", 0},
      {"ExitCode.exe 5 2> err.txt > out2.txt", "out2.txt", "exit 5\n", 5},
  };
  fs::create_directories(drive_ / "Work" / "Sub");
  for (const Case& c : cases) {
    EXPECT_EQ(plat::system(c.command), c.code) << c.command;
    EXPECT_EQ(WorkFile(c.file), c.content) << c.command;
  }
  EXPECT_EQ(WorkFile("err.txt"), "");
}

TEST_F(InterpreterTest, SequencesRunInOrderAndStopAfterAFailureOnlyForAndAnd) {
  struct Case {
    const char* command;
    const char* log;
    int code;
  } cases[] = {
      {"ExitCode.exe 1 >> s.log & ExitCode.exe 2 >> s.log", "exit 1\nexit 2\n", 2},
      {"ExitCode.exe 1 >> s.log && ExitCode.exe 2 >> s.log", "exit 1\n", 1},
      {"ExitCode.exe 0 >> s.log && ExitCode.exe 2 >> s.log", "exit 0\nexit 2\n", 2},
      {"ExitCode.exe 1 >> s.log && ExitCode.exe 2 >> s.log && ExitCode.exe 3 >> s.log & ExitCode.exe 4 >> s.log",
       "exit 1\nexit 4\n", 4},
      {"echo \"a & b\" >> s.log", "\"a & b\" \r\n", 0},
      {"echo a ^& b>> s.log", "a & b\r\n", 0},
  };
  for (const Case& c : cases) {
    fs::remove(drive_ / "Work" / "s.log");
    EXPECT_EQ(plat::system(c.command), c.code) << c.command;
    EXPECT_EQ(WorkFile("s.log"), c.log) << c.command;
  }
}

TEST_F(InterpreterTest, ChangeFolderListItAndRunTheToolThere) {
  // The firmware tool helper's line: the folder has blanks and parentheses and is not quoted.
  Install("plat_echo_args", "Program Files (x86)/Orvik_QRMD5F6/flashset/cmdFlashLoader.exe");
  fs::remove(report_);
  const std::string line =
      "cd /d C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset&&dir > C:\\Work\\dir.txt&&cmdFlashLoader.exe";
  EXPECT_EQ(plat::system(line.c_str()), 0);
  auto r = Report(report_);
  EXPECT_EQ(r["cwd"], "C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset");
  EXPECT_EQ(r["cmdline"], "cmdFlashLoader.exe");
  const std::string listing = WorkFile("dir.txt");
  EXPECT_NE(listing.find(" Directory of C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset\r\n"), std::string::npos);
  EXPECT_NE(listing.find("cmdFlashLoader.exe\r\n"), std::string::npos);
  // The interpreter's folder change stays in the interpreter.
  EXPECT_EQ(fs::current_path(), drive_ / "Work");
  // A missing folder stops the "&&" chain.
  fs::remove(report_);
  EXPECT_EQ(plat::system("cd /d C:\\No\\Such&&EchoArgs.exe"), 1);
  EXPECT_FALSE(fs::exists(report_));
}

TEST_F(InterpreterTest, ShellMetacharactersNeverRunAnything) {
  const std::string marker = (root_ / "marker").string();
  struct Case {
    std::string command;
    bool programRuns;  // false: the line is refused as a whole
    std::string lastArgument;
  } cases[] = {
      {"EchoArgs.exe $(touch " + marker + ")", true, marker + ")"},
      {"EchoArgs.exe `touch " + marker + "`", true, marker + "`"},
      {"EchoArgs.exe x; touch " + marker, true, marker},
      {"EchoArgs.exe \"x | touch " + marker + "\"", true, "x | touch " + marker},
      {"EchoArgs.exe x | touch " + marker, false, ""},
      {"EchoArgs.exe x || touch " + marker, false, ""},
      {"EchoArgs.exe < " + marker, false, ""},
      {"EchoArgs.exe x >& " + marker, false, ""},
      {"/usr/bin/touch " + marker, false, ""},  // a host path is a path on the laptop's drive here
  };
  for (const Case& c : cases) {
    fs::remove(report_);
    const int code = plat::system(c.command.c_str());
    EXPECT_FALSE(fs::exists(marker)) << c.command;
    if (c.programRuns) {
      EXPECT_EQ(code, 0) << c.command;
      auto r = Report(report_);
      const int argc = std::stoi(r["argc"]);
      EXPECT_EQ(r["argv" + std::to_string(argc - 1)], c.lastArgument) << c.command;
    } else {
      EXPECT_NE(code, 0) << c.command;
      EXPECT_FALSE(fs::exists(report_)) << c.command;
    }
  }
}

// "%NAME%" is replaced before quotes and operators are read, inside quotes too: a value's own
// quotes and "&" then split the line.
TEST_F(InterpreterTest, VariablesAreExpandedFirstEvenInsideQuotes) {
  setenv("PLAT_TEST_WORD", "word", 1);
  setenv("PLAT_TEST_ID", "x\" & echo injected> inj.txt & \"y", 1);
  const struct {
    const char* command;
    const char* echoed;
  } cases[] = {
      {"echo %PLAT_TEST_WORD%> e.txt", "word\r\n"},
      {"echo \"%plat_test_word%\"> e.txt", "\"word\"\r\n"},  // names without regard to case
      {"echo %PLAT_TEST_UNSET%> e.txt", "%PLAT_TEST_UNSET%\r\n"},
      {"echo 100%% %PLAT_TEST_WORD%> e.txt", "100%% word\r\n"},
      {"echo %PLAT_TEST_UNSET%PLAT_TEST_WORD%> e.txt", "%PLAT_TEST_UNSETword\r\n"},
      {"echo 50%> e.txt", "50%\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::system(c.command), 0) << c.command;
    EXPECT_EQ(WorkFile("e.txt"), c.echoed) << c.command;
  }
  // echo "x" & echo injected> inj.txt & "y"> id.txt
  EXPECT_NE(plat::system("echo \"%PLAT_TEST_ID%\"> id.txt"), 0);
  EXPECT_EQ(WorkFile("inj.txt"), "injected \r\n") << "the value's \"&\" joined a command of its own";
  EXPECT_EQ(WorkFile("id.txt"), "") << "the redirection went to the value's last command";
  unsetenv("PLAT_TEST_WORD");
  unsetenv("PLAT_TEST_ID");
}

TEST_F(InterpreterTest, UnknownProgramsAndLinesWithoutACommand) {
  EXPECT_EQ(plat::system("NoSuchTool.exe arg > out.txt"), 9009);
  EXPECT_EQ(WorkFile("out.txt"), "");
  EXPECT_NE(plat::system(nullptr), 0);
  EXPECT_EQ(plat::system(""), 0);
  EXPECT_EQ(plat::system("> created.txt"), 0);
  EXPECT_TRUE(fs::exists(drive_ / "Work" / "created.txt"));
  EXPECT_NE(plat::system("echo x >"), 0);
  EXPECT_NE(plat::system("& echo x"), 0);
}

TEST_F(InterpreterTest, ShellExecuteOfTheInterpreterIsAChildToWaitOn) {
  // The telephony tool's form: hidden, the current folder, output redirected into the tool folder.
  Install("plat_echo_args", "Work/KestrelBin/KestrelCMD.exe");
  unsetenv("PLAT_TEST_REPORT");  // the helper reports on its standard output
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = "cmd.exe";
  info.lpParameters = "/C .\\KestrelBin\\KestrelCMD.exe debug on > .\\KestrelBin\\tmp.log";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExA(&info)) << GetLastError();
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);
  const std::string log = WorkFile("KestrelBin/tmp.log");
  EXPECT_NE(log.find("cmdline=.\\KestrelBin\\KestrelCMD.exe debug on \n"), std::string::npos) << log;

  // Failures come back as the shell's small error values.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "Missing.exe", nullptr, nullptr, SW_HIDE)),
            SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "print", "cmd.exe", "/C echo", nullptr, SW_HIDE)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "cmd.exe", "/C echo", "C:\\No\\Folder", SW_HIDE)),
            SE_ERR_PNF);
}

// The test tool's kill by name: the first snapshot entry with that name, opened and terminated
// (the tool uses exit code 0).
int KillProcessByName(const std::string& name, UINT exitCode = 0) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int killed = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && !killed; more = Process32Next(snapshot, &entry)) {
    if (name == entry.szExeFile) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
      if (process != nullptr && TerminateProcess(process, exitCode)) killed = 1;
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  return killed;
}

// Whether a thread of the process sleeps waiting for a child to end: the interpreter waiting for
// its tool, which it does only once the tool's start has returned to it.
bool WaitsForAChild(DWORD pid) {
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (testsupport::ReadFile(it->path() / "wchan").find("do_wait") != std::string::npos) return true;
  }
  return false;
}

TEST_F(InterpreterTest, InterpreterAndItsToolCanBeKilledByName) {
  const auto WaitForReport = [&] {
    return testsupport::WaitUntil([&] { return Report(drive_ / "Work" / "tmp.log")["done"] == "1"; },
                                  std::chrono::seconds(20));
  };
  Install("plat_echo_args", "Work/OrvikGNSS/OrvikGNSS.exe");
  unsetenv("PLAT_TEST_REPORT");  // the tool reports on its standard output, into tmp.log
  setenv("PLAT_TEST_SLEEP_MS", "6000000", 1);  // an hour on the scaled clock: never waited out
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = "cmd.exe";
  info.lpParameters = "/C .\\OrvikGNSS\\OrvikGNSS.exe periodic > .\\tmp.log";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExA(&info));
  // The tool reports as soon as it runs; then both are in the snapshot. The kill waits until the
  // interpreter, done with the tool's start, waits for it.
  ASSERT_TRUE(WaitForReport());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return WaitsForAChild(GetProcessId(info.hProcess)); }));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), WAIT_TIMEOUT);
  EXPECT_EQ(KillProcessByName("OrvikGNSS.exe", 0x11), 1);
  // With its tool gone the interpreter ends by itself, with the code the tool was given (which
  // went from this process to the interpreter through the laptop's process list).
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0x11u);
  EXPECT_EQ(KillProcessByName("OrvikGNSS.exe"), 0);
  CloseHandle(info.hProcess);

  // Killing the interpreter itself signals its handle with the code the killer gave; its tool
  // runs on, as on Windows, until it is killed too.
  fs::remove(drive_ / "Work" / "tmp.log");
  ASSERT_TRUE(ShellExecuteExA(&info));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(KillProcessByName("cmd.exe"), 1);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);
  EXPECT_EQ(KillProcessByName("OrvikGNSS.exe"), 1);
}

}  // namespace
