// CSerial: the kit's serial-port channel on "\\.\COMn" (115200 baud, 8N1, overlapped I/O).
#pragma once

#include "global_tools.h"
#include "plat/files.h"

class CSerial final : public IGlobalTools::IDeviceMsg {
 public:
  CSerial() = default;
  ~CSerial() override;

  plat::HRESULT Open(int port) override;
  // Sends the bytes; when more than one was sent, waits 200 ms and reads up to 1024 bytes.
  plat::HRESULT Execute(const plat::BYTE* data, plat::DWORD length, std::string& answer) override;
  plat::HRESULT Send(const plat::BYTE* data, plat::DWORD length) override;
  // Reads up to 2048 bytes; success when at least 2 came, which then replace the answer.
  plat::HRESULT Receive(std::string& answer) override;
  void Close() override;
  void Release() override;

 private:
  plat::HRESULT Read(std::string& answer, plat::DWORD limit);

  plat::HANDLE m_hPort = nullptr;
  plat::HANDLE m_hReadEvent = nullptr;
  plat::HANDLE m_hWriteEvent = nullptr;
  bool m_bOpen = false;
};
