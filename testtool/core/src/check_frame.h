// What every sub-item of TEST_CHECK runs on: the call's working texts and fail flag, the AT
// exchange with the default classification of its reply, and the record updates. Shared by the
// identity sub-items (check_item.cpp) and the SIM sub-items (sim_items.cpp).
#pragma once

#include "core/check_item.h"
#include "core/item_exchange.h"
#include "core/test_record.h"

// How the CSV line shows the value.
enum CheckCsvValue {
  CHECK_CSV_PLAIN,       // szTestValue
  CHECK_CSV_APOSTROPHE,  // "'" and szTestValue, unless it is "ERROR" or "No Response"
  CHECK_CSV_OWN,         // szCsvValue as the sub-item left it
};

struct CheckCall {
  explicit CheckCall(TEST_RECORD& record) : rec(record) {}

  TEST_RECORD& rec;
  int iFail = 0;
  char szCommand[512] = {};
  char szField[kCheckFieldSize] = {};
  char szExpectedType[20] = {};
  char szExpectedSlot[20] = {};
  char szChannel[256] = {};
  char szCsvValue[256] = {};
  CheckCsvValue csvValue = CHECK_CSV_PLAIN;
  const char* szScenarioLine = "";  // the scenario-log line before its value ("CHECK FIRMWARE")
};

// One AT exchange of a sub-item: the command (cut to 511 characters) over the open link with the
// time-out its command takes on the COM port, the reply logged and trimmed in m_szAtResponse.
// Returns the reply's class; nothing is recorded.
ItemAnswerClass CheckSendAt(CheckCall& call, const char* szCommand);
// The exchange with the default classification: no reply -> "No Response", code "1"; a reply
// holding "ERROR" -> "ERROR", code "2"; both raise the fail flag.
ItemAnswerClass CheckSendAtClassified(CheckCall& call, const char* szCommand);

// A failure recorded: value and code (null leaves the code) and the fail flag raised.
void CheckFail(CheckCall& call, const char* szValue, const char* szCode);
void CheckSetValue(CheckCall& call, const char* szValue);
// GetFieldBetween into call.szField, zero-filled first.
const char* CheckField(CheckCall& call, const char* szStart, const char* szEnd);
bool ReplyHas(const char* szText);

// The SIM sub-items (sim_items.cpp), each on the frame above.
void CheckSimCard(CheckCall& call);
void CheckAtr(CheckCall& call);
void CheckIccid(CheckCall& call);
void CheckImsi(CheckCall& call);
void CheckDualSimStatus(CheckCall& call);
void CheckSimType(CheckCall& call);
void CheckDefaultSimSlot(CheckCall& call);
void CheckEsimEid(CheckCall& call);
void CheckVzmBip(CheckCall& call, bool bEnable);
