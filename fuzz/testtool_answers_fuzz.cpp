// The test tool's readers of what the module and the outside tools give back: the items run over
// a COM link whose answers come from the input (the harness stands in for the COM transport), and
// the readers of the MBIM answers, the NMEA capture, the GNSS tool's output and the result-check
// files read the input as those bytes. Every reader takes any bytes without a fault and leaves
// the record's texts within their buffers.
//
// The input: one byte that picks the reader, then the answers (or the bytes) it reads; answers
// are separated by NUL bytes and given in turn to the item's commands (an empty answer, "no
// answer", once they are used up).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/access_level_item.h"
#include "core/check_item.h"
#include "core/com_transport.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/result_check_item.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "plat/safearray.h"
#include "rfmeasure/gnss_at_item.h"
#include "rfmeasure/gnss_summary.h"
#include "rfmeasure/gnss_tool_item.h"
#include "rfmeasure/rx_items.h"
#include "rftables/ant_data_lut_item.h"
#include "rftables/k412_ant_control_item.h"
#include "rftables/mipi_tuner_item.h"
#include "rftables/sar_table_compare.h"
#include "rftables/tx_power_items.h"

namespace {

// Filled anew from the input on each run and handed out by ComSendAt in order, so the items of one
// run share a single queue and a later item gets only what the earlier ones left.
std::vector<std::string> g_answers;
// Counts the answers asked for, not those found: it keeps growing past the end of g_answers, where
// ComSendAt answers with an empty text.
std::size_t g_next = 0;

template <std::size_t N>
void CheckEnded(const char (&szText)[N], const char* what) {
  // The search stops at N bytes because a strlen on a text that lost its NUL would itself read
  // past the buffer. Taking the array by reference keeps its real size; a plain pointer does not
  // compile here.
  if (std::memchr(szText, '\0', N) == nullptr) fuzz::Broken(what);
}

void CheckRecord() {
  CheckEnded(stTest.szTestItem, "the record's item name left its buffer");
  CheckEnded(stTest.szTestValue, "the record's value left its buffer");
  CheckEnded(stTest.szErrorCode, "the record's error code left its buffer");
  CheckEnded(stTest.szLowLimit, "the record's limit left its buffer");
  CheckEnded(stTest.szUpLimit, "the record's limit left its buffer");
  CheckEnded(m_szAtResponse, "the answer buffer lost its NUL");
}

void Item(const char* szName, const char* szModel) {
  PrepareTestRecord(&stTest, szName);
  CopyText(m_szModel, szModel);
}

void ReceiveLevels() {
  Item("LTE_RX", "K414");
  TEST_K414_LTE_RX("RSSI_MAIN,1,300,-50,20", &stTest);
  TEST_K414_WCDMA_RX("RSSI_DIV,1,10700,-70,20", &stTest);
  Item("LTE_RX", "K416");
  TEST_K416_LTE_RX("RSSI_M1,3,1575,-60,-40", &stTest);
  TEST_K416_WCDMA_RX("RSSI_MAIN,2,9800,-70,-30", &stTest);
  Item("LTE_RX", "K412");
  TEST_K412_LTE_RX("SNR_MAIN,7,3100,0,40", &stTest);
  TEST_K412_WCDMA_RX("RSSI_MAIN,1,10700,-70,20", &stTest);
  Item("GSM_RX", "P270");
  TEST_P270_GSM_RX("1,62,-70,-50", &stTest);
  TEST_P270_WCDMA_RX("RSSI_MAIN,1,10700,-70,20", &stTest);
}

void TxPowerRows() {
  Item("TX_POWER_TUNE", "K414");
  GetK414TxPowerBands(&stTest);
  ReadK414TxPowerNvm(&stTest);
  plat::CString strList;
  MergeK414WcdmaTxPower(strList);
  MergeK414LteTxPower(strList);
  Item("TX_POWER_TUNE", "K416");
  GetK416TxPowerBands(&stTest);
  CheckK416TxPowerTable(&stTest);
}

void AntennaTables() {
  Item("ANT_CONFIG_TABLE", "K414");
  GetK414AntBands(&stTest);
  ReadK414AntDataLut(&stTest);
  CheckMipiAntConfig(&stTest);
  Item("ANT_CONFIG_TABLE", "K412");
  GetK412AntBands(&stTest);
  CheckK412AntPatternLut(&stTest);
}

void IdentityAndSim() {
  for (const char* szParam : {"IMEI", "FIRMWARE,x,1,9", "MODEL", "SN", "HW", "IMSI", "ICCID", "SIM_CARD", "ATR",
                              "ESIM_EID", "DUAL_SIM_STATUS", "SIM_TYPE,USIM", "DEFAULTSIMSLOTSTATUS,1", "MANUFACTURER",
                              "DEVICE_ID", "CUSTOMDATACLASS", "SMSCAPS", "VZM_BIP_ENABLE"}) {
    // The model follows the number of commands sent so far, so the input steers it: 0 commands
    // gives K414, 1 gives K416.
    Item("CHECK", g_next % 2 == 0 ? "K414" : "K416");
    TEST_CHECK(szParam, stTest);
    // Checked inside the loop, since the next Item call prepares the record again and could hide
    // an overrun.
    CheckRecord();
  }
}

void AccessLevels() {
  // The record is prepared once for all three parameters, so each call after the first starts on
  // what the previous one left.
  Item("CHECK_ACCESS_LEVEL", "K414");
  for (const char* szParam : {"ON", "OFF", "CHECK,x,3,3"}) {
    TEST_CHECK_ACCESS_LEVEL(szParam, &stTest);
    CheckRecord();
  }
}

void SarTableAnswer(const std::string& answer) {
  char szValue[kSarCompareValueSize];
  for (const char* szSection : {"K414_DPR_PARAM", "K416_TAS_DOUBLE_PARAM"}) {
    SarCompareForm form;
    // One answer gives "T1_", two give the empty prefix. Both sections are compared with the same
    // form, so in SAR.ini, where only the K416 keys carry T1_, one section meets a prefix its keys
    // do not have.
    form.szKeyStart = g_answers.size() % 2 == 0 ? "" : "T1_";
    form.bClampedAs230 = answer.size() % 3 == 0;
    CompareSarTable(szSection, answer.c_str(), form, szValue);
    CheckEnded(szValue, "a compare value left its buffer");
  }
}

void MbimAnswer(std::string_view bytes) {
  plat::SAFEARRAY* psa = CMbimPort::BytesToSafeArray(reinterpret_cast<const plat::BYTE*>(bytes.data()),
                                                     static_cast<plat::ULONG>(bytes.size()));
  if (psa == nullptr) return;
  const plat::CString strText = CMbimPort::TunnelText(psa);
  // "ERROR" is exempt because it is the reader's own text: for 3 input bytes its 5 characters are
  // rightly longer than the input.
  if (static_cast<std::size_t>(strText.GetLength()) > bytes.size() && strText != "ERROR") {
    fuzz::Broken("a tunnel answer longer than its bytes");
  }
  const plat::CString strMaker = CMbimPort::SafeArrayToString(psa);
  // The prefix takes 4 bytes, so 10 bytes can give at most 6 characters. An empty text is left
  // out, or every input under 4 bytes would fail here.
  if (strMaker.GetLength() > 0 && static_cast<std::size_t>(strMaker.GetLength()) + 4 > bytes.size()) {
    fuzz::Broken("a length-prefixed answer longer than its bytes");
  }
  // The array belongs to this function and has to outlive both readers above.
  plat::SafeArrayDestroy(psa);
}

void NmeaCapture(std::string_view bytes) {
  fuzz::WriteFile(fuzz::Laptop() / "drive_c" / "TestTool" / "tmp.log", bytes);
  ParseGnssLog();
  ParseGnssLogOnFix();
  ParseGnssLogOnFail();
  std::string line;
  for (char c : bytes) {
    if (c != '\n') {
      line += c;
      continue;
    }
    SummariseGsvLine(line.c_str());
    (void)IsRequestId(line.c_str());
    line.clear();
  }
  // The last line may have no newline: "a\nb" passes "a" in the loop and "b" here. Input that is
  // empty or ends in a newline gives an empty line.
  SummariseGsvLine(line.c_str());
}

void GnssToolOutput(std::string_view bytes) {
  // Written again although NmeaCapture has just stored the same bytes, so this reader does not
  // depend on what the earlier ones did to the file.
  fuzz::WriteFile(fuzz::Laptop() / "drive_c" / "TestTool" / "tmp.log", bytes);
  (void)ParseGnssToolLog();
}

void ResultCheckFiles(std::string_view bytes) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  fuzz::WriteFile(folder / "Skeleton.ini", "[CHECK_TEST_ITEMS_RESULTS]\r\nITEM_1=first.txt\r\nITEM_2=GNSS.txt\r\n");
  fuzz::WriteFile(folder / "LOG" / "first.txt", bytes);
  fuzz::WriteFile(folder / "LOG" / "GNSS.txt", bytes);
  Item("CHECK_TEST_ITEMS_RESULTS", "K414");
  // The start and end index match ITEM_1 and ITEM_2 of the skeleton written above.
  m_strRetrievingStartIndex = "1";
  m_strRetrievingEndIndex = "2";
  (void)CheckItemResultFiles(&stTest);
  CheckRecord();
}

}  // namespace

