/*
 * Keeps one manual-reset event, created on first use, that stays set until cleared, so one signal
 * releases every present and later waiter alike.
 */
#include "service_stop.h"

#include "plat/sync.h"

using namespace plat;

HANDLE ServiceStopEvent() {
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void SignalServiceStop() { SetEvent(ServiceStopEvent()); }
void ClearServiceStop() { ResetEvent(ServiceStopEvent()); }
bool ServiceStopRequested() { return WaitForSingleObject(ServiceStopEvent(), 0) == WAIT_OBJECT_0; }
bool WaitUnlessServiceStops(DWORD ms) { return WaitForSingleObject(ServiceStopEvent(), ms) == WAIT_TIMEOUT; }
