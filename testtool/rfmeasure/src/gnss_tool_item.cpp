/*
 * Runs one GNSS test item: starts the GNSS tool through a command interpreter with its output sent
 * to a log, reads signal strength and time to first fix from that log, and records the verdict.
 * TEST_GNSS splits the parameter, checks the command and hands it to RunGnssTool, which waits for
 * the tool or ends it, then picks ParseGnssToolLog for a cold start or ParseGnssLog otherwise. The
 * parsers leave their results in m_iGnssCn and m_strGnssTtff, which TEST_GNSS clears before the
 * run and reads after it.
 */
#include "rfmeasure/gnss_tool_item.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "plat/afx_app.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "rfmeasure/gnss_summary.h"
#include "rfmeasure/outside_tool.h"

using namespace plat;

// "点击OK后，请务必重启测试电脑或关机再开机后进行测试": click OK, then restart the test computer (or switch
// it off and on) before testing again.
const char* const kGnssRestartMessage =
    "\xB5\xE3\xBB\xF7OK\xBA\xF3\xA3\xAC\xC7\xEB\xCE\xF1\xB1\xD8\xD6\xD8\xC6\xF4\xB2\xE2\xCA\xD4\xB5\xE7\xC4\xD4"
    "\xBB\xF2\xB9\xD8\xBB\xFA\xD4\xD9\xBF\xAA\xBB\xFA\xBA\xF3\xBD\xF8\xD0\xD0\xB2\xE2\xCA\xD4";

namespace {

constexpr int kFixTimeTextSize = 10;  // the fix-time text: 9 characters

// The cold start's preset fix time: the third ":"-separated part of the tool command.
std::string FixTimeText(const std::string& strCommand) {
  // With "a:b:60:c" the cuts at the second and third ":" leave "60". Fewer than two ":" give an
  // empty text, and a longer part is cut to 9 characters.
  const std::size_t first = strCommand.find(':');
  if (first == std::string::npos) return {};
  const std::size_t second = strCommand.find(':', first + 1);
  if (second == std::string::npos) return {};
  std::string text = strCommand.substr(second + 1);
  if (const std::size_t third = text.find(':'); third != std::string::npos) text.erase(third);
  if (text.size() > kFixTimeTextSize - 1) text.erase(kFixTimeTextSize - 1);
  return text;
}

// A TTFF line's value: after its first "=" up to a second "=", of that the part after the first
// blank up to the next blank ("TTFF = 32.51 s" gives "32.51").
std::string TtffText(const char* szLine) {
  const char* pEqual = std::strchr(szLine, '=');
  if (pEqual == nullptr) return {};
  std::string text(pEqual + 1);
  if (const std::size_t second = text.find('='); second != std::string::npos) text.erase(second);
  const std::size_t blank = text.find(' ');
  // A value needs a blank between it and the "="; "TTFF=32.51" gives an empty text.
  if (blank == std::string::npos) return {};
  text.erase(0, blank + 1);
  if (const std::size_t next = text.find(' '); next != std::string::npos) text.erase(next);
  return text;
}

// A "SNR:" line's value: after its first ":" up to the next ":" or the end, leading "*" removed.
int SnrValue(const char* szLine) {
  // The first ":" of the whole line counts, not the one after "SNR": "SNR:**42:7" is cut to "**42"
  // and gives 42.
  const char* p = std::strchr(szLine, ':');
  if (p == nullptr) return 0;
  std::string text(p + 1);
  if (const std::size_t next = text.find(':'); next != std::string::npos) text.erase(next);
  const std::size_t start = text.find_first_not_of('*');
  return LeadingInt(start == std::string::npos ? "" : text.c_str() + start);
}

void ShowLine(const char* szLine) {
  WriteLog("%s", szLine);
  std::printf("%s\n", szLine);
}

}  // namespace

// Ends the first process that has this name, in any letter case, and was started directly by
// dwParentId. Returns 1 once such a process could be opened and the request to end it was made, 0
// when none was found or opened.
int KillProcessByName(const char* szExeName, DWORD dwParentId) {
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot comes back as INVALID_HANDLE_VALUE, not as null.
  if (hSnapshot == nullptr || hSnapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  int iKilled = 0;
  for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry)) {
    if (entry.th32ParentProcessID != dwParentId || _stricmp(entry.szExeFile, szExeName) != 0) continue;
    HANDLE hProcess = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (hProcess == nullptr) continue;
    TerminateProcess(hProcess, 0);
    CloseHandle(hProcess);
    iKilled = 1;
    break;
  }
  CloseHandle(hSnapshot);
  return iKilled;
}

