// Processes: the raw command line, process creation, exit codes, termination, and the process
// snapshot (tool help) calls.
//
// Windows hands a program one command-line string. GetCommandLineA returns exactly the string the
// parent passed to CreateProcessA; main(argc, argv) receives the arguments the Windows C runtime
// parses from it. A program started by hand from a Unix shell gets a line rebuilt from its argv
// with Windows quoting.
//
// Program and folder names are Windows paths on the testbed laptop. Every process started here is
// recorded in the laptop folder (procs/), so that the snapshot lists, and OpenProcess and
// TerminateProcess reach, only processes started inside the laptop, never another process of the
// machine. The list is the folder <TESTBED_ROOT>/procs: one file per process, named by its pid,
// with the lines "name=<Windows file name>", "parent=<pid>" and "start=<the kernel's start time>";
// a file counts only while a process with that pid and start time runs.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/threads.h"  // STILL_ACTIVE, CREATE_SUSPENDED
#include "plat/types.h"

namespace plat {

// Process creation flags (accepted; priorities and consoles have no effect here).
inline constexpr DWORD DEBUG_PROCESS = 0x00000001;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// Process access rights.
inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

// STARTUPINFOA flags and show states.
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWDEFAULT = 10;

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;  // not used: a child always inherits this process's standard streams (use
  HANDLE hStdOutput;  // the command interpreter's redirection to send its output to a file)
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The whole command line of this process, as its parent passed it. The pointer stays valid for
// the life of the process.
PLAT_API LPSTR GetCommandLineA();
PLAT_API LPWSTR GetCommandLineW();

// Starts a program. `lpApplicationName` (a Windows path, may be null) names the program; when it
// is null the first token of `lpCommandLine` does, searched in the host executable's folder, the
// current folder, C:\Windows\System32 and, for a bare name only, the host PATH (".exe" is added
// to a name without extension; a host file without the ".exe" suffix also answers). The child
// receives `lpCommandLine` unchanged as its command line (`lpApplicationName` when it is null).
// `lpCurrentDirectory` is a Windows path (null: this process's folder). The child inherits
// TESTBED_ROOT and TESTBED_TIME_SCALE. "cmd.exe" is this layer's own command interpreter.
// Failure: FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (bad folder),
// ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT or, for a command line of
// more than 32766 characters, ERROR_FILENAME_EXCED_RANGE.
// Both handles of PROCESS_INFORMATION are waitable and signalled when the child ends; close them
// with CloseHandle.
PLAT_API BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                             LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                             LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                             LPPROCESS_INFORMATION lpProcessInformation);

// STILL_ACTIVE while the process runs; afterwards its exit code. A process ended by a fatal
// signal reports the Windows exception code (0xC0000005 access violation, 0xC000001D illegal
// instruction, 0xC0000094 division by zero, 0xC0000409 abort, 1 for other signals).
PLAT_API BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Ends the process with `uExitCode` (its parent sees that code). Only processes started inside
// the laptop can be reached. The pseudo handle of the current process ends this process.
PLAT_API BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

// Opens a running process of the laptop by id; ERROR_INVALID_PARAMETER for an id that is no live
// process started inside the laptop.
PLAT_API HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);

PLAT_API DWORD GetProcessId(HANDLE hProcess);

// Ends this process with the given exit code (the low 8 bits reach a Unix parent).
[[noreturn]] PLAT_API void ExitProcess(UINT uExitCode);

// The process snapshot.
inline constexpr DWORD TH32CS_SNAPHEAPLIST = 0x00000001;
inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
inline constexpr DWORD TH32CS_SNAPTHREAD = 0x00000004;
inline constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;

struct PROCESSENTRY32 {
  DWORD dwSize;  // set to sizeof(PROCESSENTRY32) before Process32First
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];  // the program's Windows file name, e.g. "OrvikGNSS.exe"
};
using LPPROCESSENTRY32 = PROCESSENTRY32*;
using PROCESSENTRY32A = PROCESSENTRY32;

// Takes a snapshot of the live processes started inside the laptop (TH32CS_SNAPPROCESS; other
// kinds give an empty list). Without a laptop it lists the live processes this process started.
PLAT_API HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// FALSE with ERROR_NO_MORE_FILES at the end, ERROR_BAD_LENGTH for a wrong dwSize.
PLAT_API BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
PLAT_API BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);

}  // namespace plat
