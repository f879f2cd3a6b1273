// The K412 set-up items of the receive tests.
#include "rfmeasure/rssi_setup_items.h"

#include <iterator>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"

using plat::DWORD;
using plat::Sleep;

namespace {

struct SetupSequence {
  const char* const* szCommands;
  int iCount;
  DWORD dwPauseBeforeMs;  // before the first command
  DWORD dwPauseBetweenMs;  // after each answered command but the last
  DWORD dwPauseAfterMs;    // after the last command when it was answered
};

// The commands in order, each through the item exchange (2000 ms on the COM port); the first that
// gets no answer or an "ERROR" answer ends the sequence with FAIL.
int RunSequence(const SetupSequence& sequence) {
  WriteLog("Input data:[%s]", "CHECK");
  if (sequence.dwPauseBeforeMs > 0) Sleep(sequence.dwPauseBeforeMs);
  int iStatus = 0;
  for (int i = 0; i < sequence.iCount; ++i) {
    if (SendItemAt(sequence.szCommands[i], 2000) != ITEM_ANSWER) {
      iStatus = 1;
      break;
    }
    const DWORD dwPause = i + 1 < sequence.iCount ? sequence.dwPauseBetweenMs : sequence.dwPauseAfterMs;
    if (dwPause > 0) Sleep(dwPause);
  }
  if (iStatus == 0) CopyText(stTest.szTestValue, "OK");
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

constexpr const char* kTestMode[] = {"at@ucal:", "at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()",
                                     "at@ucal:ucal_init()", "at@ecal:ecal_init()"};
constexpr const char* kInitialisation[] = {"at@ucal:", "at@gcal:set_non_sig()", "at@ucal:ucal_init()",
                                           "at@ecal:ecal_init()"};
constexpr const char* kNormalMode[] = {"at@prodctrl:set_mode(pmode_normal)"};

}  // namespace

int TEST_RSSI_SET_TEST_MODE(const char* szParam, TEST_RECORD* pTest) {
  return RunSequence({kTestMode, static_cast<int>(std::size(kTestMode)), 0, 200, 0});
}

int TEST_RSSI_SET_INITIALLIZATION(const char* szParam, TEST_RECORD* pTest) {
  return RunSequence({kInitialisation, static_cast<int>(std::size(kInitialisation)), 200, 200, 0});
}

int TEST_RSSI_SET_NORMAL_MODE(const char* szParam, TEST_RECORD* pTest) {
  return RunSequence({kNormalMode, static_cast<int>(std::size(kNormalMode)), 0, 0, 2000});
}
