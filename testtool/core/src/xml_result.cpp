// The XML result file.
#include "core/xml_result.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/access_code_mask.h"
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

// The Result elements open in the file, outermost first. A closing tag is written only for an
// open element and every open element is closed before "</Results>", so the file stays well
// formed whatever order the items report in. Only a CHECK_INFO element holds another: while the
// ACM flag is set, items that report between CHECK items nest in it (see OpenResult).
std::vector<bool> g_openResults;  // true for a CHECK_INFO element
// Where this run's text starts in the file: what an earlier run left open is closed there.
long g_runStart = -1;
// Where the status digit of the open CHECK_INFO element stands in the file (-1: none open), and
// whether every datum written into it so far passed.
long g_checkInfoStatusAt = -1;
bool g_checkInfoPassed = false;

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The length of the UTF-8 sequence at `at` when it encodes a character that XML takes, else 0
// (a byte of another code page, a cut or overlong sequence, a surrogate, U+FFFE and U+FFFF).
std::size_t XmlCharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned long code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
  return n;
}

// A byte that is no part of a UTF-8 character: the file declares UTF-8, so it goes in as the
// character of that byte value (0xE9 as "&#xE9;", é), which keeps the module's byte readable.
void AppendByteReference(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += "&#x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
  *out += ';';
}

// Text as XML holds it: the five XML characters become entities, a line break a character
// reference (the value stays on its line, and a reader gets the break back), and bytes that are
// not UTF-8 references to their byte values. Control characters other than tab, LF and CR have
// no place in XML and are left out: a Ctrl-Z would also end a text-mode read of the file there.
std::string Escaped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t n = XmlCharLength(text, at);
      if (n == 0) {
        AppendByteReference(static_cast<unsigned char>(c), &out);
        ++at;
      } else {
        out.append(text, at, n);
        at += n;
      }
      continue;
    }
    ++at;
    if (IsDroppedControl(c)) continue;
    switch (c) {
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
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}
std::string Escaped(const char* text) { return Escaped(std::string_view(text != nullptr ? text : "")); }
std::string Escaped(const plat::CString& text) { return Escaped(text.GetString()); }

// The file is kept well formed at every moment: it always ends with the end tags of the
// elements open in it and "</Results>". Each call's text goes in where those end tags begin and
// is followed by the end tags as they stand after it, so that a run that ends anywhere (killed,
// refused, ended by a helper) leaves a file that a reader takes as it is. The file is first
// grown by blanks (which may stand after the root) to its new length: on a full disk that step
// fails and the file keeps its old text, so the file is never left half overwritten.
std::FILE* g_xml = nullptr;
long g_tailAt = -1;   // where the end tags at the file's end begin
long g_fileEnd = 0;   // the file's length
std::string g_pending;  // this call's text, not yet in the file

void CloseXml() {
  if (g_xml != nullptr) std::fclose(g_xml);
  g_xml = nullptr;
  g_pending.clear();
}

// The results of the run can no longer be written: the run's end reports it.
void XmlFailed() {
  m_bResultFilesFailed = true;
  CloseXml();
}

bool WriteAt(long at, const std::string& bytes) {
  return std::fseek(g_xml, at, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), g_xml) == bytes.size() &&
         std::fflush(g_xml) == 0;
}

void Commit() {
  if (g_xml == nullptr) return;
  std::string block = g_pending;
  for (std::size_t i = 0; i < g_openResults.size(); ++i) block += "</Result>\r\n";
  block += "</Results>\r\n";
  const long end = g_tailAt + static_cast<long>(block.size());
  if (end > g_fileEnd) {
    if (!WriteAt(g_fileEnd, std::string(static_cast<std::size_t>(end - g_fileEnd), ' '))) return XmlFailed();
    g_fileEnd = end;
  } else {
    block.append(static_cast<std::size_t>(g_fileEnd - end), ' ');
  }
  if (!WriteAt(g_tailAt, block)) return XmlFailed();
  g_tailAt += static_cast<long>(g_pending.size());
  g_pending.clear();
}

