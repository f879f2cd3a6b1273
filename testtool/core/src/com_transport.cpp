#include "core/com_transport.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/access_code_mask.h"
#include "core/globals.h"
#include "core/result_writers.h"
#include "core/rs232.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "plat/misc.h"

using namespace plat;

namespace {

// Sends the command and CR on the port; false when it does not fit the line buffer (nothing
// is sent then).
bool WriteCommandLine(RS232::CRS232& port, const char* szCommand, int iTimeoutMs) {
  const std::size_t length = std::strlen(szCommand);
  if (length > static_cast<std::size_t>(kComMaxCommand)) {
    CString strTrace = MaskAccessCode(szCommand).Left(32);
    strTrace += "...: too long for the COM port's line, not sent";
    OutputDebugStringA(strTrace);
    return false;
  }
  char szLine[kComLineSize] = {};
  std::memcpy(szLine, szCommand, length);
  szLine[length] = '\r';
  // What waits on the port came before this command (a late answer to an earlier one, lines the
  // module sent of its own): it is no part of this command's answer.
  port.DiscardInput();
  // A failed write is not reported: a missing reply shows as a time-out.
  if (iTimeoutMs > 0) port.Write(szLine, static_cast<DWORD>(length + 1));
  return true;
}

// Appends what fits of szChunk to the reply (the reply never grows beyond its buffer).
void AppendReply(char* szReply, int iReplySize, std::size_t& used, const char* szChunk) {
  const std::size_t room = static_cast<std::size_t>(iReplySize) - 1 - used;
  std::size_t length = std::strlen(szChunk);
  if (length > room) length = room;
  std::memcpy(szReply + used, szChunk, length);
  used += length;
  szReply[used] = '\0';
}

// Where the port echoes the command, what stands before the echo reached the port before the
// module took the command: it is dropped, so the reply starts with the echo.
void DropBeforeEcho(char* szReply, std::size_t& used, const char* szCommand) {
  const std::string echo = std::string(szCommand) + "\r";
  const char* szEcho = std::strstr(szReply, echo.c_str());
  if (szEcho == nullptr || szEcho == szReply) return;
  const std::size_t skip = static_cast<std::size_t>(szEcho - szReply);
  std::memmove(szReply, szEcho, used - skip + 1);
  used -= skip;
}

// The poll of ComSendAt and ComSendAtWaitOk: reads until bDone says the reply is complete or the
// time-out passed. 0 done, 1 time-out.
template <typename Done>
int PollReply(RS232::CRS232& port, const char* szCommand, char* szReply, int iReplySize, int iTimeoutMs,
              Done bDone) {
  std::vector<char> chunk(kComReadBufferSize);
  std::size_t used = std::strlen(szReply);
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < static_cast<ULONGLONG>(iTimeoutMs)) {
    chunk[0] = '\0';
    if (port.Read(chunk.data()) != 0) {
      Sleep(0);
      continue;
    }
    AppendReply(szReply, iReplySize, used, chunk.data());
    DropBeforeEcho(szReply, used, szCommand);
    if (bDone(szReply)) return 0;
  }
  return 1;
}

void TraceCommand(const char* szCommand, bool bLineFeeds) {
  if (m_iDebugFlag == 0) return;
  const CString masked = MaskAccessCode(szCommand);
  if (bLineFeeds) {
    WriteLog("%s", "----------------------------AT Command Start----------------------------\n");
    WriteLog("[%s]\n", masked.GetString());
    WriteLog("%s", "----------------------------AT Command End------------------------------\n");
  } else {
    WriteLog("%s", "----------------------------AT Command Start----------------------------");
    WriteLog("[%s]", masked.GetString());
    WriteLog("%s", "----------------------------AT Command End------------------------------");
  }
}

}  // namespace

int ComSendAt(const char* szCommand, const char* szCheck, char* szReply, int iReplySize, int iTimeoutMs) {
  if (m_pComPort == nullptr) {
    if (szReply != nullptr && iReplySize > 0) szReply[0] = '\0';
    return 1;
  }
  return ComSendAt(*m_pComPort, szCommand, szCheck, szReply, iReplySize, iTimeoutMs);
}

int ComSendAt(RS232::CRS232& port, const char* szCommand, const char* szCheck, char* szReply, int iReplySize,
              int iTimeoutMs) {
  if (szReply == nullptr || iReplySize <= 0) return 1;
  szReply[0] = '\0';
  if (szCommand == nullptr) return 1;
  TraceCommand(szCommand, false);
  if (!WriteCommandLine(port, szCommand, iTimeoutMs)) return 1;
  Sleep(1000);
  szReply[0] = '\0';
  if (iTimeoutMs <= 0) return 0;
  const char* szWanted = szCheck != nullptr ? szCheck : "";
  return PollReply(port, szCommand, szReply, iReplySize, iTimeoutMs,
                   [szWanted](const char* szSoFar) { return std::strstr(szSoFar, szWanted) != nullptr; });
}

int ComSendAtWaitOk(const char* szCommand) {
  m_szAtResponse[0] = '\0';
  if (szCommand == nullptr || m_pComPort == nullptr) return 1;
  TraceCommand(szCommand, true);
  if (!WriteCommandLine(*m_pComPort, szCommand, 5000)) return 1;
  Sleep(1000);
  m_szAtResponse[0] = '\0';
  return PollReply(*m_pComPort, szCommand, m_szAtResponse, kAtResponseSize, 5000, [](const char* szSoFar) {
    return std::strstr(szSoFar, "OK") != nullptr && std::strchr(szSoFar, '0') != nullptr;
  });
}
