/*
 * Switches DPR on or off, either through the DPR API library when a K416 module is present or by
 * running the test tool with an AT option. RunDPRHandler numbers each decision of 0 or 1, tries it
 * once and hands a failed one to m_resend, which calls back into Resend with that number. Both
 * hold m_commandLock while they send, so a decision and a resend cannot interleave.
 * m_bModemStateKnown decides whether a state read back from the library is enough to skip a set.
 * DPRFunction and GetSARState form a separate path over the Gobi entry points loaded by the
 * constructor.
 */
#include "wwan_zeredi.h"

#include <cstdio>
#include <memory>

#include "dpr_api_client.h"
#include "mbn_interface_walk.h"
#include "plat/clock.h"
#include "plat/com.h"
#include "plat/modules.h"
#include "plat/text.h"
#include "service_log.h"
#include "service_stop.h"
#include "service_utilities.h"
#include "test_tool_runner.h"
#include "zelt1_device_factory.h"

using namespace plat;

namespace {
const char kRunTag[] = "CWWANZeredi::RunDPRHandler";
}

CWWANZeredi::CWWANZeredi(const WCHAR* interfaceId)
    : CWWANDevice(interfaceId),
      m_resend([this](std::uint64_t decision, int attempt) { return Resend(decision, attempt); }) {
  m_hGobi = LoadGobiApi();
  if (m_hGobi) {
    m_pConnect = reinterpret_cast<GobiConnectFn>(GetProcAddress(m_hGobi, "QCWWANConnect"));
    m_pDisconnect = reinterpret_cast<GobiDisconnectFn>(GetProcAddress(m_hGobi, "QCWWANDisconnect"));
    m_pGetRfSarState = reinterpret_cast<GobiGetSarFn>(GetProcAddress(m_hGobi, "GetRfSarState"));
    m_pSetRfSarState = reinterpret_cast<GobiSetSarFn>(GetProcAddress(m_hGobi, "SetRfSarState"));
    // The Gobi entry points are kept all together or not at all, so a library that lacks one of
    // them counts as having none.
    if (!m_pConnect || !m_pDisconnect || !m_pGetRfSarState || !m_pSetRfSarState) {
      m_pConnect = nullptr;
      m_pDisconnect = nullptr;
      m_pGetRfSarState = nullptr;
      m_pSetRfSarState = nullptr;
    }
  }
}

CWWANZeredi::~CWWANZeredi() {
  // The resend callback holds this object's pointer and takes its lock, so resending is shut down
  // before anything is released.
  m_resend.Shutdown();
  if (m_hGobi) FreeLibrary(m_hGobi);
}

INT CWWANZeredi::RunDPRHandler(BYTE state) {
  LogEntering(kRunTag);
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // A decision of 0 or 1 takes the place of one still being sent again.
  if (state == 0 || state == 1) {
    // Counting comes before the "No Change" return below, so even a decision that sends nothing
    // cancels an older pending one. If decision 4 failed and decision 5 arrives, Resend(4, 2)
    // finds m_decision at 5 and gives up.
    ++m_decision;
    m_decidedState = state;
  }
  if (IsDevicePresent(kK416InstanceIdPrefix)) {
    INT current = 0;
    const bool read = CTroxDPRApi::GetInstance()->GetBodySarOn(current) == 0;
    if (!read) {
      // A failed read does not end the call: the state is sent without knowing the current one.
      LogMessage(kRunTag, "read DPR state Fail", LOG_DEBUG);
    } else if (m_bModemStateKnown && current == static_cast<INT>(state)) {
      LogMessage(kRunTag, current == 1 ? "No Change: DPR is On" : "No Change: DPR is Off", LOG_DEBUG);
      return 0;
    }
    if ((state == 0 || state == 1) && !SendBodySarOn(state)) m_resend.Schedule(m_decision);
  } else if (state == 0 || state == 1) {
    LogMessage(kRunTag, state == 0 ? "DPR Off" : "DPR on", LOG_INFO);
    if (!RunToolSet(state)) m_resend.Schedule(m_decision);
  }
  return 0;
}

bool CWWANZeredi::RunToolSet(BYTE state) {
  // Once the service is stopping no run is started: there is nobody left to act on its result.
  if (ServiceStopRequested()) return true;
  switch (RunTestToolItem(state == 0 ? "-at:[at+bodysaron=0#OK#5000]" : "-at:[at+bodysaron=1#OK#5000]")) {
    case TestToolVerdict::kPassed:
      LogMessage(kRunTag, state == 0 ? "DPR off OK" : "DPR On OK", LOG_DEBUG);
      return true;
    case TestToolVerdict::kStopped:
      return true;
    case TestToolVerdict::kFailed:
      LogMessage(kRunTag, state == 0 ? "DPR off Fail" : "DPR On Fail", LOG_DEBUG);
      return false;
    case TestToolVerdict::kNotStarted:
      break;
  }
  // A tool that cannot be started leaves no line of its own, but its set was not made.
  return false;
}

