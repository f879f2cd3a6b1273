// The command interpreter: the C runtime's command call and shell execution of programs.
//
// "cmd.exe" is this layer's own interpreter, run as a child process of its own (named "cmd.exe"
// in the process snapshot, waitable, killable). No text of a command line ever reaches a Unix
// shell. It understands the forms the programs use:
//   PROGRAM ARGS            the program found in the current folder, C:\Windows\System32 or (a bare
//                           name) the host PATH, given the raw argument text; "/x" is "\x" on
//                           the laptop's drive, never a host path
//   PROGRAM ARGS > FILE     standard output to FILE (replaced); ">>" appends; "2>" for errors
//   A & B                   A, then B
//   A && B                  A, then B only when A ended with 0
//   cd [/d] DIR, dir, echo  built-in commands ("cd /d C:\Program Files (x86)\X" needs no quotes)
// Quotes protect "&", ">" and blanks; "^" outside quotes takes the next character literally.
// First of all, as cmd.exe does, every "%NAME%" of a variable of the environment (its name
// without regard to case) is replaced by its value, inside quotes too, so a value's own quotes,
// "&" or ">" then count; an unknown name stays as written.
// Pipes ("|", "||") and input redirection ("<") are not supported: such a line runs nothing and
// ends with exit code 1 and a message on standard error. Other characters ("$(...)", "`", ";")
// are plain text handed to the program.
#pragma once

#include "plat/compiler.h"
#include "plat/process.h"
#include "plat/types.h"

namespace plat {

// The C runtime's command call: runs "cmd.exe /c <command>" and waits for it. Returns the
// interpreter's exit code (that of the last command run), or -1 when the interpreter could not be
// started. A null command asks whether an interpreter is available: non-zero.
PLAT_API int system(const char* command);

// ShellExecuteExA masks.
inline constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
inline constexpr ULONG SEE_MASK_NO_CONSOLE = 0x00008000;
inline constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;

// Values ShellExecuteA returns (as an HINSTANCE); greater than 32 means success.
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_PNF = 3;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_OOM = 8;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;
inline constexpr INT_PTR SHELL_EXECUTE_SUCCESS = 42;

struct SHELLEXECUTEINFOA {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFOA)
  ULONG fMask;
  HWND hwnd;
  LPCSTR lpVerb;        // null, "open" (other verbs fail with SE_ERR_NOASSOC)
  LPCSTR lpFile;        // a program: Windows path or name, searched as CreateProcessA searches
  LPCSTR lpParameters;  // raw argument text appended to the program's name
  LPCSTR lpDirectory;   // Windows folder; null for the current one
  int nShow;            // SW_HIDE etc. (no effect)
  HINSTANCE hInstApp;   // out: > 32 on success, else an SE_ERR_ value
  void* lpIDList;
  LPCSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out with SEE_MASK_NOCLOSEPROCESS: the started process (close it)
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

// Starts lpFile with lpParameters ("open"). FALSE with the last error on failure.
PLAT_API BOOL ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo);

// The same without a process handle; returns a value greater than 32 on success.
PLAT_API HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                                 INT nShowCmd);

}  // namespace plat
