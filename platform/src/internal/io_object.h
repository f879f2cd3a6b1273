// Objects that CreateFileA opens: disk files, COM ports ("\\.\COMn") and the power-management
// driver ("\\.\ZQXPMDRV"). ReadFile, WriteFile, DeviceIoControl, FlushFileBuffers and the serial
// calls look the handle up as an IoObject and call it. Internal to the platform layer.
#pragma once

#include <memory>

#include "internal/kobject.h"
#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {
struct OVERLAPPED;  // declared in plat/files.h
}

namespace plat::detail {

class PLAT_INTERNAL IoObject : public KernelObject {
 public:
  // Each returns FALSE and sets the last error on failure, as the Windows call does. The default
  // answers ERROR_INVALID_FUNCTION.
  virtual BOOL Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
  virtual BOOL Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);
  virtual BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                       OVERLAPPED* overlapped);
  virtual BOOL Flush();
};

// Opens "\\.\COMn" (number n); sets `error` and returns null when there is no such port.
// Implemented by the serial area.
std::shared_ptr<IoObject> OpenSerialPort(int number, DWORD flagsAndAttributes, DWORD& error);

// Opens "\\.\ZQXPMDRV", the laptop's power-management driver; sets `error` and returns null when
// the laptop has none or its open is made to fail. Implemented by the devices area.
std::shared_ptr<IoObject> OpenPowerDriver(DWORD& error);

}  // namespace plat::detail