// A line of the writer ("\n" ended) goes into the file ended by CR LF.
void Put(const std::string& line) {
  if (g_xml == nullptr) return;
  for (const char c : line) {
    if (c == '\n') g_pending += '\r';
    g_pending += c;
  }
}

void CloseResult() {
  if (g_openResults.empty()) return;
  Put("</Result>\n");
  if (g_openResults.back()) g_checkInfoStatusAt = -1;
  g_openResults.pop_back();
}

// A CHECK_INFO element passes only while every datum in it passed: the first failed one turns the
// status its opening line was written with to "0", in place (the same single digit).
void MarkCheckInfoFailed() {
  if (!g_checkInfoPassed || g_checkInfoStatusAt < 0 || g_xml == nullptr) return;
  g_checkInfoPassed = false;
  if (g_checkInfoStatusAt >= g_tailAt) {  // still in this call's text
    const auto at = static_cast<std::size_t>(g_checkInfoStatusAt - g_tailAt);
    if (at < g_pending.size() && g_pending[at] == '1') g_pending[at] = '0';
    return;
  }
  if (!WriteAt(g_checkInfoStatusAt, "0")) XmlFailed();
}

bool CheckInfoHoldsOthers() { return m_iAcmPortOpenFlag == 1; }

// An item's element: the open element is closed first, except a CHECK_INFO element while the
// ACM flag is set, which stays open around the items between its CHECK items.
void OpenResult(const std::string& line) {
  if (g_xml == nullptr) return;
  while (!g_openResults.empty() && !(g_openResults.back() && CheckInfoHoldsOthers())) CloseResult();
  Put(line);
  g_openResults.push_back(false);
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

// The CHECK items write into the open CHECK_INFO element; without one (none yet, or it was
// closed) they open a fresh one, so that no datum stands outside a Result element.
void EnsureCheckInfo(const XmlItem& item) {
  while (!g_openResults.empty() && !g_openResults.back()) CloseResult();
  if (!g_openResults.empty()) return;
  m_bCheckInfoOpen = true;
  const std::string head = "<Result name = \"CHECK_INFO\" status = \"";
  g_checkInfoStatusAt =
      g_xml != nullptr ? g_tailAt + static_cast<long>(g_pending.size()) + static_cast<long>(head.size()) : -1;
  g_checkInfoPassed = item.status == "1";
  Put(head + item.status + "\" timestamp = \"" + item.stamp + "\">\n");
  g_openResults.push_back(true);
  PutVendorAndModule();
}

void WriteCheckItem(const XmlItem& item) {
  const char* name = item.name.c_str();
  EnsureCheckInfo(item);
  PutData(Escaped(name).c_str(), item.value);
  if (item.status != "1") MarkCheckInfoFailed();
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

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The whole file in bytes; false when it cannot be opened or read.
bool ReadWhole(const char* szPath, std::string* bytes) {
  std::FILE* file = plat::fopen(szPath, "rb");
  if (file == nullptr) return false;
  // One read of what the file holds now, straight into the text, then whatever it grew by
  // meanwhile.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      bytes->resize(static_cast<std::size_t>(size));
      bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file));
    }
  }
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Where the root's end tag begins when the file ends with it (blanks after it allowed), else
// -1; *size gets the file's length.
long RootEndAt(const char* szPath, long* size) {
  *size = 0;
  std::FILE* file = plat::fopen(szPath, "rb");
  if (file == nullptr) return -1;
  std::string last;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    *size = std::ftell(file);
    const long from = *size > 256 ? *size - 256 : 0;
    if (*size > 0 && std::fseek(file, from, SEEK_SET) == 0) {
      char bytes[256];
      last.assign(bytes, std::fread(bytes, 1, sizeof bytes, file));
    }
  }
  std::fclose(file);
  const std::size_t end = last.find_last_not_of(" \t\r\n");
  constexpr std::string_view kRootEnd = "\n</Results>";
  if (end == std::string::npos || end + 1 < kRootEnd.size() ||
      std::string_view(last).substr(end + 1 - kRootEnd.size(), kRootEnd.size()) != kRootEnd) {
    return -1;
  }
  return *size - static_cast<long>(last.size()) + static_cast<long>(end + 2 - kRootEnd.size());
}