// Reads a cold start's log: m_strGnssTtff takes the value of the latest TTFF line, m_iGnssCn the
// highest "SNR:" value. A log that cannot be opened still returns true, and m_iGnssCn stays at the
// 0 set by TEST_GNSS.
bool ParseGnssToolLog() {
  char szPath[kPathSize] = {};
  if (!GnssLogPath(szPath, sizeof szPath)) return true;
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeRead | CStdioFile::typeText)) return true;
  bool bFirstSnr = true;
  CString strLine;
  while (file.ReadString(strLine)) {
    const char* szLine = strLine.GetString();
    if (std::strstr(szLine, "TTFF") != nullptr) {
      m_strGnssTtff = TtffText(szLine).c_str();
      if (std::strstr(m_strGnssTtff.GetString(), "0.00") != nullptr) {
        // The tool reported no real fix. The interpreter it ran in has ended already: nothing
        // else is ended here.
        AfxMessageBox(kGnssRestartMessage);
        file.Close();
        return false;
      }
    }
    if (std::strstr(szLine, "SNR:") != nullptr) {
      const int value = SnrValue(szLine);
      // The first value is taken even if it is lower than what m_iGnssCn held, so the maximum
      // belongs to this log alone.
      if (bFirstSnr || value > m_iGnssCn) m_iGnssCn = value;
      bFirstSnr = false;
    }
  }
  file.Close();
  return true;
}

// Returns true when the output contains szExpected and, for a cold start, ParseGnssToolLog accepts
// the log too. The output file must be the one GnssLogPath names, since the parsers open it by
// that path and not by szOutputPath.
bool RunGnssTool(const std::string& strArguments, const char* szOutputPath, const char* szExpected) {
  HANDLE hProcess = StartInterpreter(strArguments);
  if (hProcess == nullptr) {
    MessageBoxA(nullptr, "error", "test", MB_OK);
    return false;
  }
  const bool bPeriodic = strArguments.find("periodic") != std::string::npos;
  const bool bCold = strArguments.find("startmode=cold") != std::string::npos;
  if (bPeriodic) {
    int iWindowMs = 0;
    // The result can be ignored, as TEST_GNSS has already refused a fix time that is too long.
    GnssFixWindowMs(m_iGnssFixTime, &iWindowMs);
    // A periodic tool is left running for the window and then ended from here. The wait returns
    // early if the interpreter ends first; the tool is then usually gone as well, so the search
    // below finds nothing and the run fails.
    WaitForSingleObject(hProcess, static_cast<DWORD>(iWindowMs));
    // Only the tool this item started ends, never another program of that name.
    if (KillProcessByName("OrvikGNSS.exe", GetProcessId(hProcess)) == 0) {
      AfxMessageBox(kGnssRestartMessage);
      // Without a tool to end, the interpreter may still be running; it is ended here so that it
      // does not outlive the item.
      TerminateProcess(hProcess, 0);
      CloseHandle(hProcess);
      return false;
    }
    // Once its tool is gone the interpreter ends by itself and closes the redirected log; it gets
    // up to 10 s for that before the log is read.
    WaitForSingleObject(hProcess, 10000);
  } else {
    // Without "periodic" the tool has to end by itself; there is no time limit.
    WaitForSingleObject(hProcess, INFINITE);
  }
  CloseHandle(hProcess);
  Sleep(2000);
  const std::string strText = ReadTextFile(szOutputPath);
  WriteLog("Recv: %s", strText.c_str());
  std::printf("Recv: %s\n", strText.c_str());
  // Tested before the success word, so a cold start whose output holds both still fails.
  if (bCold && strText.find("Timeout") != std::string::npos) return false;
  if (strText.find(szExpected) != std::string::npos) {
    if (bCold) return ParseGnssToolLog();
    ParseGnssLog();
    return true;
  }
  MessageBoxA(nullptr, "GNSS Device not connected or driver not installed", "ERROR", MB_ICONERROR);
  return false;
}

