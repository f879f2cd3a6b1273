// The XML result file.
#include "core/xml_result.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "plat/afx_app.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/crt.h"
#include "plat/files.h"
#include "plat/profile.h"

using namespace plat;

namespace {

constexpr int kXmlTextSize = 128;  // name, value and limits as taken by the writer
constexpr int kBandSize = 20;      // the band of an RSSI name
constexpr DWORD kInfoValueSize = 512;
constexpr DWORD kPassPauseMs = 200;

// Open from the start call to the end call.
CStdioFile g_xmlFile;
// Whether a Result element is open in the file: a closing tag is written only for an open
// element, an element left open is closed before the next one opens and before "</Results>",
// so the file stays well formed whatever order the items report in.
bool g_bResultOpen = false;

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The five XML characters become entities. Control characters other than tab, LF and CR have no
// place in XML and are left out: a Ctrl-Z would also end the text-mode read of the
// post-processing and cut the file there.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') continue;
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

void Put(const std::string& line) {
  if (g_xmlFile.IsOpen()) g_xmlFile.WriteString(line.c_str());
}

void OpenResult(const std::string& line) {
  if (!g_xmlFile.IsOpen()) return;
  if (g_bResultOpen) Put("</Result>\n");
  Put(line);
  g_bResultOpen = true;
}

void CloseResult() {
  if (!g_bResultOpen) return;
  Put("</Result>\n");
  g_bResultOpen = false;
}

void PutData(const char* name, const std::string& escapedValue) {
  Put(std::string("<Data name=\"") + name + "\" value=\"" + escapedValue + "\"/>\n");
}

void PutVendorAndModule() {
  Put("<Data name=\"Vendor\" value=\"Tessari\"/>\n");
  PutData("module", Escaped(m_szModuleModel));
}

struct XmlItem {
  std::string name;  // as given (cut), for the tests on the name
  std::string value;
  std::string low;
  std::string up;
  std::string band;
  std::string status;
  std::string stamp;
};

// Reads one key of the item's info-file section (empty without an info file).
std::string InfoValue(const std::string& section, const char* key) {
  if (m_szXmlInfoIni[0] == '\0') return {};
  char value[kInfoValueSize] = {};
  GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, m_szXmlInfoIni);
  return value;
}

struct PairForm {
  const char* technology;  // "WCDMA" or "LTE"
  const char* first;       // port words
  const char* second;
  const char* firstPortLine;
  const char* secondPortLine;
  const char* sectionFormat;
};

void WriteRssiPair(const XmlItem& item, const PairForm& form) {
  char section[64] = {};
  FormatText(section, sizeof section, form.sectionFormat, item.band.c_str());
  const std::string low = InfoValue(section, "LowLimit");
  const std::string up = InfoValue(section, "UpLimit");
  const std::string rssi = InfoValue(section, "RSSI");
  // The first antenna's section stays for every later second-antenna step of its band: the info
  // file is removed only as a run whose command line names a first antenna starts.
  const std::string first = form.first;
  const std::string second = form.second;
  const std::string technology = std::string("<Data name=\"WWAN technology\" value=\"") + form.technology + "\"/>\n";
  const std::string bandLine = "<Data name=\"Band\" value=\"" + Escaped(item.band.c_str()) + "\"/>\n";
  const bool lte = std::strcmp(form.technology, "LTE") == 0;

  OpenResult("<Result name = \"Arguments\" status = \"1\" timestamp = \"" + item.stamp + "\">\n");
  Put(technology);
  Put(bandLine);
  Put(form.firstPortLine);
  PutData(("MinPower-" + first).c_str(), low.empty() ? item.low : Escaped(low.c_str()));
  PutData(("MaxPower-" + first).c_str(), up.empty() ? item.up : Escaped(up.c_str()));
  Put(form.secondPortLine);
  PutData(("MinPower-" + second).c_str(), item.low);
  PutData(("MaxPower-" + second).c_str(), item.up);
  PutData("FileName", Escaped(m_szXmlFileName));
  CloseResult();

  OpenResult("<Result name = \"DiscoveredNetwork-WWAN\" status = \"" + item.status + "\" timestamp = \"" + item.stamp +
             "\">\n");
  PutVendorAndModule();
  Put(technology);
  Put(bandLine);
  Put(form.firstPortLine);
  if (!low.empty()) {
    PutData(("MinSignalStrengthSpecifiedindBm-" + first).c_str(), Escaped(low.c_str()));
  } else {
    PutData(((lte ? "MinPower-" : "MinSignalStrengthSpecifiedindBm-") + first).c_str(), item.low);
  }
  if (!up.empty()) {
    PutData(("MaxSignalStrengthSpecifiedindBm-" + first).c_str(), Escaped(up.c_str()));
  } else {
    PutData(((lte ? "MaxPower-" : "MaxSignalStrengthSpecifiedindBm-") + first).c_str(), item.up);
  }
  PutData(("SignalStrengthObtainedindBm-" + first).c_str(), rssi.empty() ? item.value : Escaped(rssi.c_str()));
  Put(form.secondPortLine);
  PutData(("MinSignalStrengthSpecifiedindBm-" + second).c_str(), item.low);
  PutData(("MaxSignalStrengthSpecifiedindBm-" + second).c_str(), item.up);
  PutData(("SignalStrengthObtainedindBm-" + second).c_str(), item.value);
  CloseResult();
}

