#include "rfmeasure/gnss_at_item.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/driver_tools.h"
#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/rs232.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "rfmeasure/acm_port.h"
#include "rfmeasure/gnss_summary.h"
#include "rfmeasure/location_service.h"
#include "rfmeasure/outside_tool.h"


using namespace plat;

namespace {

constexpr int kAtCommandSize = 200;
constexpr int kFixTimeTextSize = 10;   // 9 characters
constexpr int kRequestIdDigits = 9;
constexpr const char* kLocationService = "lfsvc";
// How long the request's own answer is waited for over COM, whatever the fix time.
constexpr int kRequestAnswerMs = 5000;
// How long the port is listened to for location output that nobody asked for: a little over two
// of the module's one-second epochs.
constexpr DWORD kStreamListenMs = 2500;

bool HoldsNoCase(const char* szText, const char* szWord) {
  std::string text(szText);
  std::string word(szWord);
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text.find(word) != std::string::npos;
}

bool ModelIs(const char* szWord) { return std::strstr(m_szModel, szWord) != nullptr; }
bool IsQvK416() { return HoldsNoCase(m_szCategory, "QV") && HoldsNoCase(m_szModel, "K416"); }

// One command of the dialogue through the item exchange: the COM time-out, the log form and how
// a failed answer is put into the record.
ItemAnswerClass Send(const char* szCommand, ItemLogForm logForm, ItemAnswerForm answerForm = ITEM_ANSWER_CODED,
                     int iComTimeoutMs = 5000, const char* szCheck = "OK", ItemMbimPath mbimPath = ITEM_MBIM_BY_MODEL) {
  ItemAtOptions options;
  options.szCheck = szCheck;
  options.logForm = logForm;
  options.answerForm = answerForm;
  options.mbimPath = mbimPath;
  return SendItemAt(szCommand, iComTimeoutMs, options);
}
bool Holds(const char* szWord) { return std::strstr(m_szAtResponse, szWord) != nullptr; }

// The blank customisation package flashed and the ACM port opened again, for a K416 module of
// the QV category.
void FlashBlankPackageAndOpenAcm(const char* szOpenFail, const char* szOpenPass) {
  if (!CopyBlankPackage()) WriteLog("Copy File For K416 Fail!\n");
  RunFlashLoader();
  DeleteBlankPackage();
  if (OpenAcmPortByTool() == 0) {
    WriteLog("%s", szOpenFail);
  } else if (szOpenPass != nullptr) {
    WriteLog("%s", szOpenPass);
  }
}

// The switch query until the engine reports on, switching it on in between: true when on.
bool SwitchEngineOn(const char* szOnText, bool bOkNeeded, ItemMbimPath mbimPath, bool* pbFailed) {
  for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
    if (Send("at+xlcsswitch?", ITEM_LOG_RETSOURCE, ITEM_ANSWER_CODED, 5000, "OK", mbimPath) != ITEM_ANSWER) {
      *pbFailed = true;
      return false;
    }
    if ((!bOkNeeded || Holds("OK")) && Holds(szOnText)) return true;
    if (Send("at+xlcsswitch=1", ITEM_LOG_RETSOURCE) != ITEM_ANSWER) {
      *pbFailed = true;
      return false;
    }
  }
  return false;
}

// The module's support of the test, asked up to three times.
bool GnssSupported() {
  for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
    Send("at+gtlcsconfig?", ITEM_LOG_RECV, ITEM_ANSWER_UNRECORDED);
    if (Holds("OK") && (Holds("1,1,0") || Holds("0,1,0"))) return true;
  }
  WriteLog("The module does not support GNSS test.\n");
  return false;
}

