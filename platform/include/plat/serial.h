// Serial communications: the COM ports ("\\.\COMn", opened with CreateFileA) with their device
// control block, time-outs, queues, purge, errors, escape functions and event mask.
//
// On the testbed a port is the pseudo-terminal the daemon links as <root>/dev/COMn. ReadFile and
// WriteFile follow the port's time-outs on the scaled clock; with FILE_FLAG_OVERLAPPED a read
// that cannot finish at once returns FALSE with ERROR_IO_PENDING and completes through its
// OVERLAPPED and event (see plat/files.h). Line settings (baud rate, parity, handshake) are kept
// and reported but change nothing on a pseudo-terminal.
#pragma once

#include "plat/compiler.h"
#include "plat/files.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

// Baud rates.
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_19200 = 19200;
inline constexpr DWORD CBR_38400 = 38400;
inline constexpr DWORD CBR_57600 = 57600;
inline constexpr DWORD CBR_115200 = 115200;

// Parity, stop bits.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

// DTR and RTS control.
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// PurgeComm flags.
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// Events of SetCommMask and WaitCommEvent.
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// EscapeCommFunction functions.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD RESETDEV = 7;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// Error flags of ClearCommError.
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;

// Every call fails with ERROR_INVALID_HANDLE for a handle that is not an open COM port, and with
// ERROR_INVALID_PARAMETER for a null record or a value the port cannot take.
PLAT_API BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Refuses ByteSize outside 5..8, Parity above 4, StopBits above 2, a zero BaudRate and equal XON
// and XOFF characters while XON/XOFF is on.
PLAT_API BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
PLAT_API BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// Read time-outs: interval MAXDWORD with both totals 0 returns at once with what has arrived;
// interval and multiplier MAXDWORD with a constant between 0 and MAXDWORD waits up to the
// constant for the first byte and returns as soon as any arrived; otherwise a read ends when all
// bytes came, when multiplier x bytes + constant ms have passed (if not both 0), or when the
// interval (if not 0) passes between two bytes. All zero: wait until every byte came.
PLAT_API BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
PLAT_API BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
// RXABORT and TXABORT end pending operations with ERROR_OPERATION_ABORTED; RXCLEAR drops what
// waits in the input queue; TXCLEAR what waits in the output queue.
PLAT_API BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// Reports and clears the error flags (always 0 here) and the bytes waiting in each queue.
PLAT_API BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
PLAT_API BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
// Setting a mask ends a pending WaitCommEvent with the event mask 0.
PLAT_API BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
PLAT_API BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Waits until an event of the mask happens (EV_RXCHAR: input is waiting); overlapped ports may
// return FALSE with ERROR_IO_PENDING and complete through the OVERLAPPED.
PLAT_API BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);

// Ends the calling process's pending operations on the handle with ERROR_OPERATION_ABORTED.
// Handles of objects whose operations always complete at once (files) have nothing to end.
PLAT_API BOOL CancelIo(HANDLE hFile);

}  // namespace plat