const PairForm kWcdmaMainAux{"WCDMA",
                             "main",
                             "aux",
                             "<Data name=\"Main Antenna port\" value=\"main\"/>\n",
                             "<Data name=\"Aux Antenna port\" value=\"aux\"/>\n",
                             "W_B_%s_MAIN"};
const PairForm kLteMainAux{"LTE",
                           "main",
                           "aux",
                           "<Data name=\"Main Antenna port\" value=\"main\"/>\n",
                           "<Data name=\"Aux Antenna port\" value=\"aux\"/>\n",
                           "L_B_%s_MAIN"};
const PairForm kLteM1M2{"LTE",
                        "m1",
                        "m2",
                        "<Data name=\"M1 Antenna port\" value=\"m1\"/>\n",
                        "<Data name=\"M2 Antenna port\" value=\"m2\"/>\n",
                        "L_B_%s_M1"};

void WriteCheckItem(const XmlItem& item) {
  const char* name = item.name.c_str();
  if (!m_bCheckInfoOpen) {
    m_bCheckInfoOpen = true;
    OpenResult("<Result name = \"CHECK_INFO\" status = \"" + item.status + "\" timestamp = \"" + item.stamp + "\">\n");
    PutVendorAndModule();
  }
  PutData(Escaped(name).c_str(), item.value);
  const bool ruleA = m_iScenarioMode == 0 &&
                     (Contains(name, "CHECK_VALUE") || Contains(name, "CHECK_ICCID") || Contains(name, "CHECK_AT") ||
                      Contains(name, "CHECK_IMSI")) &&
                     std::strcmp(name, "CHECK_ATR") != 0;
  bool ruleB = false;
  if (m_iAcmPortOpenFlag == 0) {
    static const char* const words[] = {"CHECK_ESIM_EID", "FIRMWARE", "MODEL", "IMEI", "ATR", "SIM_CARD",
                                        "DUAL_SIM_STATUS", "DEFAULTSIMSLOTSTATUS", "SIM_TYPE", "HW", "SN",
                                        "VZM_BIP_DISABLE", "VZM_BIP_ENABLE"};
    for (const char* word : words) ruleB = ruleB || Contains(name, word);
  }
  const bool ruleC = std::strcmp(name, "CHECK_ACCESS_LEVEL") == 0 || std::strcmp(name, "CHECK_ACCESS_LEVEL_ON") == 0;
  // Each rule that holds closes once; only an open element can be closed.
  for (const bool rule : {ruleA, ruleB, ruleC}) {
    if (rule) CloseResult();
  }
}