// The preparation of the engine per model: true when the capture may follow.
bool PrepareEngine() {
  bool bFailed = false;
  if (ModelIs("K414")) {
    if (!GnssSupported()) return false;
    if (!SwitchEngineOn("1,1,0", true, ITEM_MBIM_BY_MODEL, &bFailed)) return false;
    return Send("at+xlgnvram=127,2", ITEM_LOG_RETSOURCE) == ITEM_ANSWER;
  }
  if (ModelIs("K416")) {
    if (!GnssSupported()) return false;
    if (!SwitchEngineOn("1,1,0", true, ITEM_MBIM_BY_MODEL, &bFailed)) return false;
    // The local time as "%Y/%m/%d,%H:%M:%S" less the century: 24/05/01,09:30:00.
    SYSTEMTIME st{};
    GetLocalTime(&st);
    char szClock[64] = {};
    FormatText(szClock, sizeof szClock, "%04d/%02d/%02d,%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
               st.wMinute, st.wSecond);
    char szCommand[kAtCommandSize] = {};
    FormatText(szCommand, sizeof szCommand, "AT+CCLK=\"%s\"", szClock + 2);
    if (Send(szCommand, ITEM_LOG_RETSOURCE) != ITEM_ANSWER) return false;
    // An engine that refuses its NVM setting has a request left over: stopped, then again.
    const ItemAnswerClass nvram = Send("AT+XLGNVRAM=127,0", ITEM_LOG_RETSOURCE, ITEM_ANSWER_UNRECORDED);
    if (nvram == ITEM_NO_ANSWER) {
      CopyText(stTest.szTestValue, "No Response");
      CopyText(stTest.szErrorCode, "1");
      return false;
    }
    Sleep(2000);
    if (nvram == ITEM_ANSWER) return true;
    if (Send("AT+XLSRSTOP", ITEM_LOG_RETSOURCE) != ITEM_ANSWER) return false;
    if (Holds("+CME:") && IsQvK416()) {
      FlashBlankPackageAndOpenAcm("Oh,My God! Open Acm Com Port Fail\n", "Oh,Good! Open Acm Com Port PASS\n");
    }
    if (Send("AT+XLGNVRAM=127,0", ITEM_LOG_RETSOURCE) != ITEM_ANSWER) return false;
    Sleep(2000);
    return true;
  }
  if (ModelIs("K412")) {
    if (!SwitchEngineOn("1, 1", false, ITEM_MBIM_LOCKED, &bFailed)) return false;
    return Send("at+xlgnvram=127,0", ITEM_LOG_RETSOURCE) == ITEM_ANSWER;
  }
  return true;
}

// True when the module's location output still comes on the COM port: what waits on the port is
// dropped, then the port is listened to for kStreamListenMs; an NMEA sentence ("$G...") arriving
// in that time is output of a location request that runs. Over MBIM the output does not come
// this way, and nothing can be heard: false.
bool LocationOutputRuns() {
  if (!m_bComPortOpen || m_pComPort == nullptr) return false;
  m_pComPort->DiscardInput();
  std::vector<char> chunk(kComReadBufferSize);
  std::string strHeard;
  const DWORD dwStart = GetTickCount();
  while (GetTickCount() - dwStart < kStreamListenMs) {
    chunk[0] = '\0';
    if (m_pComPort->Read(chunk.data()) != 0 || chunk[0] == '\0') {
      Sleep(10);
      continue;
    }
    strHeard += chunk.data();
    if (strHeard.find("$G") != std::string::npos) return true;
    if (strHeard.size() > 4096) strHeard.erase(0, strHeard.size() - 16);
  }
  return false;
}

// True when the answer in m_szAtResponse says the stop took: "+XLSRSTOP: OK" for a stop that
// names the request; for the stop without an id a plain "OK", and only when the location output
// has ended (an "OK" of the output itself proves nothing).
bool StopTook(bool bBare) {
  if (!bBare) return Holds("+XLSRSTOP: OK");
  return Holds("OK") && !Holds("ERROR") && !LocationOutputRuns();
}

