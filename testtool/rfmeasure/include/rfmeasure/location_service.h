// The Windows location service around the GNSS fix test: disabled and stopped before the module
// is asked for a fix (it would hold the receiver), set back to automatic start and started after.
#pragma once

// 1 done (or the service was already stopped), 0 failed. *pbStartTypeChanged (may be null) tells
// whether the start type was set to disabled, so that the caller restores it whatever happens.
int StopLocationService(const char* szServiceName, bool* pbStartTypeChanged = nullptr);
// 1 done (or the service was not stopped), 0 failed.
int StartLocationService(const char* szServiceName);
