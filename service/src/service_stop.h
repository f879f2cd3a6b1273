// The process-wide "service is stopping" signal. Long waits of the start-up initialisation and of
// the device back-end (the readiness poll, the table load, a test tool run) watch it, so that a
// stop never waits for them.
#pragma once

#include "plat/types.h"

// The manual-reset event that is set once the service is asked to stop.
plat::HANDLE ServiceStopEvent();
void SignalServiceStop();
void ClearServiceStop();
bool ServiceStopRequested();
// Waits up to `ms` (scaled); false when the service was asked to stop first.
bool WaitUnlessServiceStops(plat::DWORD ms);