// The request stopped after the capture: 0 stopped, 1 failed with the record set. The stop names
// the request by the id its answer gave; without one, a K416 is stopped without an id, and any
// other module cannot be told which request to stop, so its "ERROR" proves nothing.
int StopRequest() {
  const bool bNamed = !m_strGnssRequestId.IsEmpty();
  const bool bBare = !bNamed && ModelIs("K416");
  char szCommand[kAtCommandSize] = {};
  if (bBare) {
    CopyText(szCommand, "AT+XLSRSTOP");
  } else {
    FormatText(szCommand, sizeof szCommand, "at+xlsrstop=0,%s", m_strGnssRequestId.GetString());
  }
  const char* szCheck = bBare ? "OK" : "+XLSRSTOP: OK";
  Send(szCommand, ITEM_LOG_RETSOURCE, ITEM_ANSWER_UNRECORDED, bBare ? 5000 : 30000, szCheck);
  if (IsQvK416() && Holds("+CME:")) {
    FlashBlankPackageAndOpenAcm("Oh,My God! Open Acm Com Port Fail\n", "Oh,Good! Open Acm Com Port PASS\n");
    CopyText(stTest.szTestValue, "+CME: Unknow Error");
    CopyText(stTest.szErrorCode, "2");
    return 1;
  }
  if (StopTook(bBare)) {
    if (!IsQvK416()) WriteLog("Excute Stop Fix Command Successfully");
    return 0;
  }
  for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
    Send("at@sec:status_info()", ITEM_LOG_RECV, ITEM_ANSWER_UNRECORDED);
    if (Holds("access_level")) {
      WriteLog("Verify Acm Port For Feedback Information For Retest Successfully\n");
    } else {
      WriteLog("Verify Acm Port For Feedback Information For Retest Failure\n");
      std::printf("Verify Acm Port For Feedback Information For Retest Failure\n");
    }
    Send(szCommand, ITEM_LOG_RECV, ITEM_ANSWER_UNRECORDED, 5000, szCheck);
    // The retry stopped it, or the request it names is gone already: an "ERROR" says so only when
    // no location output comes after it, and only where that can be heard (the COM port).
    if (StopTook(bBare) || (bNamed && Holds("ERROR") && m_bComPortOpen && !LocationOutputRuns())) {
      WriteLog("Excute Stop Fix Command Successfully For Retest");
      return 0;
    }
    CopyText(stTest.szTestValue, m_szAtResponse);
    WriteLog("Excute Stop Fix Command Failure For Retest");
    std::printf("Excute Stop Fix Command Failure For Retest.\n");
  }
  WriteLog("Excute Stop Fix Command Failure And Acm Port May be bad.");
  std::printf("Excute Stop Fix Command Failure And Acm Port May be bad.\n");
  CopyText(stTest.szTestValue, "No Response");
  CopyText(stTest.szErrorCode, "1");
  return 1;
}

// The request id of a line holding "request id": the word after it ("+XLCSLSR: request id 7"),
// wherever the line starts, so that location output in front of it on the same line does not
// hide it.
void TakeRequestId(const std::string& strLine) {
  const std::size_t at = strLine.find("request id");
  if (at == std::string::npos) return;
  char szLine[kAtCommandSize] = {};
  CopyText(szLine, strLine.substr(at).c_str());
  int iWord = 0;
  for (char* p = std::strtok(szLine, " "); p != nullptr; p = std::strtok(nullptr, " ")) {
    if (++iWord != 3) continue;
    Trim(p);
    if (IsRequestId(p)) m_strGnssRequestId = p;
    break;
  }
}

// The request id in the request's own answer (over MBIM), line by line.
void TakeRequestIdFromAnswer(const char* szAnswer) {
  const std::string strAnswer(szAnswer);
  std::size_t start = 0;
  while (start < strAnswer.size()) {
    std::size_t end = strAnswer.find('\n', start);
    if (end == std::string::npos) end = strAnswer.size();
    TakeRequestId(strAnswer.substr(start, end - start));
    start = end + 1;
  }
}

// One line of the capture: the request id, and whether it is the fix.
bool CaptureLine(const std::string& strLine) {
  TakeRequestId(strLine);
  return !m_bGnssNoTtff && strLine.find("RMC") != std::string::npos && strLine.find(",A,") != std::string::npos;
}

// The summary of the capture from the (N - iSkip)th line holding "OK" on, N being their number.
void ParseCapture(int iSkip) {
  m_strGsvTag = "Hello";
  m_bGnssSummaryBanner = true;
  m_iGnssSnrCount = 0;
  char szPath[kPathSize] = {};
  if (!GnssLogPath(szPath, sizeof szPath)) return;
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeRead | CStdioFile::typeText)) return;
  int iOkLines = 0;
  CString strLine;
  while (file.ReadString(strLine)) {
    if (std::strstr(strLine.GetString(), "OK") != nullptr) ++iOkLines;
  }
  file.SeekToBegin();
  int iSeen = 0;
  while (file.ReadString(strLine)) {
    const char* szLine = strLine.GetString();
    if (std::strstr(szLine, "OK") != nullptr) ++iSeen;
    if (iSeen <= iOkLines - iSkip) continue;
    if (std::strstr(szLine, "GGA") != nullptr) m_strGsvTag = "Hello";
    SummariseGsvLine(szLine);
  }
  file.Close();
}

