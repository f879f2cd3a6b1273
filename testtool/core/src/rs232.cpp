/*
 * Drives one serial port through overlapped Win32 calls, yet keeps its callers synchronous by
 * waiting for a pending transfer to end. Open must succeed first: it sets up the handle, the two
 * events, the timeouts and the line settings that Read and Write rely on. Reading and writing have
 * separate OVERLAPPED structures but share the handle, which is null while the port is closed.
 */
#include "core/rs232.h"

#include <cstring>

#include "core/text_helpers.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/serial.h"
#include "plat/sync.h"

using namespace plat;

namespace RS232 {

namespace {

constexpr DWORD kQueueSize = 4096;

}  // namespace

CRS232::CRS232() { OutputDebugStringA("CRS232::CRS232()"); }

CRS232::~CRS232() {
  OutputDebugStringA("CRS232::~CRS232()");
  if (IsOpen()) CloseHandle(m_hComm);
  m_hComm = nullptr;
}

bool CRS232::IsOpen() const { return m_hComm != nullptr && m_hComm != INVALID_HANDLE_VALUE; }

int CRS232::Open(COM_SETTINGS settings) {
  char szPort[32];
  // The device prefix is needed for ports above COM9: port 12 becomes \\.\COM12, which CreateFileA
  // would not find as plain COM12.
  FormatText(szPort, sizeof szPort, "\\\\.\\COM%d", settings.iPort);
  m_hComm = CreateFileA(szPort, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (m_hComm == INVALID_HANDLE_VALUE) {
    m_hComm = nullptr;
    return 1;
  }
  if (!SetCommMask(m_hComm, EV_RXCHAR) || !SetupComm(m_hComm, kQueueSize, kQueueSize)) {
    Close();
    return 2;
  }
  PurgeComm(m_hComm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

  // The events live until the process ends; a port opened again keeps its first ones.
  HANDLE hReadEvent = m_osRead.hEvent != nullptr ? m_osRead.hEvent : CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hWriteEvent = m_osWrite.hEvent != nullptr ? m_osWrite.hEvent : CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Clearing the structures wipes hEvent too, so both handles are held in locals and put back
  // afterwards.
  std::memset(&m_osRead, 0, sizeof m_osRead);
  std::memset(&m_osWrite, 0, sizeof m_osWrite);
  m_osRead.hEvent = hReadEvent;
  m_osWrite.hEvent = hWriteEvent;
  ResetEvent(hReadEvent);
  ResetEvent(hWriteEvent);

  COMMTIMEOUTS timeouts{};
  // MAXDWORD with both read totals at 0 makes ReadFile return at once with the bytes already
  // queued. Zero write totals mean that writes have no timeout.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(m_hComm, &timeouts)) {
    Close();
    return 2;
  }

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Starting from the port's current state keeps the fields that are not set below.
  GetCommState(m_hComm, &dcb);
  dcb.BaudRate = static_cast<DWORD>(settings.iBaudRate);
  dcb.ByteSize = static_cast<BYTE>(settings.cByteSize);
  dcb.Parity = static_cast<BYTE>(settings.cParity);
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = static_cast<DWORD>(settings.iBinary & 1);
  dcb.fTXContinueOnXoff = 0;
  // 0 is no handshake, 1 is XON/XOFF, 2 is hardware handshake over CTS, DSR and RTS.
  switch (settings.iFlowControl) {
    case 0:
    case 1:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutxDsrFlow = 0;
      dcb.fDsrSensitivity = 0;
      dcb.fOutX = settings.iFlowControl == 1 ? 1 : 0;
      dcb.fInX = settings.iFlowControl == 1 ? 1 : 0;
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
    case 2:
      dcb.fOutxCtsFlow = 1;
      dcb.fOutxDsrFlow = 1;
      dcb.fDsrSensitivity = 1;
      dcb.fOutX = 0;
      dcb.fInX = 0;
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
      break;
    default:
      break;  // the port's handshake stays as it reported it
  }
  if (!SetCommState(m_hComm, &dcb)) {
    CloseHandle(m_hComm);
    m_hComm = nullptr;
    return 2;
  }
  return 0;
}

int CRS232::Close() {
  if (m_hComm == INVALID_HANDLE_VALUE) return 0;
  if (m_hComm != nullptr) {
    SetCommMask(m_hComm, 0);
    PurgeComm(m_hComm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    CloseHandle(m_hComm);
  }
  m_hComm = nullptr;
  return 0;
}

// Takes only what is already queued and returns 4 when that is nothing. szDest needs room for
// kComReadMaxBytes + 1 bytes: 5 bytes read put the terminator at szDest[5].
int CRS232::Read(char* szDest) {
  if (szDest == nullptr || !IsOpen()) return 4;
  DWORD dwErrors = 0;
  COMSTAT stat{};
  ClearCommError(m_hComm, &dwErrors, &stat);
  if (stat.cbInQue == 0) return 4;
  // A backlog over the limit is dropped whole, not delivered in part.
  if (stat.cbInQue > static_cast<DWORD>(kComReadMaxBytes)) {
    PurgeComm(m_hComm, PURGE_RXCLEAR);
    return 4;
  }
  DWORD dwRead = 0;
  ResetEvent(m_osRead.hEvent);
  if (!ReadFile(m_hComm, szDest, stat.cbInQue, &dwRead, &m_osRead)) {
    dwRead = 0;
    if (GetLastError() == ERROR_IO_PENDING) {
      // The driver may still be filling szDest, so the call must not return before the event is
      // signalled.
      if (WaitForSingleObject(m_osRead.hEvent, INFINITE) == WAIT_OBJECT_0) {
        GetOverlappedResult(m_hComm, &m_osRead, &dwRead, FALSE);
      }
    }
  }
  if (dwRead > stat.cbInQue) dwRead = stat.cbInQue;
  szDest[dwRead] = '\0';
  return 0;
}

void CRS232::DiscardInput() {
  if (IsOpen()) PurgeComm(m_hComm, PURGE_RXCLEAR);
}

BOOL CRS232::Write(const void* pData, DWORD dwLength) {
  if (!IsOpen() || pData == nullptr) return FALSE;
  DWORD dwWritten = 0;
  ResetEvent(m_osWrite.hEvent);
  if (WriteFile(m_hComm, pData, dwLength, &dwWritten, &m_osWrite)) return TRUE;
  if (GetLastError() != ERROR_IO_PENDING) return FALSE;
  if (WaitForSingleObject(m_osWrite.hEvent, INFINITE) != WAIT_OBJECT_0) return FALSE;
  // The event has been signalled by now, so the result is fetched without waiting again.
  return GetOverlappedResult(m_hComm, &m_osWrite, &dwWritten, FALSE);
}

}  // namespace RS232
