// The options and scenario commands of the TX power and antenna table items. Each option function
// presets stTest (keeping its status), takes the parameter, runs the item of the module's model
// and says how it ended.
#pragma once

#include "option_dispatch.h"

// "-f:TX_POWER_TUNE" (K414 and K416 rows): the model's TX power item, without parameter.
DispatchEnd RunK414TxPowerTuneOption();
DispatchEnd RunK416TxPowerTuneOption();
// "-f:ANT_CONFIG_TABLE": K414 the MIPI tuner item when the line holds "MIPI" (without regard to
// case), else the antenna-data item; K416 the GPO item; K412 the antenna-control item, with the
// parameter "Reserve" when the line has no comma. The tail is the parameter.
DispatchEnd RunK414AntConfigTableOption();
DispatchEnd RunK416AntConfigTableOption();
DispatchEnd RunK412AntConfigTableOption();

// The scenario's TX_POWER_TUNE and ANT_CONFIG_TABLE: the K414 items whatever the model.
int RunTxPowerTuneCommand(const char* szParam);
int RunAntConfigTableCommand(const char* szParam);
