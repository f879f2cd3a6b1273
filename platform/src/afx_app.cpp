// The class library's application state: the instance, the command line and the application
// name, set once by AfxWinInit; its message box and sub-string extraction.
#include "plat/afx_app.h"

#include <cstring>
#include <string>

#include "plat/modules.h"

namespace plat {

namespace {

struct AppState {
  HINSTANCE instance = nullptr;
  std::string cmdLine;
  std::string appName;
};

// The state is built on the first call, so it is ready even for code that runs during static
// initialization. Nothing locks its fields afterwards.
AppState& App() {
  static AppState state;
  return state;
}

}  // namespace

// A null instance fails before any state changes. The application name is the module's file name
// without folder and last extension: C:\bin\tool.exe gives tool.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  if (hInstance == nullptr) return FALSE;
  AppState& app = App();
  app.instance = hInstance;
  app.cmdLine = lpCmdLine != nullptr ? lpCmdLine : "";
  char path[260] = {};
  const DWORD n = GetModuleFileNameA(hInstance, path, sizeof path);
  // A result that fills the whole buffer means the path was cut, so only the first 259 characters
  // are taken.
  std::string name(path, n < sizeof path ? n : sizeof path - 1);
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind('.');
  // A dot in first place is part of the name, so .tool stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  app.appName = name;
  return TRUE;
}

// The pointer reaches into the shared state, so a later AfxWinInit can invalidate it.
LPCSTR AfxGetAppName() { return App().appName.c_str(); }

LPCSTR AfxGetCmdLine() { return App().cmdLine.c_str(); }

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
  return MessageBoxA(nullptr, lpszText != nullptr ? lpszText : "", AfxGetAppName(), nType);
}

// Sub-strings count from 0: for "a,b" and a comma, index 1 gives "b" and index 2 fails. An empty
// field still succeeds, as index 1 of "a," does.
BOOL AfxExtractSubString(CString& rString, LPCSTR lpszFullString, int iSubString, char chSep) {
  rString.Empty();
  if (lpszFullString == nullptr || iSubString < 0) return FALSE;
  const char* p = lpszFullString;
  while (iSubString-- > 0) {
    p = std::strchr(p, chSep);
    // With a NUL separator strchr finds the terminator, so this test stops p from stepping past
    // the end of the text.
    if (p == nullptr || chSep == '\0') return FALSE;
    ++p;
  }
  const char* end = std::strchr(p, chSep);
  const std::size_t n = end != nullptr && chSep != '\0' ? static_cast<std::size_t>(end - p) : std::strlen(p);
  rString = CString(p, static_cast<int>(n));
  return TRUE;
}

}  // namespace plat
