/*
 * Looks for the module and opens the link to it in two steps that must run in order: ChoosePort
 * records the kind of link in m_bUseComPort, and OpenLink acts on that flag. The detection calls
 * count as successful when they return non-zero. After a COM success m_pComPort and m_bComPortOpen
 * are set for later AT commands; after a COM failure m_pComPort is null again. On the MBIM path
 * m_pMbimPort holds the new port object.
 */
#include "link_open.h"

#include <cstdio>
#include <cstring>

#include "core/com_transport.h"
#include "core/discovery.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/os_detection.h"
#include "core/result_writers.h"
#include "core/rs232.h"
#include "plat/clock.h"

namespace {

// With both probes waiting their full 1000 ms, a silent port costs about 1000 + 3000 + 1000 = 5000
// ms before OpenLink gives up.
constexpr plat::DWORD kReopenPauseMs = 3000;
constexpr int kAtProbeTimeoutMs = 1000;

// A message to the run log and to the scenario log (written only in scenario mode).
void LogBoth(const char* szText) {
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
  WriteLog("%s", szText);
  WriteScenarioLog("%s", szText);
}

// A message to the run log and, with a line end, to the console.
void LogAndShow(const char* szText) {
  WriteLog("%s", szText);
  std::printf("%s\n", szText);
}

// Returns true so that ChoosePort can set the flag and report success in one return statement.
bool UseMbim() {
  m_bUseComPort = false;
  return true;
}

bool UseCom() {
  m_bUseComPort = true;
  return true;
}

// A new COM port object opened with the found settings and asked "at"; true when it answered
// "OK". On failure the object is deleted again.
enum ComAttempt { COM_ANSWERED, COM_NOT_OPENED, COM_SILENT };
// Leaves m_pComPort allocated whatever the outcome; unless the port answered, the caller must call
// DropComPort before trying again or giving up.
ComAttempt OpenComPortOnce() {
  m_pComPort = new RS232::CRS232();
  if (m_pComPort->Open(m_stComSettings) != 0) return COM_NOT_OPENED;
  // Cleared first so that an "OK" left from an earlier answer cannot pass for the reply to this
  // probe.
  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  ComSendAt("at", "OK", m_szMsgBuffer, sizeof m_szMsgBuffer, kAtProbeTimeoutMs);
  return std::strstr(m_szMsgBuffer, "OK") != nullptr ? COM_ANSWERED : COM_SILENT;
}

// The null pointer keeps later code from using the deleted object, and makes a second call
// harmless.
void DropComPort() {
  delete m_pComPort;
  m_pComPort = nullptr;
}

bool OpenComLink() {
  ComAttempt attempt = OpenComPortOnce();
  // A port that does not open fails at once; only one that opens but stays silent gets the second
  // attempt.
  if (attempt == COM_NOT_OPENED) {
    WriteLog("Open COM Port Fail!");
    DropComPort();
    return false;
  }
  if (attempt == COM_ANSWERED) {
    WriteLog("Open COM Port SUCCESS!");
    m_bComPortOpen = true;
    return true;
  }
  m_bComPortOpen = false;
  WriteLog("Open COM Port Fail,try again!");
  DropComPort();
  plat::Sleep(kReopenPauseMs);
  attempt = OpenComPortOnce();
  // On the second attempt a port that does not open and a silent one are treated alike.
  if (attempt != COM_ANSWERED) {
    WriteLog("RE-Open COM Port Fail!");
    DropComPort();
    return false;
  }
  WriteLog("RE-Open COM Port SUCCESS!");
  m_bComPortOpen = true;
  return true;
}

}  // namespace

bool ChoosePort() {
  m_iOsType = AUTO_DETECT_OS();
  if (m_iAcmToolMode == 1) {
    // In this mode only OS type 0 is accepted and only MBIM is looked for; there is no fallback to
    // a COM port.
    if (m_iOsType != 0) {
      WriteLog("AUTO_DETECT_OS FAIL,Please check OS version.");
      std::printf("AUTO_DETECT_OS FAIL,Please check OS version\n");
      return false;
    }
    WriteLog("Current OS type = MSWIN8/WIN10");
    if (AUTO_DETECT_DEVICE_MBIM() != 0) {
      WriteLog("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM pass");
      return UseMbim();
    }
    LogAndShow("Current OS type = MSWIN8/WIN10,do not find MBIM port,please check device!");
    return false;
  }
  switch (m_iOsType) {
    case 0:
      LogBoth("Current OS type = MSWIN8/WIN10");
      if (m_iAcmPortOpenFlag == 1) {
        // The result is not used: on this path AUTO_DETECT_DEVICE alone decides, and only a COM
        // port can be chosen.
        if (m_iMbimGnssEnvFlag == 1) AUTO_DETECT_DEVICE_MBIM();
        LogBoth("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM fail,AUTO_DETECT_DEVICE start");
        if (AUTO_DETECT_DEVICE() != 0) {
          LogBoth("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE com port pass");
          return UseCom();
        }
        LogAndShow("Current OS type = MSWIN8/WIN10,do not find MBIM or COM port,please check device!");
        return false;
      }
      if (AUTO_DETECT_DEVICE_MBIM() != 0) {
        LogBoth("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM pass");
        return UseMbim();
      }
      LogAndShow("Current OS type = MSWIN8/WIN10,do not find MBIM port,please check device!");
      return false;
    case 1:
      LogBoth("Current OS type = MSWIN7");
      // The reverse of the Windows 8/10 preference: the COM port is tried first and MBIM only when
      // none is found.
      if (AUTO_DETECT_DEVICE() != 0) {
        LogBoth("Current OS type = MSWIN7,AUTO_DETECT_DEVICE com port pass");
        return UseCom();
      }
      LogBoth("Current OS type = MSWIN7,AUTO_DETECT_DEVICE_ com port fail,AUTO_DETECT_DEVICE_MBIM start");
      if (AUTO_DETECT_DEVICE_MBIM() != 0) {
        LogBoth("Current OS type = MSWIN7,AUTO_DETECT_DEVICE_MBIM pass");
        return UseMbim();
      }
      LogBoth("Current OS type = MSWIN7,do not find MBIM or COM port,please check device!");
      std::printf("Current OS type = MSWIN7,do not find MBIM or COM port,please check device!\n");
      return false;
    // Windows XP is recognised but has no port search, so the run stops here.
    case 2:
      LogBoth("Current OS type = MSWINXP");
      std::printf("Current OS type = MSWINXP\n");
      return false;
    default:
      LogBoth("AUTO_DETECT_OS FAIL,Please check OS version.");
      std::printf("AUTO_DETECT_OS FAIL,Please check OS version\n");
      return false;
  }
}

bool OpenLink() {
  // No "at" probe is made on this path, so true does not mean that the module has answered.
  if (!m_bUseComPort) {
    m_pMbimPort = new CMbimPort();
    m_pMbimPort->Init();
    return true;
  }
  return OpenComLink();
}