bool CWWANZeredi::SendBodySarOn(BYTE state) {
  LogMessage(kRunTag, state == 0 ? "send DPR Off" : "send DPR On", LOG_DEBUG);
  const bool ok = CTroxDPRApi::GetInstance()->SetBodySarOn(state) == 0;
  if (state == 0) {
    LogMessage(kRunTag, ok ? "response: DPR Off OK" : "response: DPR Off Fail", LOG_DEBUG);
  } else {
    LogMessage(kRunTag, ok ? "response: DPR On OK" : "response: DPR On Fail", LOG_DEBUG);
  }
  // A failed set may still have been carried out (its completion came late or under another
  // request id): the modem's state is not known until a set succeeds.
  m_bModemStateKnown = ok;
  return ok;
}

bool CWWANZeredi::Resend(std::uint64_t decision, int attempt) {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // The number is compared under the lock, so m_decidedState still belongs to this decision when
  // it is sent below. Returning true ends the tries.
  if (decision != m_decision || ServiceStopRequested()) return true;
  char line[64];
  std::snprintf(line, sizeof(line), "resend DPR %s (%d of %d)", m_decidedState == 0 ? "Off" : "On", attempt,
                CDPRResend::kTries);
  LogMessage(kRunTag, line, LOG_DEBUG);
  // The module decides the road again: the DPR API library on a K416, the test tool otherwise.
  if (IsDevicePresent(kK416InstanceIdPrefix)) return SendBodySarOn(m_decidedState);
  return RunToolSet(m_decidedState);
}

void CWWANZeredi::ForgetModemState() {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // The next decision is then sent even if the library already reports the same state.
  m_bModemStateKnown = false;
}

INT CWWANZeredi::GetSARState() {
  // Starts as all ones, so a failed call that leaves it untouched gives -1, which matches none of
  // the states 0 to 8 and makes DPRFunction go on to set.
  ULONG value = static_cast<ULONG>(-1);
  if (!m_pGetRfSarState) return -1;
  if (m_pGetRfSarState(&value) != 0) LogMessage("CWWANZeredi::GetSARState", "GetSARState() function failed.", LOG_ERROR);
  return static_cast<INT>(value);
}

INT CWWANZeredi::DPRFunction(DWORD wanted) {
  const char tag[] = "CWWANZeredi::DPRFunction";
  LogEntering(tag);
  if (!m_pConnect || !m_pDisconnect || !m_pGetRfSarState || !m_pSetRfSarState) return FALSE;
  // 4 asks for the configured "State" value, capped at 8: 12 becomes 8 and 3 stays 3. A reading of
  // 0xFFFFFFFF leaves wanted at 4.
  if (wanted == 4) {
    DWORD configured = ReadDprDword("State");
    if (configured != 0xFFFFFFFFu) wanted = configured > 8 ? 8 : configured;
  }
  // Stays true across tries: after a good set whose disconnect failed, the next try may find the
  // state already right and the result is still TRUE. When no set was needed at all, the result is
  // FALSE.
  bool set = false;
  // Each failure waits 3 s before the next step; a stop of the service ends the tries.
  auto fail = [&](const char* line) {
    LogMessage(tag, line, LOG_ERROR);
    return WaitUnlessServiceStops(3000);
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool failed = false;
    bool stopped = false;
    LogMessage(tag, "EnterFnconnect ", LOG_INFO);
    if (m_pConnect() != 0) {
      failed = true;
      stopped = !fail("DPRFunction Connect() failed.");
    } else {
      INT current = GetSARState();
      LogMessage(tag, "Get SAR ", LOG_INFO);
      if (current != static_cast<INT>(wanted)) {
        if (m_pSetRfSarState(wanted) != 0) {
          failed = true;
          stopped = !fail("DPRFunction SetRfSarState() failed.");
        } else {
          set = true;
        }
      }
      // Runs after a failed set too, since the connect succeeded. fail() stands left of the || so
      // that it logs and waits even when a stop was already seen.
      if (m_pDisconnect() != 0) {
        failed = true;
        stopped = !fail("DPRFunction Disconnect() failed.") || stopped;
      }
    }
    if (!failed || stopped) break;
  }
  return set ? TRUE : FALSE;
}

INT CWWANZeredi::RequeryDeviceGuid() {
  const char tag[] = "CWWANZeredi::RequeryDeviceGuid";
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  INT matched = 0;
  // RPC_E_CHANGED_MODE means COM is already running on this thread in another mode, so the walk
  // can go on, but that call must not be balanced by CoUninitialize.
  if (SUCCEEDED(init) || init == RPC_E_CHANGED_MODE) {
    WalkMbnInterfaces(tag, [&](const std::u16string& interfaceId, const char* adapterId) {
      // Only the first 21 characters are compared, ignoring case; with several matches the last
      // one's id remains.
      if (_strnicmp(adapterId, kModemAdapterPattern, 21) == 0) {
        size_t i = 0;
        // Copies at most kInterfaceIdChars - 1 characters, which leaves room for the terminating
        // zero.
        for (; i + 1 < kInterfaceIdChars && i < interfaceId.size(); ++i) m_szInterfaceId[i] = interfaceId[i];
        m_szInterfaceId[i] = 0;
        matched = 1;
      }
    });
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return matched;
}
