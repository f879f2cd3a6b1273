/*
 * Switches the module's ACM (COM) port on or off, by running KestrelCMD.exe through the command
 * interpreter or by AT commands, and records the outcome as a test item. Both items share one
 * frame, which splits the parameter text, calls the switch handed to it and turns that switch's 1
 * (done) into status 0 (pass). A switch-off counts only when a device search afterwards finds
 * nothing, so the link held in m_pComPort, m_bComPortOpen and m_stComSettings is given up first
 * and reopened if the port is still there.
 */
#include "rfmeasure/acm_port.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/discovery.h"
#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/rs232.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "rfmeasure/outside_tool.h"

using namespace plat;

namespace {

constexpr const char* kToolFolder = ".\\KestrelBin";
constexpr const char* kToolFile = ".\\KestrelBin\\KestrelCMD.exe";
constexpr const char* kToolOutput = ".\\KestrelBin\\tmp.log";

// Only a to z are folded, on copies, so both texts stay unchanged and other bytes must match
// exactly.
bool HoldsNoCase(const char* szText, const char* szWord) {
  std::string text(szText);
  std::string word(szWord);
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text.find(word) != std::string::npos;
}

bool IsK414OrK416() { return HoldsNoCase(m_szModel, "K414") || HoldsNoCase(m_szModel, "K416"); }

// The tool must be there; without it the program ends.
void RequireTool() {
  if (GetFileAttributesA(kToolFile) != INVALID_FILE_ATTRIBUTES) return;
  MessageBoxA(nullptr, "Can't Find KestrelCMD.exe File.", "Get KestrelCMD.exe Error", MB_OK);
  ExitProcess(255);
}

// One run of the tool with the command, waited for; false when the interpreter could not be
// started. Its output is read from the output file afterwards.
bool RunTool(const std::string& strCommand) {
  // With "/C" the interpreter ends along with the command, which lets the wait below return. The
  // ">" empties the output file at each run, so "KestrelCMD.exe debug on" leaves only its own
  // output in tmp.log.
  HANDLE hProcess = StartInterpreter(std::string("/C ") + kToolFolder + "\\" + strCommand + " > " + kToolOutput);
  if (hProcess == nullptr) return false;
  WaitForSingleObject(hProcess, INFINITE);
  CloseHandle(hProcess);
  return true;
}

void ConsoleNoTest() {
  std::printf("************************TEST_ACM testing,please wait***********************\n\n");
  std::printf("                             No Test                                       \n\n");
  std::printf("****************************TEST_ACM END***********************************\n\n");
}

// The frame both items share around their switch.
int RunAcmItem(const char* szParam, TEST_RECORD* pTest, int (*pfnSwitch)(const char*, TEST_RECORD*)) {
  std::printf("************************TEST_ACM testing,please wait***********************\n");
  WriteLog("=====TEST_ACM START=====");
  if (szParam == nullptr || szParam[0] == '\0') return 1101;
  const std::vector<std::string> fields = SplitItemFields(szParam);
  // With fewer than two fields nothing is switched and no verdict is recorded, yet the result is
  // 0.
  if (fields.size() < 2) return 0;
  WriteLog("SendAT: %s\n", fields[0].c_str());
  std::printf("SendAT: %s\n", fields[0].c_str());
  const int iSwitched = pfnSwitch(fields[0].c_str(), pTest);
  const int iStatus = iSwitched == 1 ? 0 : 1;
  CopyText(pTest->szTestValue, iStatus == 0 ? "OK" : "");
  // The second field is recorded as the low limit but never compared with anything.
  CopyText(pTest->szLowLimit, fields[1].c_str());
  RecordItemVerdict(iStatus, VERDICT_ACM);
  std::printf("****************************TEST_ACM END***********************************\n");
  WriteLog("=====TEST_ACM END======");
  return iStatus;
}

int SwitchByTool(const char* szCommand, TEST_RECORD*) { return RunAcmSwitchTool(szCommand); }

}  // namespace

