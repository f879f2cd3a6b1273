/*
 * Decides whether this run is a WinPE driver restart, then carries it out and reports the result
 * to log, console and banner.
 */
#include "driver_restart_option.h"

#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "core/driver_tools.h"
#include "core/globals.h"
#include "core/result_writers.h"

bool IsWinPeDriverRestart() {
  return m_strOperationSystem == "WINPE" && ContainsWordNoCase(m_szCategory, "Qorv") &&
         ContainsWordNoCase(m_szModel, "K414") && std::strstr(m_szCmdLineBuffer, "-f:RESTART_DRIVER") != nullptr;
}

void RunWinPeDriverRestart() {
  WriteLog("Excute: -f:RESTART_DRIVER");
  // When disabling fails, enabling is not tried; either failure gives the FAIL line.
  const bool bRestarted = DisableDriver() && EnableDriver();
  const char* szLine = bRestarted ? "\"RESTART_DRIVER\",\"PASS\",\"OK\",\"N/A\",\"N/A\""
                                  : "\"RESTART_DRIVER\",\"FAIL\",\"\",\"N/A\",\"N/A\"";
  WriteLog("%s", szLine);
  std::printf("%s", szLine);
  // The line has no newline, so it is flushed explicitly rather than left in the buffer.
  std::fflush(stdout);
  if (bRestarted) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
  CopyLogToItemFile("RESTART_DRIVER");
}
