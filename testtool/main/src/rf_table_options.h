// The "-f:BODYSAR" and "-f:RTSAR" rows of the option dispatch (one per module model) and the
// scenario's BODYSAR and RTSAR commands: the table items' value ranges, band lists and step
// sequences. A line holding "CONTROL" runs a double-table chain: the item with "TABLE0" and the
// steps SET_WCDMA, SET_LTE, CHECK_VALUE, then with "TABLE1", each step after the first only while
// the one before left "PASS" in szTestResult; the item gets the text after the line's first comma.
#pragma once

#include "option_dispatch.h"

// P270: the ten slot-table steps of TEST_BODYSAR, whatever their verdicts.
DispatchEnd RunBodySarP270Option();
// K414: "ENABLE" or "DISABLE" alone under the name "DPR"; otherwise the band lists emptied and
// with "CONTROL" the double-table chain under "DPR", else SET_WCDMA, SET_LTE, CHECK_VALUE under
// "BODYSAR" (category Velmar) or "DPR". WCDMA 0..235, LTE 0..230.
DispatchEnd RunBodySarK414Option();
// K412: SET_WCDMA, SET_LTE, CHECK_VALUE under "DPR"; WCDMA 150..230 (category Velmar) or 150..235,
// LTE 150..230.
DispatchEnd RunBodySarK412Option();
// K416: the band lists emptied, SET_WCDMA, SET_LTE, CHECK_VALUE under "DPR"; with "CONTROL" the
// double-table chain, with "TABLE1" as well only table 1's steps. WCDMA 0..235, LTE 0..230.
DispatchEnd RunBodySarK416Option();

// K414 TAS ("-f:TAS" after its rewrite): WCDMA and LTE 100..230. Without "CONTROL" the module's
// answer to "AT+GTTASEN?" chooses TEST_K414_TAS (the answer holds no "ERROR") or TEST_K414_RTSAR;
// "ENABLE" or "DISABLE" alone, else the band lists emptied and the three steps, all under "TAS".
// With "CONTROL": nothing on a module that refuses "AT+GTTASEN?"; else "ENABLE" or "DISABLE" to
// TEST_K414_TAS, or the band lists emptied and the double-table chain under "TAS".
DispatchEnd RunRtsarK414Option();
// K416 TAS: WCDMA 100..235, LTE 100..230; TEST_K416_TAS as the K414's newer set, or with
// "CONTROL" the band lists emptied and the double-table chain.
DispatchEnd RunRtsarK416Option();

// The scenario's BODYSAR line: TEST_BODYSAR on a P270 module, TEST_K414_DPR on every other with
// the "-f:BODYSAR" ranges of the model and category (K412: its own, else those of the K414 and
// K416), the band lists as they stand.
int RunBodySarScenarioCommand(const char* szParam);
// The scenario's RTSAR line: TEST_K414_RTSAR on any model with the TAS ranges of the model (K416:
// its own, else the K414's), the band lists as they stand.
int RunRtsarScenarioCommand(const char* szParam);
