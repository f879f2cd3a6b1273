// The AT senders over the module's COM port (m_pComPort, open).
#pragma once

namespace RS232 {
class CRS232;
}

// The line buffer of a command: the command text, CR and the NUL.
inline constexpr int kComLineSize = 4096;
inline constexpr int kComMaxCommand = kComLineSize - 2;

// Discards what waits on the port (it came before this command: a late answer to an earlier one,
// lines the module sent of its own), writes the command and CR, pauses 1000 ms, empties the reply
// and, when iTimeoutMs > 0, polls the port until szCheck (with regard to case) stands in what
// arrived or the time-out passed. What arrives before the port's echo of the command is dropped.
// 0: the check text was seen, or iTimeoutMs <= 0 (then nothing is written); 1: the time-out
// passed without it. The reply (echo included) is cut to iReplySize - 1 characters and always
// ends with a NUL. A command longer than kComMaxCommand is not sent: 1 with an empty reply.
int ComSendAt(const char* szCommand, const char* szCheck, char* szReply, int iReplySize, int iTimeoutMs);
// The same on a port other than the link's (the port search probes each port on its own object).
int ComSendAt(RS232::CRS232& port, const char* szCommand, const char* szCheck, char* szReply, int iReplySize,
              int iTimeoutMs);
// ComSendAt into m_szAtResponse for 5000 ms; 0 when the reply holds both "OK" and "0", else 1.
int ComSendAtWaitOk(const char* szCommand);
