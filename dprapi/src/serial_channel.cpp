/*
 * Exchanges bytes with a COM port through overlapped I/O, waiting for each transfer so that
 * callers see plain blocking calls. Open must succeed before anything is sent or read, and Execute
 * joins a send, a short pause and a read. One event serves writes and one serves reads, so an
 * object supports one transfer of each kind at a time.
 */
#include "serial_channel.h"

#include <cstdio>

#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/serial.h"
#include "plat/sync.h"

using namespace plat;

CSerial::~CSerial() { Close(); }

HRESULT CSerial::Open(int port) {
  if (m_bOpen) return S_OK;
  char name[32];
  // The device prefix is required for ports above COM9 and works for the lower ones too.
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
  HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return E_FAIL;
  m_hPort = handle;
  m_hReadEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hWriteEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_bOpen = true;

  // For 2048 bytes the total read limit is 1000 * 2048 + 1000 ms, so in practice a one-second gap
  // between bytes or the two-second wait in Read ends a read.
  COMMTIMEOUTS timeouts{1000, 1000, 1000, 1000, 1000};
  if (!SetCommTimeouts(m_hPort, &timeouts)) {
    std::printf("SetCommTimeouts()");
    return S_OK;
  }
  if (!SetCommMask(m_hPort, EV_CTS | EV_RXCHAR)) {
    std::printf("SetCommMask()");
    return S_OK;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(m_hPort, &dcb)) {
    std::printf("GetCommState()");
    return S_OK;
  }
  dcb.BaudRate = 115200;
  dcb.Parity = NOPARITY;
  dcb.ByteSize = 8;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(m_hPort, &dcb)) std::printf("SetCommState()");
  return S_OK;
}

HRESULT CSerial::Send(const BYTE* data, DWORD length) {
  if (!m_bOpen || data == nullptr) return E_FAIL;
  for (DWORD i = 0; i < length; ++i) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_hWriteEvent;
    ResetEvent(m_hWriteEvent);
    DWORD written = 0;
    if (!WriteFile(m_hPort, data + i, 1, &written, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return E_FAIL;
      if (WaitForSingleObject(m_hWriteEvent, 1000) != WAIT_OBJECT_0) {
        CancelIo(m_hPort);
        // Waits until the cancelled write is really over, because the system still uses the
        // OVERLAPPED on this stack frame until then.
        GetOverlappedResult(m_hPort, &overlapped, &written, TRUE);
        return E_FAIL;
      }
      if (!GetOverlappedResult(m_hPort, &overlapped, &written, FALSE)) return E_FAIL;
    }
    if (written != 1) return E_FAIL;
  }
  return S_OK;
}

HRESULT CSerial::Read(std::string& answer, DWORD limit) {
  if (!m_bOpen) return E_FAIL;
  std::string buffer(limit, '\0');
  OVERLAPPED overlapped{};
  overlapped.hEvent = m_hReadEvent;
  ResetEvent(m_hReadEvent);
  DWORD read = 0;
  if (!ReadFile(m_hPort, buffer.data(), limit, &read, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return E_FAIL;
    // A timeout is not yet a failure: the read is cancelled and the bytes that did arrive are
    // collected, from InternalHigh if the result call reports the cancellation. Fewer than two
    // bytes count as no answer.
    if (WaitForSingleObject(m_hReadEvent, 2000) != WAIT_OBJECT_0) CancelIo(m_hPort);
    if (!GetOverlappedResult(m_hPort, &overlapped, &read, TRUE)) read = static_cast<DWORD>(overlapped.InternalHigh);
  }
  if (read < 2) return E_FAIL;
  answer.assign(buffer.data(), read);
  return S_OK;
}

HRESULT CSerial::Receive(std::string& answer) { return Read(answer, 2048); }

HRESULT CSerial::Execute(const BYTE* data, DWORD length, std::string& answer) {
  if (FAILED(Send(data, length))) return E_FAIL;
  if (length <= 1) return E_FAIL;
  Sleep(200);
  return Read(answer, 1024);
}

// May run repeatedly, as the handles are nulled; the destructor calls it again.
void CSerial::Close() {
  if (m_hReadEvent != nullptr) CloseHandle(m_hReadEvent);
  if (m_hWriteEvent != nullptr) CloseHandle(m_hWriteEvent);
  if (m_hPort != nullptr) CloseHandle(m_hPort);
  m_hReadEvent = m_hWriteEvent = m_hPort = nullptr;
  m_bOpen = false;
}

void CSerial::Release() { delete this; }
