#include "info_options.h"

#include "command_line.h"
#include "core/check_item.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/xml_result.h"

namespace {

enum class ResultEnd { Write, Skip };

// The pending XML result element closed after a single-item run.
void WriteResultEnd() { WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end"); }

bool LineHas(const char* szWord) { return ContainsWordNoCase(m_szCmdLineBuffer, szWord); }

// One TEST_CHECK row: the preset "CHECK", the item with its fixed parameter (none: no item runs),
// the result stored, then "result end" where the row asks for it.
DispatchEnd RunCheckRow(const char* szParam, ResultEnd resultEnd) {
  PrepareTestRecord(&stTest, "CHECK");
  if (szParam != nullptr) stTest.iTestStatus = TEST_CHECK(szParam, stTest);
  if (resultEnd == ResultEnd::Write) WriteResultEnd();
  // The run ends as after an item: FinishTest, exit code 0.
  return DISPATCH_ITEM_RAN;
}

}  // namespace

DispatchEnd RunFirmwareOption() { return RunCheckRow("FIRMWARE", ResultEnd::Write); }

DispatchEnd RunVzmBipOption() {
  return RunCheckRow(LineHas("ENABLE") ? "VZM_BIP_ENABLE" : "VZM_BIP_DISABLE", ResultEnd::Write);
}

DispatchEnd RunHwOption() { return RunCheckRow("HW", ResultEnd::Write); }

DispatchEnd RunEsimEidOption() { return RunCheckRow("ESIM_EID", ResultEnd::Write); }

DispatchEnd RunDualSimStatusOption() { return RunCheckRow("DUAL_SIM_STATUS", ResultEnd::Write); }

DispatchEnd RunSimTypeOption() {
  const char* szParam = nullptr;
  if (LineHas("USIM")) {
    szParam = "SIM_TYPE,USIM";
  } else if (LineHas("ESIM")) {
    szParam = "SIM_TYPE,ESIM";
  } else if (LineHas(",SIM")) {
    szParam = "SIM_TYPE,SIM";
  }
  return RunCheckRow(szParam, ResultEnd::Write);
}

DispatchEnd RunDefaultSimSlotStatusOption() {
  const char* szParam = nullptr;
  if (LineHas("SLOT1")) {
    szParam = "DEFAULTSIMSLOTSTATUS,SLOT1";
  } else if (LineHas("SLOT2")) {
    szParam = "DEFAULTSIMSLOTSTATUS,SLOT2";
  }
  return RunCheckRow(szParam, ResultEnd::Write);
}

DispatchEnd RunModelOption() { return RunCheckRow("MODEL", ResultEnd::Write); }

DispatchEnd RunImeiOption() { return RunCheckRow("IMEI", ResultEnd::Write); }

DispatchEnd RunSnOption() { return RunCheckRow("SN", ResultEnd::Write); }

DispatchEnd RunAtrOption() { return RunCheckRow("ATR", ResultEnd::Write); }

DispatchEnd RunSimCardOption() { return RunCheckRow("SIM_CARD", ResultEnd::Write); }

DispatchEnd RunIccidOption() { return RunCheckRow("ICCID", ResultEnd::Skip); }

DispatchEnd RunImsiOption() { return RunCheckRow("IMSI", ResultEnd::Skip); }
