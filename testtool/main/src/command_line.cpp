/*
 * Rewrites, stores and cuts up the command line, with m_szCmdLineBuffer as the shared state.
 * ApplyAliases changes only the string it is given, so it must run before FillCmdLineBuffer for
 * the new word to reach the buffer. The three Take functions read that buffer and need it filled
 * first. Each of them clears its output, measures the text and copies it only when RefuseTooLong
 * lets it pass.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/text.h"

using plat::CString;

namespace {

// Every option the tool serves or names in its help; a line holding none of them is refused
// before anything is opened.
constexpr const char* kRecognisedOptions[] = {
    "-s:Skeleton.ini", "-f:LTE_TX", "-f:GSM_RX", "-f:WCDMA_RX", "-f:LTE_RX", "-f:BODYSAR", "-f:PSENSOR",
    "-f:FIRMWARE", "-f:MODEL", "-f:IMEI", "-f:ATR", "-f:SIM_CARD", "-f:ESIM_EID", "-f:DUAL_SIM_STATUS",
    "-f:SIM_TYPE", "-f:ICCID", "-f:CYCLE_AT", "-f:GPS", "-f:CHECK_ACCESS_LEVEL_ON", "-f:CHECK_ACCESS_LEVEL_OFF",
    "-f:CHECK_ACCESS_LEVEL", "-f:RTSAR", "-f:OrvikGNSS.exe", "-f:KestrelCMD.exe", "-f:GNSS", "-f:TX_POWER_TUNE",
    "-f:ANT_CONFIG_TABLE", "-f:SWITCH_SIM_CARD_SLOT", "-f:SN", "-f:HW", "-f:RESET", "-f:RSSI_SET_TEST_MODE",
    "-f:RSSI_SET_NORMAL_MODE", "-f:RSSI_SET_INITIALLIZATION", "-f:IMSI", "-f:DEFAULTSIMSLOTSTATUS",
    "-f:DEVICEINFO", "-f:RESTART_DRIVER", "-f:CHECK_TEST_ITEMS_RESULTS", "-f:VZM_BIP_ENABLE", "-f:VZM_BIP_DISABLE",
    "-at:",
};

// The trimmed copy of the option buffer that the parameter cuts work on.
void WorkCopy(char (&szWork)[kCmdLineSize]) {
  // Trimming a copy leaves the shared buffer whole for the error messages and for later searches.
  CopyText(szWork, m_szCmdLineBuffer);
  Trim(szWork);
}

// A space is not in this set, so a tail may hold spaces between its words.
bool IsTokenEnd(char c) { return c == '\r' || c == '\n' || c == '\t'; }

// Every occurrence of szFrom (with regard to case) replaced; the number replaced.
int ReplaceAll(CString& strLine, const char* szFrom, const char* szTo) {
  return strLine.Replace(szFrom, szTo);
}

}  // namespace

bool RefuseTooLong(const char* szWhat, std::size_t length, std::size_t size) {
  // The strict comparison keeps room for the terminating zero: 511 characters fit a size of 512,
  // 512 do not.
  if (length < size) return false;
  std::printf("%s too long: %zu characters, at most %zu.\n", szWhat, length, size - 1);
  return true;
}

bool ContainsWordNoCase(const char* szText, const char* szWord) {
  if (szText == nullptr || szWord == nullptr) return false;
  const std::size_t n = std::strlen(szWord);
  if (n == 0) return true;
  for (const char* p = szText; *p != '\0'; ++p) {
    // Near the end of the text the comparison stops at the terminating zero, so it does not read
    // past it.
    if (plat::_strnicmp(p, szWord, n) == 0) return true;
  }
  return false;
}

AliasResult ApplyAliases(CString& strCmdLine, CString& strSaved) {
  const char* szUpper = nullptr;
  const char* szLower = nullptr;
  const char* szTarget = nullptr;
  if (ContainsWordNoCase(strCmdLine.GetString(), "-f:DPR")) {
    szUpper = "DPR";
    szLower = "dpr";
    szTarget = "BODYSAR";
  } else if (ContainsWordNoCase(strCmdLine.GetString(), "-f:TAS")) {
    szUpper = "TAS";
    szLower = "tas";
    szTarget = "RTSAR";
  } else {
    return ALIAS_NONE;
  }
  // Saved before either replacement, so the caller has the typed line even when the outcome is
  // ALIAS_MIXED_CASE.
  strSaved = strCmdLine;
  if (ReplaceAll(strCmdLine, szUpper, szTarget) > 0) return ALIAS_APPLIED;
  if (ReplaceAll(strCmdLine, szLower, szTarget) > 0) return ALIAS_APPLIED;
  // "-f:Dpr" gets here: the search above ignores case, but neither "DPR" nor "dpr" is there to
  // replace.
  return ALIAS_MIXED_CASE;
}

bool FillCmdLineBuffer(const CString& strCmdLine) {
  std::memset(m_szCmdLineBuffer, 0, sizeof m_szCmdLineBuffer);
  if (RefuseTooLong("Command line", std::strlen(strCmdLine.GetString()), sizeof m_szCmdLineBuffer)) return false;
  CopyText(m_szCmdLineBuffer, strCmdLine.GetString());
  return true;
}

bool IsRecognisedOption(const char* szBuffer) {
  for (const char* szOption : kRecognisedOptions) {
    // A match inside a longer word counts too, so the order of the table does not matter.
    if (ContainsWordNoCase(szBuffer, szOption)) return true;
  }
  return false;
}

bool TakeTail(char (&szParam)[kParamSize]) {
  std::memset(szParam, 0, sizeof szParam);
  char szWork[kCmdLineSize] = {};
  WorkCopy(szWork);
  const char* pComma = std::strchr(szWork, ',');
  if (pComma == nullptr) {
    PrintLine((std::string("m_szCmdLineBuffer:") + m_szCmdLineBuffer + " fail").c_str());
    return false;
  }
  // Only the first comma separates: "-f:PSENSOR,5,10" followed by a tab and "x" gives "5,10". Line
  // ends directly after the comma are skipped, so they do not make the tail empty.
  const char* pStart = pComma + 1;
  while (*pStart != '\0' && IsTokenEnd(*pStart)) ++pStart;
  std::size_t n = 0;
  while (pStart[n] != '\0' && !IsTokenEnd(pStart[n])) ++n;
  if (RefuseTooLong("Option tail", n, sizeof szParam)) return false;
  std::memcpy(szParam, pStart, n);
  szParam[n] = '\0';
  Trim(szParam);
  // Tested after the trim, so a tail of blanks alone is refused like a missing one.
  if (szParam[0] == '\0') {
    std::printf("szParam[1]:%s token fail\n", szParam);
    return false;
  }
  return true;
}

bool TakeToolTail(const char* szWord, char (&szParam)[kToolParamSize]) {
  std::memset(szParam, 0, sizeof szParam);
  const char* pStart = std::strstr(m_szCmdLineBuffer, szWord);
  if (pStart == nullptr) pStart = m_szCmdLineBuffer;
  if (RefuseTooLong("Option tail", std::strlen(pStart), sizeof szParam)) return false;
  CopyText(szParam, pStart);
  return true;
}

bool TakeAtParameter(char (&szParam)[kParamSize]) {
  std::memset(szParam, 0, sizeof szParam);
  char szWork[kCmdLineSize] = {};
  WorkCopy(szWork);
  const char* pOpen = std::strchr(szWork, '[');
  const char* pClose = std::strrchr(szWork, ']');
  if (pOpen == nullptr || pClose == nullptr) {
    PrintLine((std::string("m_szCmdLineBuffer:") + m_szCmdLineBuffer + " error").c_str());
    return false;
  }
  // Without this test a "]" before the "[" would make the length negative and wrap it to a huge
  // size. "[]" gives length 0, and an empty text still returns true, unlike in TakeTail.
  if (pClose > pOpen) {
    const std::size_t n = static_cast<std::size_t>(pClose - pOpen - 1);
    if (RefuseTooLong("-at: text", n, sizeof szParam)) return false;
    std::memcpy(szParam, pOpen + 1, n);
    szParam[n] = '\0';
  }
  return true;
}