// A file that an earlier run left empty (killed before its header reached the disk) is begun
// anew. A file that does not end with the root's end tag, or lacks the header (which is then
// put in front: the file is taken as new), is put right first, as the end-of-run fix-up does;
// then this run's text goes in before the root's end tag.
void StartFile() {
  CloseXml();
  g_openResults.clear();
  g_runStart = -1;
  g_checkInfoStatusAt = -1;
  std::string head;
  bool empty = GetFileAttributesA(m_szXmlFile) == INVALID_FILE_ATTRIBUTES;
  if (std::FILE* file = plat::fopen(m_szXmlFile, "rb")) {
    char bytes[sizeof kDeclaration] = {};
    head.assign(bytes, std::fread(bytes, 1, sizeof kDeclaration - 1, file));
    std::fclose(file);
    empty = head.empty();
  }
  if (empty) {
    m_bXmlNewFile = true;
    g_xml = plat::fopen(m_szXmlFile, "wb");
    if (g_xml == nullptr) return XmlFailed();
    g_tailAt = g_fileEnd = 0;
    Put(std::string(kDeclaration) + "\n");
    Put("<Results>\n");
    Commit();
    return;
  }
  m_bXmlNewFile = head != kDeclaration;
  long size = 0;
  long rootEnd = m_bXmlNewFile ? -1 : RootEndAt(m_szXmlFile, &size);
  if (rootEnd < 0) {
    FixXmlResultsEnd();
    rootEnd = RootEndAt(m_szXmlFile, &size);
    if (rootEnd < 0) return XmlFailed();
  }
  g_xml = plat::fopen(m_szXmlFile, "r+b");
  if (g_xml == nullptr) return XmlFailed();
  g_tailAt = g_runStart = rootEnd;
  g_fileEnd = size;
}

void EndFile() {
  if (g_xml == nullptr) return;
  while (!g_openResults.empty()) CloseResult();
  Commit();
  CloseXml();
  FixXmlResultsEnd();
}

// The file's lines in order, with the start offset of each; the line ends are not kept, a last
// line without its line end (cut by a kill) is marked. The lines are views into the file's bytes.
struct FileLine {
  long start;
  std::string_view text;
  bool ended;
  bool crlf;  // ended by CR LF: the text and "\r\n" are the line's bytes in the file
};

template <class Each>
void ForEachLine(std::string_view all, Each each) {
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    const bool ended = end != std::string_view::npos;
    std::string_view text = all.substr(at, (ended ? end : all.size()) - at);
    const bool cr = !text.empty() && text.back() == '\r';
    if (cr) text.remove_suffix(1);
    each(FileLine{static_cast<long>(at), text, ended, ended && cr});
    at = ended ? end + 1 : all.size();
  }
}

// A line that is blank as a C string (IsBlankLine): what stands before a zero byte in it.
bool IsBlank(std::string_view line) {
  for (const char c : line) {
    if (c == '\0') break;
    if (c != ' ' && (c < '\t' || c > '\r')) return false;  // blank, tab, LF, VT, FF, CR
  }
  return true;
}

// Writes a rewritten file from the lines of the old one. A line kept with the CR LF it has in the
// file joins the stretch of such lines before it, and each stretch goes out in one piece straight
// from the old file's bytes: a file that earlier runs ended normally is mostly such lines, and it
// is written a stretch at a time, without a second copy of it in memory.
class LineWriter {
 public:
  LineWriter(std::string_view bytes, std::FILE* file) : bytes_(bytes), file_(file) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // The line, ended by CR LF.
  void Keep(const FileLine& line) {
    const auto start = static_cast<std::size_t>(line.start);
    if (!line.crlf) {
      Add(line.text);
      Add("\r\n");
      return;
    }
    if (to_ != start) {
      Flush();
      from_ = start;
    }
    to_ = start + line.text.size() + 2;
  }
  // Text of the writer's own.
  void Add(std::string_view text) {
    Flush();
    Put(text);
  }
  // Writes the stretch it holds; called once more at the end.
  void Flush() {
    if (to_ > from_) Put(bytes_.substr(from_, to_ - from_));
    from_ = to_ = 0;
  }
  // Every byte reached the file's stream.
  bool Written() const { return written_; }

