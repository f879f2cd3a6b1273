#include "test_tool_main.h"

#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "core/config_files.h"
#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/discovery.h"
#include "core/driver_tools.h"
#include "core/result_files.h"
#include "core/xml_result.h"
#include "driver_restart_option.h"
#include "end_of_run.h"
#include "gnss_acm_options.h"
#include "load_model.h"
#include "scenario_runner.h"
#include "help_list.h"
#include "link_open.h"
#include "option_dispatch.h"
#include "run_lock.h"
#include "plat/afx_app.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/misc.h"
#include "plat/modules.h"
#include "plat/process.h"

using namespace plat;

namespace {

constexpr int kSetUpError = 255;

bool FileExists(const char* szPath) { return GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES; }

// A configuration file of the working directory: its path into szPath; false when the path does
// not fit or the file is not there (the caller shows the message and ends the run).
bool ConfigPath(char* szPath, std::size_t size, const char* szName) {
  return FormatText(szPath, size, "%s\\%s", m_szCurrentDir, szName) && FileExists(szPath);
}

// The message of a missing configuration file, in a box without caption.
int MissingFile(const char* szPath) {
  FormatText(m_szMsgBuffer, sizeof m_szMsgBuffer, "Can't Find (%s) File.", szPath);
  MessageBoxA(nullptr, m_szMsgBuffer, nullptr, MB_OK);
  return kSetUpError;
}

// A result-file name that does not fit its buffer: nothing may be written under a cut name.
int PathTooLong() {
  std::printf("Log path too long, please check LOG_PATH.\n");
  return kSetUpError;
}

bool IsFolder(const char* szPath) {
  const DWORD attributes = GetFileAttributesA(szPath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The log folder is not there and could not be made (a file of that name, a path that cannot
// be made): nothing of the run could be recorded, so it does not test.
int LogFolderNotMade() {
  std::printf("Can't make the log folder (%s), please check LOG_PATH. No test is run.\n", m_szLogDir);
  return kSetUpError;
}

bool ResultFilesFailed() { return m_bCreateLogFolder && m_bResultFilesFailed; }

// The run's result files could not be started (the folder takes no files, the disk is full).
int ResultFilesNotStarted() {
  WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
  std::printf("Can't write the result files in (%s). No test is run.\n", m_szLogDir);
  return kSetUpError;
}

// Every end of a run after its result files were started: the XML file is ended (the end of the
// run has done so already, unless the run ended early), and a run whose results could not all
// be written says so and ends with the error exit whatever its items' verdicts.
int EndRun(int iExitCode) {
  WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
  if (!ResultFilesFailed()) return iExitCode;
  std::printf("Can't write the result files in (%s): the results of this run are not all recorded.\n", m_szLogDir);
  std::fflush(stdout);
  return kSetUpError;
}

bool CategoryHas(const char* szWord) { return ContainsWordNoCase(m_szCategory, szWord); }
bool ModelHas(const char* szWord) { return ContainsWordNoCase(m_szModel, szWord); }
bool IsWinPe() { return m_strOperationSystem == "WINPE"; }

}  // namespace

int TestToolMain() {
  ResetRunState();

  HMODULE hModule = GetModuleHandleA(nullptr);
  if (hModule == nullptr) {
    std::printf("GetModuleHandle FAIL\n");
    return kSetUpError;
  }
  if (!AfxWinInit(reinterpret_cast<HINSTANCE>(hModule), nullptr, GetCommandLineA(), 0)) {
    std::printf("info: AfxWinInit FAIL\n");
    return kSetUpError;
  }

  PresetSystemSettings();
  // A run killed in its firmware flash step left the package over the station's download tool.
  PutBackLeftBlankPackage();
  std::memset(m_szCurrentDir, 0, sizeof m_szCurrentDir);
  const DWORD dwDirLength = GetCurrentDirectoryA(sizeof m_szCurrentDir, m_szCurrentDir);
  if (dwDirLength == 0 || dwDirLength >= sizeof m_szCurrentDir) m_szCurrentDir[0] = '\0';

  char szSystemIni[kPathSize] = {};
  if (!ConfigPath(szSystemIni, sizeof szSystemIni, "System.ini")) return MissingFile(szSystemIni);
  LoadSystemIni(szSystemIni);

  m_strCmdLine = AfxGetCmdLine();

  if (!ConfigPath(m_szSkeletonIni, sizeof m_szSkeletonIni, "Skeleton.ini")) return MissingFile(m_szSkeletonIni);
  LoadSkeletonIni(m_szSkeletonIni);

  // Customer gate: the body-SAR load runs only for the Velmar category, and the older TAS item is
  // reached only through its alias "-f:TAS".
  if (ContainsWordNoCase(m_strCmdLine.GetString(), "-f:BODYSAR")) {
    if (!CategoryHas("Velmar")) return 0;
  } else if (ContainsWordNoCase(m_strCmdLine.GetString(), "-f:RTSAR")) {
    return 0;
  }

  if (IsWinPe() && CategoryHas("Qorv") && ModelHas("K414")) {
    if (!ConfigPath(m_szDriverIni, sizeof m_szDriverIni, "Driver.ini")) return MissingFile(m_szDriverIni);
  }
  LoadDriverIni();

  CString strSavedCmdLine;
  const AliasResult alias = ApplyAliases(m_strCmdLine, strSavedCmdLine);
  if (alias == ALIAS_MIXED_CASE) return 0;

  if (!FillCmdLineBuffer(m_strCmdLine)) return kSetUpError;

  if (ContainsWordNoCase(m_szCmdLineBuffer, "-h:HELP")) {
    PrintHelpList();
    return 0;
  }
  if (!IsRecognisedOption(m_szCmdLineBuffer)) {
    PrintUnknownOptionMessage();
    return 0;
  }

  if (!ConfigPath(m_szBodySarIni, sizeof m_szBodySarIni, "bodysar.ini")) {
    FormatText(m_szMsgBuffer, sizeof m_szMsgBuffer, "Can't Find (%s) File.", m_szBodySarIni);
    MessageBoxA(nullptr, m_szMsgBuffer, "Get bodysar.ini Error", MB_OK);
    return kSetUpError;
  }

  // One run per tool folder and per results folder: the runs of a folder share their result
  // files, and tool folders whose LOG_PATH names one folder share theirs.
  RunLock runLock;
  if (!runLock.Take(m_szCurrentDir)) return kSetUpError;
  char szResultsFolder[kPathSize] = {};
  if (!NameResultsFolder(szResultsFolder, sizeof szResultsFolder)) return PathTooLong();
  RunLock resultsLock;
  if (!resultsLock.Take(szResultsFolder)) return kSetUpError;

  // Log folder and id lists.
  SYSTEMTIME stFirst{};
  GetLocalTime(&stFirst);
  if (!NameLogFolder(stFirst)) return PathTooLong();
  if (m_bCreateLogFolder && !FileExists(m_szLogDir)) CreateLogFolder();
  if (m_bCreateLogFolder && !IsFolder(m_szLogDir)) return LogFolderNotMade();
  LoadVidPidList(m_szSkeletonIni, "MULTIPLE_IDS", m_szComVidPid);
  LoadVidPidList(m_szSkeletonIni, "MULTIPLE_IDS_MBIM", m_szMbimVidPid);

  if (std::strstr(m_szCmdLineBuffer, "-f:DEVICEINFO") != nullptr) {
    ListDevices();
    return 0;
  }

  // Telephony-tool mode of the K412: its MBIM ids come from bodysar.ini.
  LoadK412AcmPortFlag(m_szBodySarIni);
  if (m_iK412AcmPortOpenFlag == 1 && std::strstr(m_szModel, "K412") != nullptr && m_iAcmPortOpenFlag == 1 &&
      std::strstr(m_szCmdLineBuffer, "-f:KestrelCMD.exe") != nullptr) {
    m_iAcmToolMode = 1;
    LoadVidPidList(m_szBodySarIni, "K412_MULTIPLE_IDS_MBIM", m_szMbimVidPid);
  }

  // Run log and scenario log.
  SYSTEMTIME stSecond{};
  GetLocalTime(&stSecond);
  if (!NameRunLogFiles(stSecond)) return PathTooLong();
  if (ContainsWordNoCase(m_szCmdLineBuffer, "-s:Skeleton.ini")) {
    m_iScenarioMode = 1;
    DeleteFileA(m_szScenarioLogFile);
  }
  WriteLog("###START_TEST###");

  // WinPE stations restart the module's driver before any link is opened; elsewhere the option
  // ends at the dispatch's command-line error message.
  if (IsWinPeDriverRestart()) {
    RunWinPeDriverRestart();
    return EndRun(0);
  }

  // XML result file, opened with its start element, and the CSV file with its header.
  if (!NameXmlFiles(stFirst)) return EndRun(PathTooLong());
  if (IsLteModel(m_szModel) &&
      (ContainsWordNoCase(m_szCmdLineBuffer, "RSSI_MAIN") || ContainsWordNoCase(m_szCmdLineBuffer, "RSSI_M1"))) {
    DeleteFileA(m_szXmlInfoIni);
  }
  WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
  if (!NameCsvFile(stSecond)) return EndRun(PathTooLong());
  WriteCsvLine("\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"");
  if (ResultFilesFailed()) return ResultFilesNotStarted();

  // The module's ACM port switched on before any port is looked for.
  if (!OpenAcmPortAtStartUp()) return EndRun(kSetUpError);

  if (!ChoosePort()) return EndRun(kSetUpError);
  LoadModel();
  if (!OpenLink()) return EndRun(kSetUpError);
  DetectModuleModel();

  WriteLog("Get Command Line[%s] PASS",
           alias == ALIAS_APPLIED ? strSavedCmdLine.GetString() : static_cast<const char*>(m_szCmdLineBuffer));
  if (ContainsWordNoCase(m_szCmdLineBuffer, "-s:Skeleton.ini")) {
    m_bRestoreOnClose = std::strcmp(m_szModel, "K414") != 0;
    return EndRun(MAIN_SKELETON() == 0 ? 0 : kSetUpError);
  }
  switch (DispatchOption()) {
    case DISPATCH_ITEM_RAN:
      FinishTest();
      return EndRun(0);
    case DISPATCH_PARAM_ERROR:
      return EndRun(kSetUpError);
    case DISPATCH_NO_ITEM:
      break;
  }
  return EndRun(0);
}
