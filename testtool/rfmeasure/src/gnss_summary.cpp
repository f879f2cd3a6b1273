/*
 * Reads the log the GNSS tool left behind, prints the satellites of its GSV sentences and keeps
 * the highest SNR among them in m_iGnssCn. ParseGnssLog takes the log line by line; a GSV sentence
 * with its checksum mark passes through SummariseGsvLine and CollectGsvSatellites to
 * PrintGnssSummary, which splits it and updates the maximum. The heading tag and the SNR count
 * carry over from line to line, so ParseGnssLog resets both first.
 */
#include "rfmeasure/gnss_summary.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "rfmeasure/outside_tool.h"

using namespace plat;

int m_iGnssFixTime = 0;
CString m_strGsvTag;
int m_iGnssSnrCount = 0;
bool m_bGnssSummaryBanner = false;
bool m_bGnssNoTtff = false;
bool m_bGnssDebug = false;
CString m_strGnssRequestId;

namespace {

struct Constellation {
  const char* szSentence;  // as it stands in a line
  const char* szTag;       // the word of the summary
};
// Callers pass the index plus 1, so the order counts, and the bounds 1 to 5 and the loop in
// SummariseGsvLine must follow a change of length.
constexpr Constellation kConstellations[] = {
    {"$GPGSV", "GPGSV"}, {"$GLGSV", "GLGSV"}, {"$GQGSV", "GQGSV"}, {"$GBGSV", "GBGSV"}, {"$GAGSV", "GAGSV"},
};

// The sentence's comma-separated fields (field 0 the sentence name).
std::vector<std::string> Fields(const char* szSentence) {
  // Starting with one empty field keeps the result non-empty; ",," adds an empty field, so later
  // positions stay right.
  std::vector<std::string> fields(1);
  for (const char* p = szSentence; *p != '\0'; ++p) {
    if (*p == ',') {
      fields.emplace_back();
    } else if (*p != '\r' && *p != '\n') {
      fields.back() += *p;
    }
  }
  return fields;
}

}  // namespace

bool GnssFixWindowMs(int iFixTime, int* piWindowMs) {
  // 2147483 s with a 32-bit int; one second more would overflow the product below.
  constexpr int kMaxFixTime = INT_MAX / 1000;
  *piWindowMs = 0;
  if (iFixTime > kMaxFixTime) {
    char szMessage[128] = {};
    FormatText(szMessage, sizeof szMessage, "GNSS fix time %d s is longer than a capture window holds (at most %d s), nothing run",
               iFixTime, kMaxFixTime);
    WriteLog("%s", szMessage);
    std::printf("%s\n", szMessage);
    return false;
  }
  // Zero or a negative time is accepted and leaves the window at 0 ms; 30 gives 30000.
  if (iFixTime > 0) *piWindowMs = iFixTime * 1000;
  return true;
}

bool GnssLogPath(char* szPath, int iSize) {
  // The folder choice must match the redirect target built in TEST_GNSS, or the parsers open a
  // different file.
  if (m_bCreateLogFolder) return FormatText(szPath, static_cast<std::size_t>(iSize), "%s\\LOG\\tmp.log", m_szCurrentDir);
  return FormatText(szPath, static_cast<std::size_t>(iSize), "%s\\tmp.log", m_szCurrentDir);
}

void PrintGnssSummary(int iConstellation, const char* szSentence, const char* szSatellites) {
  if (iConstellation < 1 || iConstellation > 5 || szSentence == nullptr) return;
  const Constellation& c = kConstellations[iConstellation - 1];
  std::string text;
  // Three $GPGSV lines in a row give one heading; a $GLGSV line after them gives the next.
  if (std::strstr(szSentence, m_strGsvTag.GetString()) == nullptr) {
    text += std::string("\r\n") + c.szTag + " Satellite Sum: " + (szSatellites != nullptr ? szSatellites : "") + "\r\n";
    m_strGsvTag = c.szTag;
  }
  const std::vector<std::string> fields = Fields(szSentence);
  for (std::size_t k = 0; k < 4; ++k) {
    // A satellite takes four fields from field 4 on, PRN first and SNR last: k = 1 reads fields 8
    // and 11.
    const std::size_t prnAt = 4 + 4 * k;
    const std::size_t snrAt = 7 + 4 * k;
    if (prnAt >= fields.size()) break;
    const std::string& prn = fields[prnAt];
    if (prn.empty() || prn.find('*') != std::string::npos) continue;
    text += "PRN " + prn + " ";
    std::string snr = snrAt < fields.size() ? fields[snrAt] : std::string();
    // The last SNR carries the checksum: "41*7A" becomes "41".
    if (const std::size_t star = snr.find('*'); star != std::string::npos) snr.erase(star);
    if (!snr.empty()) {
      ++m_iGnssSnrCount;
      const int value = LeadingInt(snr.c_str());
      // The first SNR of a log replaces whatever m_iGnssCn held; later ones can only raise it.
      if (m_iGnssSnrCount == 1 || value > m_iGnssCn) m_iGnssCn = value;
    }
    text += "SNR " + snr + ",";
  }
  text += "\r\n";
  if (m_bGnssSummaryBanner) {
    m_bGnssSummaryBanner = false;
    const char* szBanner = "\n****************************** GNSS Test Summary ******************************\n";
    WriteLog("%s", szBanner);
    std::printf("%s", szBanner);
  }
  WriteLog("%s\n", text.c_str());
  std::printf("%s\n", text.c_str());
}

void CollectGsvSatellites(int iConstellation, const char* szSentence) {
  if (iConstellation < 1 || iConstellation > 5 || szSentence == nullptr) return;
  const std::vector<std::string> fields = Fields(szSentence);
  PrintGnssSummary(iConstellation, szSentence, fields.size() > 3 ? fields[3].c_str() : "");
}

void SummariseGsvLine(const char* szLine) {
  if (std::strchr(szLine, '*') == nullptr) return;  // cut off before its checksum
  for (int i = 0; i < 5; ++i) {
    if (std::strstr(szLine, kConstellations[i].szSentence) != nullptr) CollectGsvSatellites(i + 1, szLine);
  }
}

void ParseGnssLog() {
  // A word no GSV sentence contains, so the first one gets its heading.
  m_strGsvTag = "Hello";
  m_iGnssSnrCount = 0;
  char szPath[kPathSize] = {};
  if (!GnssLogPath(szPath, sizeof szPath)) return;
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeRead | CStdioFile::typeText)) return;
  CString strLine;
  while (file.ReadString(strLine)) SummariseGsvLine(strLine.GetString());
  file.Close();
}