 private:
  void Put(std::string_view text) {
    written_ = written_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  }

  std::string_view bytes_;
  std::FILE* file_;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  bool written_ = true;
};

// A line of the file that an earlier version of the tool wrote with the module's bytes as they
// came: a byte that is not UTF-8 or a control character (a CR is white space to XML and stays).
bool NeedsMending(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t n = XmlCharLength(text, at);
      if (n == 0) return true;
      at += n;
      continue;
    }
    if (c < 0x20 && c != '\t' && c != '\r') return true;
    ++at;
  }
  return false;
}

// The line as the writer writes such text today: bytes that are not UTF-8 as references to their
// byte values, control characters left out.
std::string Mended(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t n = XmlCharLength(text, at);
      if (n == 0) {
        AppendByteReference(c, &out);
        ++at;
      } else {
        out.append(text, at, n);
        at += n;
      }
      continue;
    }
    if (c >= 0x20 || c == '\t' || c == '\r') out += static_cast<char>(c);
    ++at;
  }
  return out;
}

// The file as it stands after a run: the header once at the top, every Result element closed,
// one "</Results>" at the end, no blank lines. An element that an earlier run left open (killed,
// or a scenario without its end) is closed where the next run's text begins, and wherever an
// element opens that it cannot hold (only CHECK_INFO holds another element, one deep); a line
// cut by a kill, a stray closing tag and earlier headers and root ends are left out. A file
// that runs ended normally comes out as before: its lines without the blank ones and without
// the earlier "</Results>" lines. Earlier versions of the tool wrote a value's line breaks and
// the module's bytes as they came: such a Data element, split over lines, is joined again with
// its line breaks as references, and bytes that are not UTF-8 become references to their values.
void WriteRepaired(std::string_view bytes, long runStart, LineWriter& writer) {
  writer.Add(kDeclaration);
  writer.Add("\r\n<Results>\r\n");
  std::vector<bool> open;  // true for a CHECK_INFO element
  auto closeTop = [&] {
    writer.Add("</Result>\r\n");
    open.pop_back();
  };
  auto keep = [&](const FileLine& line) {
    if (!NeedsMending(line.text)) return writer.Keep(line);
    writer.Add(Mended(line.text));
    writer.Add("\r\n");
  };
  // The start of a Data element whose value a line break split, and its later lines so far.
  std::string split;
  bool inSplit = false;
  auto valuePart = [](std::string_view part) {
    std::string text(part);
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
      text += "&#13;";
    }
    return text;
  };
  ForEachLine(bytes, [&](const FileLine& line) {
    if (runStart >= 0 && line.start == runStart) {
      while (!open.empty()) closeTop();
      inSplit = false;
    }
    const std::string_view text = line.text;
    if (inSplit) {
      inSplit = false;
      if (line.ended && text.find('<') == std::string_view::npos) {
        const std::size_t close = text.find('>');
        if (close == std::string_view::npos) {
          split += "&#10;" + valuePart(text);
          inSplit = true;
          return;
        }
        if (close == text.size() - 1 && text.ends_with("/>")) {
          split += "&#10;" + std::string(text);
          writer.Add(Mended(split));
          writer.Add("\r\n");
          return;
        }
      }
    }
    if (!line.ended || IsBlank(text) || text == kDeclaration || text == "<Results>" || text == "</Results>") return;
    if (text == "</Result>") {
      if (!open.empty()) {
        writer.Keep(line);
        open.pop_back();
      }
      return;
    }
    // One tag: "<" first, ">" last, neither in between.
    const bool isTag = text.front() == '<' && text.back() == '>' && text.find('<', 1) == std::string_view::npos &&
                       text.find('>') == text.size() - 1;
    if (!isTag) {
      if (text.starts_with("<Data ") && text.find('<', 1) == std::string_view::npos &&
          text.find('>') == std::string_view::npos) {
        split = valuePart(text);
        inSplit = true;
      }
      return;
    }
    if (text.starts_with("<Result ")) {
      if (text.ends_with("/>")) return;
      const bool checkInfo = text.find("name = \"CHECK_INFO\"") != std::string_view::npos;
      while (!open.empty() && (checkInfo || !open.back() || open.size() > 1)) closeTop();
      keep(line);
      open.push_back(checkInfo);
    } else if (text.starts_with("<Data ") && text.ends_with("/>")) {
      keep(line);
    }
  });
  while (!open.empty()) closeTop();
  writer.Add("</Results>\r\n");
}