// A location request found running before this run asks for one (left by an earlier run or by
// another program) is not measured through: a K416 takes the stop without an id; any other
// module cannot be told which request to stop, and the item fails saying so. True when no
// output runs (any more).
bool StopRunningOutput() {
  if (!LocationOutputRuns()) return true;
  if (ModelIs("K416")) {
    Send("AT+XLSRSTOP", ITEM_LOG_RETSOURCE, ITEM_ANSWER_UNRECORDED);
    if (!LocationOutputRuns()) return true;
  }
  const char* szMessage =
      "A GNSS location request is already running on the module and cannot be stopped; restart the module and "
      "test again";
  WriteLog("%s", szMessage);
  std::printf("%s\n", szMessage);
  CopyText(stTest.szTestValue, "ERROR");
  CopyText(stTest.szErrorCode, "2");
  return false;
}

// The fix time: a positive whole number of seconds in a text of at most kFixTimeTextSize - 1
// characters whose window fits. Anything else is refused with a message before the module is
// asked for anything (a fix time of 0 or less would run a request and never read its answer, and
// a longer text would be cut to another number).
bool ReadFixTime(const std::string& strText, int* piFixTime) {
  const bool bDigits = !strText.empty() && strText.find_first_not_of("0123456789") == std::string::npos;
  long long value = 0;
  for (const char c : strText) {
    if (!bDigits) break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  const char* szWhy = nullptr;
  if (!bDigits || value == 0) {
    szWhy = "is not a positive whole number of seconds";
  } else {
    int iWindowMs = 0;
    if (!GnssFixWindowMs(static_cast<int>(value), &iWindowMs)) return false;  // says why itself
    if (strText.size() > static_cast<std::size_t>(kFixTimeTextSize - 1)) szWhy = "is longer than 9 characters";
  }
  if (szWhy != nullptr) {
    const std::string strMessage = "GNSS fix time '" + strText + "' " + szWhy + ", nothing run";
    WriteLog("%s", strMessage.c_str());
    std::printf("%s\n", strMessage.c_str());
    return false;
  }
  *piFixTime = static_cast<int>(value);
  return true;
}

}  // namespace

bool IsRequestId(const char* szWord) {
  const std::size_t length = std::strlen(szWord);
  return length > 0 && length <= static_cast<std::size_t>(kRequestIdDigits) && IsAllDigits(szWord);
}

void ParseGnssLogOnFail() { ParseCapture(4); }
void ParseGnssLogOnFix() { ParseCapture(2); }

int CaptureGnssFixOnCom(const char* szCommand, int iWindowMs) {
  if (m_iDebugFlag != 0) {
    WriteLog("%s", "----------------------------AT Command Start----------------------------\n");
    WriteLog("[%s]\n", szCommand);
    WriteLog("%s", "----------------------------AT Command End------------------------------\n");
  }
  if (m_pComPort == nullptr) return m_bGnssNoTtff ? 0 : 1;
  const std::string strLine = std::string(szCommand) + "\r";
  // What waited on the port came before the request: no part of its answer or its output.
  m_pComPort->DiscardInput();
  m_pComPort->Write(strLine.data(), static_cast<DWORD>(strLine.size()));
  Sleep(1000);

  char szPath[kPathSize] = {};
  GnssLogPath(szPath, sizeof szPath);
  const DWORD dwStart = GetTickCount();
  CStdioFile file;
  const bool bFile = file.Open(szPath, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary) != FALSE;
  std::vector<char> chunk(kComReadBufferSize);
  // A line cut between two reads waits here for its end.
  std::string strPending;
  // The window is read for the fix; the request's own answer (its id) is read whatever the window,
  // for kRequestAnswerMs at least.
  bool bAnswered = false;
  const auto reading = [&] {
    const DWORD dwSpent = GetTickCount() - dwStart;
    return (iWindowMs > 0 && dwSpent < static_cast<DWORD>(iWindowMs)) ||
           (!bAnswered && dwSpent < static_cast<DWORD>(kRequestAnswerMs));
  };
  while (reading()) {
    chunk[0] = '\0';
    if (m_pComPort->Read(chunk.data()) != 0 || chunk[0] == '\0') {
      Sleep(10);
      continue;
    }
    const std::size_t length = std::strlen(chunk.data());
    WriteLog("%s", chunk.data());
    if (bFile) {
      file.Write(chunk.data(), static_cast<UINT>(length));
      file.Flush();
    }
    strPending.append(chunk.data(), length);
    for (std::size_t end = strPending.find('\n'); end != std::string::npos; end = strPending.find('\n')) {
      const std::string strOne = strPending.substr(0, end);
      strPending.erase(0, end + 1);
      // The request's answer: its id line (with an id or not) or an error.
      if (strOne.find("request id") != std::string::npos || strOne.find("ERROR") != std::string::npos) bAnswered = true;
      const bool bFix = CaptureLine(strOne);
      if (!bFix || iWindowMs <= 0 || GetTickCount() - dwStart >= static_cast<DWORD>(iWindowMs)) continue;
      const float fTtff = static_cast<float>(GetTickCount() - dwStart) / 1000.0f;
      char szTtff[64] = {};
      FormatText(szTtff, sizeof szTtff, "%0.7f", static_cast<double>(fTtff));
      m_strGnssTtff = szTtff;
      if (bFile) file.Close();
      return 0;
    }
  }
  if (bFile) file.Close();
  // No fix within the window: also when there was no window at all.
  return m_bGnssNoTtff ? 0 : 1;
}

