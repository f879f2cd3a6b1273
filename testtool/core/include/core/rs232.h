// The module's serial (COM) port: one open port per process, the object m_pComPort points to.
// Reads and writes use overlapped I/O synchronously: each call waits for its own completion.
#pragma once

#include "core/com_settings.h"
#include "plat/files.h"
#include "plat/types.h"

// Bytes CRS232::Read takes from the input queue at most; more waiting are discarded.
inline constexpr int kComReadMaxBytes = 40960;
// The destination of CRS232::Read: the bytes and a terminating zero byte.
inline constexpr int kComReadBufferSize = kComReadMaxBytes + 1;

namespace RS232 {

class CRS232 {
 public:
  CRS232();
  virtual ~CRS232();
  CRS232(const CRS232&) = delete;
  CRS232& operator=(const CRS232&) = delete;

  // 0 open and set up, 1 the port cannot be opened, 2 it opened but could not be set up (it is
  // closed again).
  int Open(COM_SETTINGS settings);
  // Stops the event mask, purges both directions and closes the handle. Always 0.
  int Close();
  // szDest holds at least kComReadBufferSize bytes. 0 when a read was made: the bytes read
  // (possibly none after a read error) followed by a zero byte; 4 when nothing is waiting or when
  // more than kComReadMaxBytes were waiting (they are discarded). Never waits for input.
  int Read(char* szDest);
  // Drops what waits in the input queue: what the module sent before the next command goes out.
  void DiscardInput();
  // Writes the bytes with the write completion record and waits for it. FALSE when the port is
  // not open or the write failed.
  plat::BOOL Write(const void* pData, plat::DWORD dwLength);

  plat::HANDLE GetHandle() const { return m_hComm; }
  bool IsOpen() const;

 private:
  plat::HANDLE m_hComm = nullptr;
  plat::OVERLAPPED m_osRead{};
  plat::OVERLAPPED m_osWrite{};
};

}  // namespace RS232
