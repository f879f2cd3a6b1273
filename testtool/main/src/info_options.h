// The dispatch rows of the module and SIM information item TEST_CHECK: each option gives the
// item a fixed parameter, presets stTest with the name "CHECK" (status 1, error code "0"), stores
// the item's result in iTestStatus and, except for ICCID and IMSI (whose XML element the writer
// closes itself), closes the pending XML result element with "result end".
#pragma once

#include "option_dispatch.h"

DispatchEnd RunFirmwareOption();
// "VZM_BIP_ENABLE" when the line holds "ENABLE", else "VZM_BIP_DISABLE".
DispatchEnd RunVzmBipOption();
DispatchEnd RunHwOption();
DispatchEnd RunEsimEidOption();
DispatchEnd RunDualSimStatusOption();
// "SIM_TYPE,USIM", "SIM_TYPE,ESIM" or "SIM_TYPE,SIM" by the line ("USIM", else "ESIM", else
// ",SIM"); a line with none of them runs no item but still writes "result end".
DispatchEnd RunSimTypeOption();
// "DEFAULTSIMSLOTSTATUS,SLOT1" or ",SLOT2" by the line; neither: no item, "result end" all the same.
DispatchEnd RunDefaultSimSlotStatusOption();
DispatchEnd RunModelOption();
DispatchEnd RunImeiOption();
DispatchEnd RunSnOption();
DispatchEnd RunAtrOption();
DispatchEnd RunSimCardOption();
// ICCID and IMSI: no "result end" (the XML writer closes their element in a single-item run).
DispatchEnd RunIccidOption();
DispatchEnd RunImsiOption();
