// The "-f:BODYSAR" rows of the option dispatch (one per module model) and the scenario's BODYSAR
// command: the table items' value ranges, band lists and step sequences.
#pragma once

#include "option_dispatch.h"

// P270: the ten slot-table steps of TEST_BODYSAR, whatever their verdicts.
DispatchEnd RunBodySarP270Option();
// K414: "ENABLE" or "DISABLE" alone under the name "DPR"; otherwise the band lists emptied and
// SET_WCDMA, SET_LTE, CHECK_VALUE under "BODYSAR" (category Velmar) or "DPR". WCDMA 0..235, LTE
// 0..230.
DispatchEnd RunBodySarK414Option();
// K412: SET_WCDMA, SET_LTE, CHECK_VALUE under "DPR"; WCDMA 150..230 (category Velmar) or 150..235,
// LTE 150..230.
DispatchEnd RunBodySarK412Option();
// K416: the band lists emptied, SET_WCDMA, SET_LTE, CHECK_VALUE under "DPR"; WCDMA 0..235, LTE
// 0..230.
DispatchEnd RunBodySarK416Option();

// The scenario's BODYSAR line: TEST_BODYSAR on a P270 module, TEST_K414_DPR on every other, with
// the ranges and band lists as they stand.
int RunBodySarScenarioCommand(const char* szParam);
