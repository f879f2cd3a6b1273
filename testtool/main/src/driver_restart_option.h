// "-f:RESTART_DRIVER": on WinPE stations of the Qorv category testing K414 modules, the tool
// restarts the module's driver before any link is opened.
#pragma once

// True when this run is such a restart: the operating system setting is exactly "WINPE", the
// category holds "Qorv" and the model "K414" (both without regard to case) and the command line
// holds "-f:RESTART_DRIVER" (with regard to case).
bool IsWinPeDriverRestart();

// Disables and, when that worked, enables the module's device; the result line goes to the run
// log and the console, then the banner and the run log's copy "RESTART_DRIVER". The run then
// ends with exit code 0, whatever the result.
void RunWinPeDriverRestart();