int RunGnssFixTest(TEST_RECORD* pTest) {
  (void)pTest;  // the item exchange records into the one record, stTest
  if (IsQvK416() && ModelIs("K416") && m_bGnssDebug) {
    FlashBlankPackageAndOpenAcm("Oh,my god! Open Acm Com Port Fail\n", nullptr);
    return 0;
  }
  // The location service, once disabled, is set back to automatic start on every way out.
  bool bServiceTouched = false;
  if (m_iMbimGnssEnvFlag == 1 && StopLocationService(kLocationService, &bServiceTouched) == 0) {
    if (bServiceTouched) StartLocationService(kLocationService);
    return 1;
  }
  const auto finish = [&](int iResult) {
    if (bServiceTouched) StartLocationService(kLocationService);
    return iResult;
  };
  if (!StopRunningOutput()) return finish(1);
  if (!PrepareEngine()) return finish(1);

  char szPath[kPathSize] = {};
  GnssLogPath(szPath, sizeof szPath);
  {
    CStdioFile capture;
    if (capture.Open(szPath, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary)) {
      Sleep(1000);
      capture.Close();
    }
  }
  const char* szRequest = ModelIs("K416") ? "AT+XLCSLSR=2,3,,,,,1,,,1" : "at+xlcslsr=2,3,,,,,1,,,2";
  int iFix = 1;
  // The id is this request's own: one left from an earlier run would stop nothing.
  m_strGnssRequestId.Empty();
  if (m_bComPortOpen) {
    int iWindowMs = 0;
    GnssFixWindowMs(m_iGnssFixTime, &iWindowMs);
    iFix = CaptureGnssFixOnCom(szRequest, iWindowMs);
  } else if (m_pMbimPort != nullptr) {
    m_pMbimPort->SendAt(szRequest);
    m_pMbimPort->WaitResponse(m_szAtResponse, kAtResponseSize, 5000);
    TakeRequestIdFromAnswer(m_szAtResponse);
  }

  if (StopRequest() != 0) return finish(1);

  if (iFix == 0 && !m_bGnssNoTtff) {
    WriteLog("GNSS Fix Status: OK");
    std::printf("\n\nGNSS Fix Status: OK\n");
    ParseGnssLogOnFix();
  } else if (iFix == 1) {
    WriteLog("GNSS Fix Status: NG");
    std::printf("\n\nGNSS Fix Status: NG\n");
    ParseGnssLogOnFail();
  } else {
    ParseGnssLogOnFail();
  }
  if (bServiceTouched) {
    bServiceTouched = false;
    if (StartLocationService(kLocationService) == 0) return 1;
  }
  return iFix;
}

