// What the receive items (and the LTE transmit item) share: the fields of their parameter text,
// the item name and window, the exchange of one command, the recording of a verdict by item
// family and the first antenna's section of the XML info file.
#pragma once

#include <cstddef>
#include <string>

#include "core/item_exchange.h"
#include "core/test_record.h"
#include "rfmeasure/rx_levels.h"

// Buffer sizes of the items, each with its NUL.
inline constexpr std::size_t kRxParamCopySize = 512;
inline constexpr std::size_t kRxWordSize = 256;     // item word, band, band name, antenna word
inline constexpr std::size_t kRxChannelSize = 512;  // channel, frequency
inline constexpr std::size_t kRxNumberSize = 20;    // sim, bandwidth, bas, power, limit value and offset
inline constexpr std::size_t kRxCommandSize = 512;
inline constexpr std::size_t kRxInfoLineSize = 256;

// Substring tests: with regard to case, and without.
bool ContainsText(const char* szText, const char* szPart);
bool ContainsNoCase(const char* szText, const char* szPart);

// The fields of a parameter text (its first 511 characters): separated by commas, blanks, tabs,
// CR and LF, runs of them counting as one. Each field is cut to the buffer it is read into.
class RxFields {
 public:
  explicit RxFields(const char* szParam);
  // The next field; false when none is left.
  bool Next(char* szField, std::size_t size);
  template <std::size_t N>
  bool Next(char (&szField)[N]) {
    return Next(szField, N);
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// szPrefix and szWord appended to the item name, which keeps its 63 characters at most.
void AppendToItemName(TEST_RECORD* pTest, const char* szPrefix, const char* szWord);
// The window around the expected level: szLowLimit the limit value less the offset, szUpLimit the
// limit value plus the offset, both read as whole numbers and written in decimal.
void SetWindow(TEST_RECORD* pTest, const char* szLimitValue, const char* szLimitOffset);
// The text's leading whole number plus iDelta, written back in decimal.
void ShiftNumberText(char* szText, std::size_t size, long long iDelta);
// The expected level in the module's unit of 1/16 dB: the limit value times 16, in decimal.
void WriteSixteenths(const char* szLimitValue, char (&szOut)[kRxNumberSize]);

// How one command of an item is sent and its answer taken.
struct RxAt {
  int iComTimeoutMs = 5000;
  ItemMbimPath mbimPath = ITEM_MBIM_PLAIN;
  ItemLogForm logForm = ITEM_LOG_RECV;  // ITEM_LOG_RECV or ITEM_LOG_RETSOURCE
  ItemAnswerForm answerForm = ITEM_ANSWER_CODED;
  bool bTrim = true;          // false: the answer is tested as it came
  bool bWaitOkOnCom = false;  // on the COM port through ComSendAtWaitOk (its own 5000 ms)
};
// One command through the item exchange: the answer in m_szAtResponse, logged without its echo,
// classified (empty, holding "ERROR", an answer) and the class put into stTest per answerForm.
ItemAnswerClass SendRxAt(const char* szCommand, const RxAt& at);
// One command without logging or classification: the answer, as it came, in m_szAtResponse. On
// the COM port ComSendAt with szCheck and the time-out; over MBIM the path given (the tunnel
// waits 5000 ms).
void SendAtAsReceived(const char* szCommand, const char* szCheck, int iComTimeoutMs, ItemMbimPath mbimPath);

// The families that record a receive verdict each in their own way.
enum RxFamily { RX_FAMILY_K414, RX_FAMILY_K416, RX_FAMILY_K412, RX_FAMILY_P270 };

struct RxVerdict {
  RxFamily family = RX_FAMILY_K414;
  const char* szEndMark = "";
  // The info-file section of a first-antenna step, szInfoPrefix + band + szInfoSuffix
  // ("W_B_1_MAIN"); null: the step records an XML element instead.
  const char* szInfoPrefix = nullptr;
  const char* szInfoSuffix = nullptr;
  const char* szBand = "";
  bool bBanner = true;
};

// The value text could not be read from the answer: "ERROR" with the error code "2".
void MarkUnreadable(TEST_RECORD* pTest);

// Records the verdict of a receive step (iFail 0 or 1) with its value text: the record's value
// (the K families keep an "ERROR" or "No Response" already there), status and verdict word, the
// console line, the CSV line, the info-file section or the XML element, the run-log lines, the
// banner, the scenario-log line and the copy of the run log, as the family does. Returns iFail.
int RecordRxVerdict(TEST_RECORD* pTest, int iFail, const char* szValue, const RxVerdict& verdict);

// Removes every section of that name from the info file (m_szXmlInfoIni), so that the section a
// step writes is the only one of its name.
void RemoveInfoSection(const char* szSection);