int CheckAcmPortClosed() {
  // The link's port object is closed and gone before the probe; the settings it was opened with
  // are kept for opening it again.
  const COM_SETTINGS linkSettings = m_stComSettings;
  // Noted before the pointer is cleared, because only a link that existed is reopened after a
  // failed check.
  const bool bHadLink = m_pComPort != nullptr;
  if (m_pComPort != nullptr) m_pComPort->Close();
  delete m_pComPort;
  m_pComPort = nullptr;
  m_bComPortOpen = false;
  const int iFound = AUTO_DETECT_DEVICE();
  m_stComSettings = linkSettings;
  if (iFound == 0) {
    WriteLog("Check Close ACM(COM) Port PASS");
    return 1;
  }
  WriteLog("Check Close ACM(COM) Port FAIL");
  std::printf("Check Close ACM(COM) Port FAIL\n");
  if (bHadLink) {
    // The new object becomes the shared link only once Open returns 0; otherwise it is deleted
    // here and m_pComPort stays null.
    auto* pPort = new RS232::CRS232();
    if (pPort->Open(m_stComSettings) == 0) {
      m_pComPort = pPort;
      m_bComPortOpen = true;
    } else {
      delete pPort;
    }
  }
  return 0;
}

int OpenAcmPortByTool() {
  if (m_iAcmPortOpenFlag == 0) return 1;
  Sleep(3000);
  RequireTool();
  for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
    if (!RunTool("KestrelCMD.exe debug on")) WriteLog("Open ACM(COM) Port Fail (C) 1 Time");
    Sleep(1000);
    const std::string strOutput = ReadTextFile(kToolOutput);
    if (!IsK414OrK416()) continue;
    if (strOutput.find("Success") != std::string::npos) {
      Sleep(HoldsNoCase(m_szCategory, "Velmar") ? static_cast<DWORD>(m_iDelayAfterOpenComPort) : 3000u);
      return 1;
    }
    WriteLog("Open ACM(COM) Port Fail (S)");
    WriteLog("%s", strOutput.c_str());
  }
  return 0;
}

int RunAcmSwitchTool(const char* szCommand) {
  if (m_iAcmPortOpenFlag == 0 || std::strstr(szCommand, "debug on") != nullptr) return 1;
  RequireTool();
  // The text becomes part of an interpreter command line, so it is checked before the run; a
  // refusal returns 0 and fails the item.
  if (!IsSafeToolCommand(szCommand, "KestrelCMD.exe")) {
    WriteLog("Telephony tool command refused, nothing run: %s", szCommand);
    return 0;
  }
  if (!RunTool(szCommand)) WriteLog("Close ACM(COM) Port Fail (C) 1 Time");
  const std::string strOutput = ReadTextFile(kToolOutput);
  WriteLog("Recv: %s", strOutput.c_str());
  std::printf("Recv: %s\n", strOutput.c_str());
  const bool bOff = std::strstr(szCommand, "off") != nullptr;
  // The word "Success" is demanded of K414 and K416 only; for other models a switch-off rests on
  // the port check alone.
  if (IsK414OrK416() && strOutput.find("Success") == std::string::npos) {
    WriteLog(bOff ? "Close ACM(COM) Port Fail" : "Open ACM(COM) Port Fail");
    return 0;
  }
  if (bOff) return CheckAcmPortClosed();
  return 1;
}

// The command text only selects the direction here: "KestrelCMD.exe debug off" sends
// at+gtusbmode=1, and a text with neither phrase returns 1 with nothing sent.
int SwitchAcmPortByAt(const char* szCommand, TEST_RECORD*) {
  const bool bOn = std::strstr(szCommand, "debug on") != nullptr;
  if (!bOn && std::strstr(szCommand, "debug off") == nullptr) return 1;
  ItemAtOptions options;
  options.logForm = ITEM_LOG_RECV;
  for (const char* szAt : {bOn ? "at+gtusbmode=2" : "at+gtusbmode=1", "at@nvm:store_nvm_sync(fix_usb)", "at+cfun=15"}) {
    if (SendItemAt(szAt, 10000, options) != ITEM_ANSWER) return 0;
  }
  // The port is probed, or "AT" sent, only after this wait, so neither result reflects the state
  // right after the last command.
  Sleep(20000);
  if (!bOn) return CheckAcmPortClosed();
  options.logForm = ITEM_LOG_RETSOURCE;
  return SendItemAt("AT", 10000, options) == ITEM_ANSWER ? 1 : 0;
}

int TEST_ACM(const char* szParam, TEST_RECORD* pTest) {
  if (std::strstr(m_szModel, "K412") != nullptr || m_iAcmPortOpenFlag == 0) {
    ConsoleNoTest();
    return 0;
  }
  return RunAcmItem(szParam, pTest, SwitchByTool);
}

// Unlike TEST_ACM there is no model test, so a K412 is switched too.
int TEST_ACM_ATMETHOD(const char* szParam, TEST_RECORD* pTest) {
  if (m_iAcmPortOpenFlag == 0) {
    ConsoleNoTest();
    return 0;
  }
  return RunAcmItem(szParam, pTest, SwitchAcmPortByAt);
}