int TEST_GNSS_ATMETHOD(const char* szParam, TEST_RECORD* pTest) {
  std::printf("************************TEST_GNSS testing,please wait***********************\n");
  WriteLog("=====TEST_GNSS START=====");
  const char* szCnWord = "PASS";
  const char* szTtffWord = "PASS";
  int iCnStatus = 0;
  int iTtffStatus = 0;
  int iXmlStatus = 0;
  m_bGnssNoTtff = false;
  m_bGnssDebug = false;
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  const std::vector<std::string> fields = SplitItemFields(szParam);
  if (fields.size() < 4) return 0;
  // The CN and TTFF are this item's own: those of an earlier item never stand in for them.
  m_iGnssCn = 0;
  m_strGnssTtff.Empty();
  const std::string strFixTime = fields[1];
  int iFixTime = 0;
  if (!ReadFixTime(strFixTime, &iFixTime)) {
    m_iTestFailed = 1;
    return 1101;
  }
  m_strGnssTtffMax = strFixTime.c_str();
  m_iGnssFixTime = iFixTime;
  m_strGnssCnMin = fields[2].c_str();
  m_strGnssCnMax = fields[3].c_str();
  const int iLow = LeadingInt(fields[2].c_str());
  const int iHigh = LeadingInt(fields[3].c_str());
  if (ModelIs("K416") && fields.size() > 4) {
    m_bGnssNoTtff = std::strstr(fields[4].c_str(), "NOTTFF") != nullptr;
    m_bGnssDebug = std::strstr(fields[4].c_str(), "DEBUG") != nullptr;
  }

  const int iFix = RunGnssFixTest(pTest);
  int iVerdict = 0;
  const std::string strCn = std::to_string(m_iGnssCn);
  const bool bOutside = m_iGnssCn < iLow || m_iGnssCn > iHigh;
  if (std::strcmp(pTest->szTestValue, "ERROR") == 0 || std::strcmp(pTest->szTestValue, "No Response") == 0) {
    m_strGnssTtff = pTest->szTestValue;
    szCnWord = szTtffWord = "FAIL";
    iCnStatus = iTtffStatus = iXmlStatus = 1;
    iVerdict = iFix;
  } else if (iFix == 0) {
    CopyText(pTest->szTestValue, strCn.c_str());
    if (bOutside) {
      szCnWord = "FAIL";
      iCnStatus = iXmlStatus = iVerdict = 1;
    }
    if (m_bGnssNoTtff) {
      m_strGnssTtff = "N/A";
      szTtffWord = "N/A";
    }
  } else {
    szTtffWord = "FAIL";
    iTtffStatus = iXmlStatus = iVerdict = 1;
    if (m_iGnssCn == 0) {
      pTest->szTestValue[0] = '\0';
      szCnWord = "FAIL";
      iCnStatus = 1;
    } else {
      CopyText(pTest->szTestValue, strCn.c_str());
      if (bOutside) {
        szCnWord = "FAIL";
        iCnStatus = 1;
      }
    }
  }
  pTest->iTestStatus = iVerdict;
  CopyText(pTest->szTestResult, iVerdict == 0 ? "PASS" : "FAIL");
  if (iVerdict != 0) m_iTestFailed = 1;
  CopyText(pTest->szLowLimit, fields[2].c_str());
  CopyText(pTest->szUpLimit, fields[3].c_str());

  // The CN record.
  FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
             iCnStatus, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, pTest->szErrorCode);
  WriteCsvLine("%s", m_szMsgBuffer);
  FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
             pTest->szTestItem, szCnWord, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, pTest->szErrorCode);
  WriteLog("%s", m_szDisplayBuffer);
  std::printf("%s\n", m_szDisplayBuffer);

  // The TTFF record.
  CopyText(pTest->szLowLimit, "N/A");
  CopyText(pTest->szUpLimit, "N/A");
  FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
             iTtffStatus, m_strGnssTtff.GetString(), "N/A", strFixTime.c_str(), pTest->szErrorCode);
  // Written to the CSV file in place of the record above when no fix came.
  FormatCsvRow(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
             pTest->szTestItem, szTtffWord, m_strGnssTtff.GetString(), "N/A", strFixTime.c_str(), pTest->szErrorCode);
  WriteCsvLine("%s", m_bGnssNoTtff ? m_szDisplayBuffer : m_szMsgBuffer);
  WriteXmlResult(XML_ITEM, pTest->szTestItem, iXmlStatus, m_strGnssTtff.GetString(), "N/A", "N/A");
  WriteLog("%s", m_szDisplayBuffer);
  std::printf("%s\n", m_szDisplayBuffer);

  if (iVerdict == 0) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
  std::printf("****************************TEST_GNSS END***********************************\n");
  WriteLog("=====TEST_GNSS END======");
  WriteScenarioLog("GNSS %s", pTest->szTestResult);
  CopyLogToItemFile(pTest->szTestItem);
  return iVerdict;
}