// The folder's temporary file of the rewrite: tmp.xml beside the XML file.
bool TempPath(char (&szTmp)[kPathSize]) {
  CopyText(szTmp, m_szXmlFile);
  char* cut = std::strrchr(szTmp, '\\');
  const std::size_t folder = cut == nullptr ? 0 : static_cast<std::size_t>(cut - szTmp) + 1;
  szTmp[folder] = '\0';
  return FormatText(szTmp + folder, sizeof szTmp - folder, "tmp.xml");
}

void ShowFileError(const char* what) {
  char text[kPathSize + 64] = {};
  FormatText(text, sizeof text, "%s %s", what, m_szXmlFile);
  AfxMessageBox(text);
}

}  // namespace

int WriteXmlResult(int iKind, const char* szName, int iStatus, const char* szValue, const char* szLowLimit,
                   const char* szUpLimit) {
  // Every failed item counts for the run's final verdict, also one whose file is not written.
  if (iKind == XML_ITEM && iStatus == 1) m_iTestFailed = 1;
  if (!m_bCreateLogFolder) return 0;
  char szCut[kXmlTextSize] = {};
  XmlItem item;
  CopyText(szCut, szName);
  item.name = szCut;
  CopyText(szCut, szValue);
  item.value = Escaped(MaskAccessCode(szCut));
  CopyText(szCut, szLowLimit);
  item.low = Escaped(MaskAccessCode(szCut));
  CopyText(szCut, szUpLimit);
  item.up = Escaped(MaskAccessCode(szCut));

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
      Commit();
      break;
    case XML_ITEM:
      if (g_xml != nullptr) WriteItem(item);
      Commit();
      break;
    default:
      break;
  }
  return 0;
}

namespace {

// One read of the XML file and one write of what replaces it: the new text goes into tmp.xml,
// which then takes the file's place in one step, so that a run killed meanwhile leaves the old
// file or the new one, never a part.
void RewriteXmlFile(void (*transform)(std::string_view, long, LineWriter&)) {
  std::string bytes;
  if (GetFileAttributesA(m_szXmlFile) == INVALID_FILE_ATTRIBUTES) return;
  if (!ReadWhole(m_szXmlFile, &bytes)) {
    m_bResultFilesFailed = true;
    ShowFileError("Read error:");
    return;
  }
  char szTmp[kPathSize] = {};
  std::FILE* file = TempPath(szTmp) ? plat::fopen(szTmp, "wb") : nullptr;
  if (file == nullptr) {
    m_bResultFilesFailed = true;
    return;
  }
  // A stream buffer of its own, so that a file of short lines still goes out in few writes.
  std::vector<char> buffer(64 * 1024);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  LineWriter writer(bytes, file);
  transform(bytes, g_runStart, writer);
  writer.Flush();
  const bool written = std::fclose(file) == 0 && writer.Written();
  if (!written || !MoveFileExA(szTmp, m_szXmlFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    // The file keeps its old text; a part of the new one is not left beside it.
    DeleteFileA(szTmp);
    m_bResultFilesFailed = true;
    ShowFileError("Write error:");
  }
}

void WriteWithoutBlankLines(std::string_view bytes, long, LineWriter& writer) {
  ForEachLine(bytes, [&](const FileLine& line) {
    if (!IsBlank(line.text)) writer.Keep(line);
  });
}

}  // namespace

void FixXmlResultsEnd() {
  RewriteXmlFile(WriteRepaired);
  g_runStart = -1;
}

void RemoveBlankLines() { RewriteXmlFile(WriteWithoutBlankLines); }

bool IsBlankLine(const char* szLine) {
  if (szLine == nullptr) return true;
  for (const char* p = szLine; *p != '\0'; ++p) {
    if (std::strchr(" \t\n\v\f\r", *p) == nullptr) return false;
  }
  return true;
}