// The parameter holds the tool command, the lower and the upper CN limit. Returns 1101 for an
// empty parameter and 0, with no record written, for a periodic item while m_iGnssPeriodicFlag is
// 0 or when fields are missing; otherwise the CN status, 0 for a pass.
int TEST_GNSS(const char* szParam, TEST_RECORD* pTest) {
  const char* szText = szParam != nullptr ? szParam : "";
  if (std::strstr(szText, "periodic") != nullptr && m_iGnssPeriodicFlag == 0) return 0;
  std::printf("************************TEST_GNSS testing,please wait***********************\n");
  WriteLog("=====TEST_GNSS START=====");
  if (szText[0] == '\0') return 1101;
  // The CN and TTFF are this item's own: those of an earlier item never stand in for them.
  m_iGnssCn = 0;
  m_strGnssTtff.Empty();

  const std::vector<std::string> fields = SplitItemFields(szText);
  const std::string strCommand = !fields.empty() ? fields[0] : std::string();
  const bool bCold = std::strstr(szText, "startmode=cold") != nullptr;
  std::string strFixTime;
  if (bCold) {
    strFixTime = FixTimeText(strCommand);
    m_strGnssTtffMax = strFixTime.c_str();
  }
  WriteLog("SendCommand: %s\n", strCommand.c_str());
  std::printf("SendCommand: %s\n", strCommand.c_str());
  // Relative to the working directory, while GnssLogPath builds on m_szCurrentDir; both have to
  // lead to the same file.
  const char* szOutput = m_bCreateLogFolder ? ".\\LOG\\tmp.log" : ".\\tmp.log";
  // Only put together here; it is run further down, once IsSafeToolCommand has accepted
  // strCommand.
  const std::string strArguments = "/C .\\OrvikGNSS\\" + strCommand + " > " + szOutput;
  if (fields.size() < 3) return 0;
  m_strGnssCnMin = fields[1].c_str();
  m_strGnssCnMax = fields[2].c_str();
  const int iLow = LeadingInt(fields[1].c_str());
  const int iHigh = LeadingInt(fields[2].c_str());
  // The second field serves twice in a periodic item: 30 lets the tool run for 30 s and is also
  // the lowest CN that passes.
  if (std::strstr(szText, "periodic") != nullptr) m_iGnssFixTime = iLow;

  bool bValid = false;
  int iWindowMs = 0;
  if (std::strstr(szText, "periodic") != nullptr && !GnssFixWindowMs(m_iGnssFixTime, &iWindowMs)) {
    // Refused with its message: the tool does not run and the item fails.
  } else if (IsSafeToolCommand(strCommand, "OrvikGNSS.exe")) {
    bValid = RunGnssTool(strArguments, szOutput, "Successfully");
  } else {
    WriteLog("GNSS tool command refused, nothing run: %s", strCommand.c_str());
  }

  // The CN record: the highest signal-to-noise value against both limits (both included).
  int iCnStatus = 1;
  int iTtffStatus = 0;
  std::string strValue;
  if (bValid) {
    strValue = std::to_string(m_iGnssCn);
    // With limits 35 and 50, a CN of 35 or 50 passes and 34 fails.
    iCnStatus = (m_iGnssCn < iLow || m_iGnssCn > iHigh) ? 1 : 0;
  } else if (bCold) {
    // The TTFF status depends on the run alone: a cold start that ran through with a CN of 34
    // against 35 to 50 records its CN as failed and its TTFF as passed.
    iTtffStatus = 1;
  }
  CopyText(pTest->szTestValue, strValue.c_str());
  pTest->iTestStatus = iCnStatus;
  CopyText(pTest->szTestResult, iCnStatus == 0 ? "PASS" : "FAIL");
  CopyText(pTest->szLowLimit, fields[1].c_str());
  CopyText(pTest->szUpLimit, fields[2].c_str());
  // The CSV row carries the status as a number, the display line below as PASS or FAIL.
  FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
             iCnStatus, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, pTest->szErrorCode);
  WriteCsvLine("%s", m_szMsgBuffer);
  FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
             pTest->szTestItem, pTest->szTestResult, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit,
             pTest->szErrorCode);
  ShowLine(m_szDisplayBuffer);

  // The TTFF record of a cold start.
  if (bCold) {
    // Replaces the CN limits in the record, so the CN rows above must be written first. The
    // record's value, status and result stay those of the CN.
    CopyText(pTest->szLowLimit, "N/A");
    CopyText(pTest->szUpLimit, "N/A");
    // The preset fix time stands in the upper-limit column of this row, as information beside the
    // measured TTFF.
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
               iTtffStatus, m_strGnssTtff.GetString(), "N/A", strFixTime.c_str(), pTest->szErrorCode);
    WriteCsvLine("%s", m_szMsgBuffer);
    FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
               pTest->szTestItem, iTtffStatus == 0 ? "PASS" : "FAIL", m_strGnssTtff.GetString(), "N/A",
               strFixTime.c_str(), pTest->szErrorCode);
    WriteXmlResult(XML_ITEM, pTest->szTestItem, iTtffStatus, m_strGnssTtff.GetString(), "N/A", "N/A");
    ShowLine(m_szDisplayBuffer);
  }

  // The CN status is enough for the banner and the return value: the TTFF fails only when the run
  // failed, and then the CN status is 1 as well.
  if (iCnStatus == 0) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
  std::printf("****************************TEST_GNSS END***********************************\n");
  WriteLog("=====TEST_GNSS END======");
  CopyLogToItemFile(pTest->szTestItem);
  return iCnStatus;
}
