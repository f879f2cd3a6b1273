// Completing overlapped operations, for the I/O objects behind file and device handles.
// Internal to the platform layer. See plat/files.h for the convention.
#pragma once

#include "plat/compiler.h"
#include "plat/files.h"

namespace plat::detail {

// Marks an operation as started: Internal ERROR_IO_PENDING, InternalHigh 0, hEvent reset.
// ReadFile, WriteFile and DeviceIoControl do this before they call the object.
void BeginOverlapped(OVERLAPPED* overlapped);

// Finishes an operation: stores the byte count, then the status (0 or a Win32 error), then sets
// hEvent when it names an event. Safe from any thread; the OVERLAPPED must still be alive.
PLAT_INTERNAL void CompleteOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes);

}  // namespace plat::detail