void WriteGnssItem(const XmlItem& item) {
  const std::string cnMin = Escaped(m_strGnssCnMin);
  const std::string cnMax = Escaped(m_strGnssCnMax);
  const std::string ttffMax = Escaped(m_strGnssTtffMax);
  if (m_bXmlNewFile) {
    OpenResult("<Result timestamp=\"" + item.stamp + "\" status=\"1\" name=\"Arguments\">\n");
    Put("<Data name=\"-TOOL-VER\" value=\"1.0.7.1\"/>\n");
    PutData("-CN-Min", cnMin);
    PutData("-CN-Max", cnMax);
    PutData("-TTFF-Max", ttffMax);
    PutData("-f", Escaped(m_szXmlFileName));
    CloseResult();
  }
  OpenResult("<Result name=\"GNSS\" timestamp=\"" + item.stamp + "\" status=\"" + item.status + "\">\n");
  PutVendorAndModule();
  PutData("CN-Min", cnMin);
  PutData("CN-Max", cnMax);
  PutData("TTFF-Max", ttffMax);
  if (m_strGnssTtff == "ERROR" || m_strGnssTtff == "No Response") {
    PutData("CN", Escaped(m_strGnssTtff));
  } else if (m_iGnssCn == 0) {
    PutData("CN", "");
  } else {
    PutData("CN", std::to_string(m_iGnssCn));
  }
  PutData("TTFF", item.value);
  if (m_iScenarioMode == 1) CloseResult();
  if ((Contains(m_szModel, "K416") || Contains(m_szModel, "K412")) && m_iAcmPortOpenFlag == 0) CloseResult();
}

void WriteItem(const XmlItem& item) {
  const char* name = item.name.c_str();
  if (Contains(name, "CHECK_")) {
    WriteCheckItem(item);
  } else if (Contains(name, "WCDMA_RX_RSSI")) {
    if (!Contains(name, "MAIN") && Contains(name, "DIV")) WriteRssiPair(item, kWcdmaMainAux);
  } else if (Contains(name, "LTE_RX_RSSI")) {
    if (Contains(name, "MAIN")) return;
    if (Contains(name, "DIV")) {
      WriteRssiPair(item, kLteMainAux);
    } else if (!Contains(name, "M1") && Contains(name, "M2")) {
      WriteRssiPair(item, kLteM1M2);
    }
  } else if (Contains(name, "GPS")) {
    OpenResult("<Result name = \"GNSS\" status = \"" + item.status + "\" timestamp = \"" + item.stamp + "\">\n");
    PutVendorAndModule();
    PutData(Escaped(name).c_str(), item.value);
    CloseResult();
  } else if (Contains(name, "GNSS")) {  // GNSS_ATMETHOD included
    WriteGnssItem(item);
  } else {
    OpenResult("<Result name = \"Others\" status = \"" + item.status + "\" timestamp = \"" + item.stamp + "\">\n");
    PutVendorAndModule();
    PutData(Escaped(name).c_str(), item.value);
    // An ACM item's element stays open for the result-end call.
    if (!Contains(name, "ACM")) CloseResult();
  }
}

void StartFile() {
  g_xmlFile.Close();
  g_bResultOpen = false;
  if (GetFileAttributesA(m_szXmlFile) == INVALID_FILE_ATTRIBUTES) {
    m_bXmlNewFile = true;
    if (!g_xmlFile.Open(m_szXmlFile, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) return;
    Put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    Put("<Results>\n");
  } else {
    m_bXmlNewFile = false;
    if (!g_xmlFile.Open(m_szXmlFile, CStdioFile::modeCreate | CStdioFile::modeNoTruncate | CStdioFile::modeReadWrite |
                                         CStdioFile::typeText)) {
      return;
    }
    g_xmlFile.SeekToEnd();
  }
}

void EndFile() {
  if (!g_xmlFile.IsOpen()) return;
  CloseResult();
  Put("</Results>\n");
  g_xmlFile.Close();
  FixXmlResultsEnd();
}

enum class ScanResult { kNotOpened, kRead, kReadError };

// Start offsets of the lines that are exactly "</Results>" (line end not counted).
ScanResult FindResultsEnds(std::vector<long>* offsets) {
  std::FILE* file = plat::fopen(m_szXmlFile, "rb");
  if (file == nullptr) return ScanResult::kNotOpened;
  std::string line;
  long start = 0;
  long position = 0;
  int c;
  auto finish = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "</Results>") offsets->push_back(start);
    line.clear();
  };
  while ((c = std::fgetc(file)) != EOF) {
    ++position;
    if (c == '\n') {
      finish();
      start = position;
    } else {
      line += static_cast<char>(c);
    }
  }
  finish();
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok ? ScanResult::kRead : ScanResult::kReadError;
}