// The COM transport as the items reach it: the next answer of the input, cut to the reply buffer;
// 0 when the check text stands in it (with regard to case).
int ComSendAt(const char* /*szCommand*/, const char* szCheck, char* szReply, int iReplySize, int iTimeoutMs) {
  // With no room even for a NUL the call fails and uses up no answer.
  if (szReply == nullptr || iReplySize <= 0) return 1;
  szReply[0] = '\0';
  // A timeout of zero or less succeeds with an empty reply and also leaves the queue as it is.
  if (iTimeoutMs <= 0) return 0;
  const std::string answer = g_next < g_answers.size() ? g_answers[g_next] : std::string();
  ++g_next;
  // One byte is kept for the NUL: a 20-byte answer in an 8-byte buffer is cut to 7.
  const std::size_t n = std::min(answer.size(), static_cast<std::size_t>(iReplySize) - 1);
  std::memcpy(szReply, answer.data(), n);
  szReply[n] = '\0';
  // A null check text counts as empty, which strstr finds in any reply. The search sees the cut
  // reply, so a check text beyond the cut gives 1.
  return std::strstr(szReply, szCheck != nullptr ? szCheck : "") != nullptr ? 0 : 1;
}

// The port is ignored, so both forms draw from the same queue.
int ComSendAt(RS232::CRS232& /*port*/, const char* szCommand, const char* szCheck, char* szReply, int iReplySize,
              int iTimeoutMs) {
  return ComSendAt(szCommand, szCheck, szReply, iReplySize, iTimeoutMs);
}

