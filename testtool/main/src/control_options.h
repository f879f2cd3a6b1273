// The dispatch rows of the control items (restart, SIM slot switch, proximity watches) and of the
// security access level item.
#pragma once

#include "option_dispatch.h"

// "-f:CHECK_ACCESS_LEVEL_ON", "_OFF" and "-f:CHECK_ACCESS_LEVEL": the access-level item with
// "ON", "OFF" or "CHECK", preset "CHECK_ACCESS_LEVEL", the result stored.
DispatchEnd RunAccessLevelOnOption();
DispatchEnd RunAccessLevelOffOption();
DispatchEnd RunAccessLevelCheckOption();
// "-f:RESET": "NOCHECK" when the line holds "NO" anywhere, else "CHECK"; preset "RESET"
// with the status left to the item.
DispatchEnd RunResetOption();
// "-f:SWITCH_SIM_CARD_SLOT" (K416): the tail; preset "SWITCH_SIM_CARD_SLOT"
// with the status left to the item.
DispatchEnd RunSwitchSimCardSlotOption();
// "-f:PSENSOR": the tail; preset "PSENSOR", the result stored.
DispatchEnd RunPsensorOption();
// "-f:CYCLE_AT": the tail; preset "CYCLE_AT" with the
// error code left as it stands, the result stored.
DispatchEnd RunCycleAtOption();