void ShowFileError(const char* what) {
  char text[kPathSize + 64] = {};
  FormatText(text, sizeof text, "%s %s", what, m_szXmlFile);
  AfxMessageBox(text);
}

}  // namespace

int WriteXmlResult(int iKind, const char* szName, int iStatus, const char* szValue, const char* szLowLimit,
                   const char* szUpLimit) {
  if (!m_bCreateLogFolder) return 0;
  char szCut[kXmlTextSize] = {};
  XmlItem item;
  CopyText(szCut, szName);
  item.name = szCut;
  CopyText(szCut, szValue);
  item.value = Escaped(szCut);
  CopyText(szCut, szLowLimit);
  item.low = Escaped(szCut);
  CopyText(szCut, szUpLimit);
  item.up = Escaped(szCut);

  if (Contains(item.name.c_str(), "RX_RSSI")) {
    const auto b = item.name.find('B');
    if (b == std::string::npos) return 0;
    char szBand[kBandSize] = {};
    CopyText(szBand, item.name.c_str() + b + 1);
    Trim(szBand);
    if (szBand[0] == '\0') return 0;
    item.band = szBand;
  }

  const std::string number = std::to_string(iStatus);
  item.status = (number.find('0') != std::string::npos || number.find('1') == std::string::npos) ? "1" : "0";

  SYSTEMTIME now{};
  GetLocalTime(&now);
  char szStamp[32] = {};
  FormatText(szStamp, sizeof szStamp, "%02d/%02d/%04d %02d:%02d:%02d", now.wMonth, now.wDay, now.wYear, now.wHour,
             now.wMinute, now.wSecond);
  item.stamp = szStamp;

  switch (iKind) {
    case XML_START:
      StartFile();
      break;
    case XML_END:
      EndFile();
      break;
    case XML_RESULT_END:
      if (m_iAcmPortOpenFlag == 1) CloseResult();
      break;
    case XML_ITEM:
      if (g_xmlFile.IsOpen()) WriteItem(item);
      break;
    default:
      break;
  }
  return 0;
}

void FixXmlResultsEnd() {
  std::vector<long> ends;
  const ScanResult scan = FindResultsEnds(&ends);
  if (scan == ScanResult::kNotOpened) return;
  if (scan == ScanResult::kReadError) {
    ShowFileError("Read error:");
    RemoveBlankLines();
    return;
  }
  Sleep(kPassPauseMs);
  // Every "</Results>" line but the last is blanked, the first left each pass.
  for (std::size_t pass = 0; pass + 1 < ends.size(); ++pass) {
    Sleep(kPassPauseMs);
    std::FILE* file = plat::fopen(m_szXmlFile, "r+b");
    if (file == nullptr) {
      ShowFileError("Write error:");
      break;
    }
    const bool ok = std::fseek(file, ends[pass], SEEK_SET) == 0 && std::fwrite("          ", 1, 10, file) == 10;
    if (std::fclose(file) != 0 || !ok) {
      ShowFileError("Write error:");
      break;
    }
  }
  RemoveBlankLines();
}

void RemoveBlankLines() {
  CStdioFile in;
  if (!in.Open(m_szXmlFile, CStdioFile::modeRead | CStdioFile::typeText)) return;
  char szDir[kPathSize] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof szDir, szDir);
  char szTmp[kPathSize] = {};
  if (n == 0 || n >= sizeof szDir || !FormatText(szTmp, sizeof szTmp, "%s\\LOG\\tmp.xml", szDir)) return;
  CStdioFile out;
  if (!out.Open(szTmp, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) return;
  CString line;
  bool ok = true;
  while (in.ReadString(line)) {
    if (line.IsEmpty() || IsBlankLine(line)) continue;
    ok = out.WriteString(line) && out.WriteString("\n") && ok;
  }
  in.Close();
  out.Close();
  if (ok) CopyFileA(szTmp, m_szXmlFile, FALSE);
}

bool IsBlankLine(const char* szLine) {
  if (szLine == nullptr) return true;
  for (const char* p = szLine; *p != '\0'; ++p) {
    if (std::strchr(" \t\n\v\f\r", *p) == nullptr) return false;
  }
  return true;
}