int ComSendAtWaitOk(const char* szCommand) {
  ComSendAt(szCommand, "OK", m_szAtResponse, kAtResponseSize, 5000);
  // Needs both an OK and a 0 somewhere in the reply: "0\r\nOK" gives 0, "1\r\nOK" gives 1. The
  // result of ComSendAt itself is not used.
  return std::strstr(m_szAtResponse, "OK") != nullptr && std::strstr(m_szAtResponse, "0") != nullptr ? 0 : 1;
}

// libFuzzer calls this once before the first input, so the folder, the settings and SAR.ini stay
// in place for all runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  std::filesystem::create_directories(folder / "LOG");
  // The folder must exist by now; from here on relative paths resolve inside the throw-away laptop
  // folder.
  if (::chdir(folder.c_str()) != 0) std::abort();
  // The items' waits pass at the smallest time scale.
  ::setenv("TESTBED_TIME_SCALE", "0.0001", 1);
  CopyText(m_szCurrentDir, "C:\\TestTool");
  CopyText(m_szSkeletonIni, "C:\\TestTool\\Skeleton.ini");
  m_bCreateLogFolder = false;
  m_bComPortOpen = true;
  fuzz::WriteFile(folder / "SAR.ini", "[K414_DPR_PARAM]\r\nWCDMA_B1=120\r\nWCDMA_B5=230\r\nLTE_B2=200\r\nLTE_B66=199\r\n"
                                      "[K416_TAS_DOUBLE_PARAM]\r\nT1_WCDMA_B1=100\r\nT1_LTE_B7=180\r\n");
  // Silences what the items print; Broken writes to stderr, so its messages still show. The run
  // goes on even if this fails.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t reader = in.Byte();
  const std::string_view rest = in.Rest();
  g_answers.clear();
  g_next = 0;
  // "A\0\0B" gives "A", an empty answer and "B". Bytes after the 64th answer are not split, but
  // the readers given rest still see them.
  fuzz::Input answers(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  while (!answers.Empty() && g_answers.size() < 64) g_answers.emplace_back(answers.Until('\0'));

  // The remainder picks the case: a first byte of 250 gives 7, the NMEA and GNSS tool readers.
  switch (reader % 9) {
    case 0: ReceiveLevels(); break;
    case 1: TxPowerRows(); break;
    case 2: AntennaTables(); break;
    case 3: IdentityAndSim(); break;
    case 4: AccessLevels(); break;
    case 5: SarTableAnswer(g_answers.empty() ? std::string() : g_answers.front()); break;
    case 6: MbimAnswer(rest); break;
    case 7: NmeaCapture(rest); GnssToolOutput(rest); break;
    default: ResultCheckFiles(rest); break;
  }
  CheckRecord();
  return 0;
}
