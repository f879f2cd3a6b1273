// One run of the test tool: set-up from the configuration files of the working directory, the
// command line checked and rewritten, the result files named, the module's port found and the
// link opened, the module asked for its model, then the one option or the scenario.
#pragma once

// The whole run; returns the process's exit code: 255 for a set-up error or a run whose results
// could not be written, 0 otherwise (whatever the item's verdict). Helpers that end the process
// themselves still do so.
int TestToolMain();
