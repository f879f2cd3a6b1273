/*
 * Loads the DPR library once per process and passes the service's body-SAR calls to it.
 * GetInstance makes the object, whose constructor loads the library and has Init look up the
 * exports; the wrappers then go through Invoke, which turns a missing export into kNotBound
 * instead of a call through null. On top of them, VerifySarTable compares the modem's table with
 * the model's entries, and SetSarTable clears the old table, selects profile 1 and sends the rows.
 * The long waits and the readiness poll end early when the service stops.
 */
#include "dpr_api_client.h"

#include <cstring>
#include <mutex>

#include "body_sar_tables.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/modules.h"
#include "plat/sync.h"
#include "service_log.h"
#include "service_stop.h"

using namespace plat;

namespace {

std::atomic<CTroxDPRApi*> g_instance{nullptr};
HANDLE g_apiMutex = nullptr;

// Creates a named mutex, or opens it when another account made it first.
HANDLE CreateOrOpenMutex(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) mutex = OpenMutexA(MUTEX_ALL_ACCESS, TRUE, name);
  return mutex;
}

template <class Fn>
Fn Bind(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(library, name));
}

}  // namespace

CTroxDPRApi* CTroxDPRApi::GetInstance() {
  // The usual path takes no lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the finished object.
  CTroxDPRApi* instance = g_instance.load(std::memory_order_acquire);
  if (instance) return instance;
  // Other processes serialise their creation with the named mutex; threads of this process also
  // with a lock of their own, in case the mutex can be neither created nor opened.
  static std::mutex creation;
  std::lock_guard<std::mutex> hold(creation);
  HANDLE mutex = CreateOrOpenMutex("TroxDPRApiCreateMutex");
  if (mutex) WaitForSingleObject(mutex, INFINITE);
  // Looked at again under the locks, because another thread may have made the object while this
  // one waited.
  instance = g_instance.load(std::memory_order_acquire);
  if (!instance) {
    instance = new CTroxDPRApi();
    g_instance.store(instance, std::memory_order_release);
    LogMessage("CTroxDPRApi::GetInstance", "New Tessari Instance", LOG_DEBUG);
  }
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return instance;
}

// Only the pointer is dropped: the old object is not deleted and its library stays loaded, so
// pointers already handed out remain valid.
void CTroxDPRApi::ResetForTest() { g_instance.store(nullptr); }

CTroxDPRApi::CTroxDPRApi() {
  const char tag[] = "CTroxDPRApi::CTroxDPRApi";
  if (!g_apiMutex) g_apiMutex = CreateOrOpenMutex("TroxDPRApiMutex");
  // These search flags leave out the current directory and PATH; the library is looked for in the
  // application's directory, System32 and directories added by the process.
  m_hLibrary = LoadLibraryExA("troxDPRApi.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (m_hLibrary) {
    // A failed Init does not discard the object: exports that were found keep working, and the
    // others give kNotBound.
    if (!Init()) LogMessage(tag, "Init fail", LOG_DEBUG);
    return;
  }
  // Read before anything is logged, since a later call could overwrite the thread's last error.
  DWORD error = GetLastError();
  if (error == ERROR_MOD_NOT_FOUND) {
    LogMessage(tag, "TroxDPRApi.dll NOT FOUND", LOG_DEBUG);
  } else {
    LogMessage(tag, "Failed to load TroxDPRApi.dll error: " + std::to_string(error), LOG_DEBUG);
  }
}

bool CTroxDPRApi::Init() {
  const char tag[] = "CTroxDPRApi::Init";
  bool all = true;
  // Notes a missing export and carries on, so one run logs every name that is absent and still
  // binds the rest.
  auto check = [&](bool bound, const char* missingLine) {
    if (!bound) {
      LogMessage(tag, missingLine, LOG_DEBUG);
      all = false;
    }
  };
  check((m_pGetIsMBIMReady = Bind<GetFlagFn>(m_hLibrary, "get_IsMBIMReady")) != nullptr,
        "IsMBIMReady address not loaded");
  check((m_pSetBodySarEnable = Bind<SetValueFn>(m_hLibrary, "set_BodySarEnable")) != nullptr,
        "setBodySarEn address not loaded");
  check((m_pGetBodySarEnable = Bind<GetValueFn>(m_hLibrary, "get_BodySarEnable")) != nullptr,
        "getbodysaren address not loaded");
  check((m_pSetBodySarMode = Bind<SetValueFn>(m_hLibrary, "set_BodySarMode")) != nullptr,
        "setbodysarmode address not loaded");
  check((m_pGetBodySarMode = Bind<GetValueFn>(m_hLibrary, "get_BodySarMode")) != nullptr,
        "getbodysarmode address not loaded");
  check((m_pSetBodySarProfile = Bind<SetValueFn>(m_hLibrary, "set_BodySarProfile")) != nullptr,
        "setbodysarprof address not loaded");
  check((m_pGetBodySarProfile = Bind<GetValueFn>(m_hLibrary, "get_BodySarProfile")) != nullptr,
        "getbodysarprof address not loaded");
  check((m_pSetBodySarValue = Bind<TextFn>(m_hLibrary, "set_BodySarValue")) != nullptr,
        "setbodysarvalue address not loaded");
  check((m_pGetBodySarValue = Bind<TextFn>(m_hLibrary, "get_BodySarValue")) != nullptr,
        "getbodysarval address not loaded");
  check((m_pSetBodySarON = Bind<SetValueFn>(m_hLibrary, "set_BodySarON")) != nullptr,
        "setbodySarOn address not loaded");
  check((m_pGetBodySarON = Bind<GetValueFn>(m_hLibrary, "get_BodySarON")) != nullptr,
        "getbodysaron address not loaded");
  check((m_pSetBodySarClear = Bind<NoArgFn>(m_hLibrary, "set_BodySarClear")) != nullptr,
        "setbodysarclear address not loaded");
  check((m_pGetImeiInfo = Bind<TextFn>(m_hLibrary, "get_ImeiInfo")) != nullptr, "getimeiinfo address not loaded");
  if (all) LogMessage(tag, "trox proc initialized", LOG_DEBUG);
  return all;
}

const char* CTroxDPRApi::ResultText(INT code) {
  switch (code) {
    case 0:
      return "TROX Command SUCCESS";
    case 1:
      return "MBIM tunnel lib is NULL";
    case 2:
      return "MBIM tunnel lib cannot open";
    case 3:
      return "TROX command send fail";
    case 4:
      return "TROX invalid command or response error";
    // kNotBound (99) ends up here too, so a call through a missing export is logged with this
    // text.
    default:
      return "TROX error";
  }
}

void CTroxDPRApi::LogFailure(const char* wrapper, INT code) {
  if (code != 0) LogMessage((std::string("CTroxDPRApi::") + wrapper).c_str(), ResultText(code), LOG_DEBUG);
}

INT CTroxDPRApi::GetBOdySarVal(char* buffer) { return Invoke("GetBOdySarVal", m_pGetBodySarValue, buffer); }

INT CTroxDPRApi::GetBodySarEn() {
  // The result code is dropped, so with the export missing the caller gets this 0, the same as a
  // feature that is off.
  INT value = 0;
  Invoke("GetBodySarEn", m_pGetBodySarEnable, &value);
  return value;
}

INT CTroxDPRApi::GetBodySarMode(INT& mode) { return Invoke("GetBodySarMode", m_pGetBodySarMode, &mode); }

INT CTroxDPRApi::GetBodySarOn(INT& on) { return Invoke("GetBodySarOn", m_pGetBodySarON, &on); }

INT CTroxDPRApi::GetBodySarProf(INT& profile) { return Invoke("GetBodySarProf", m_pGetBodySarProfile, &profile); }

DWORD CTroxDPRApi::GetIsMBIMReady() {
  DWORD ready = 0;
  Invoke("GetIsMBIMReady", m_pGetIsMBIMReady, &ready);
  return ready;
}

std::string CTroxDPRApi::GetImeiInformation() {
  // Fifteen IMEI digits and the NUL fill the 16 bytes exactly. The last byte is set to NUL after
  // the call, in case the library filled the whole buffer.
  char buffer[kImeiBufferSize] = {};
  INT result = Invoke("GetImeiInformation", m_pGetImeiInfo, buffer);
  if (result != 0) return {};
  buffer[kImeiBufferSize - 1] = '\0';
  return buffer;
}

INT CTroxDPRApi::SetBodySarClear() {
  INT result = Invoke("SetBodySarClear", m_pSetBodySarClear);
  if (result == 0) LogMessage("CTroxDPRApi::SetBodySarClear", "Body Sar cleared", LOG_DEBUG);
  return result;
}

INT CTroxDPRApi::SetBodySarEn(DWORD) {
  INT result = Invoke("SetBodySarEn", m_pSetBodySarEnable, DWORD{1});  // always switches the feature on
  if (result == 0) LogMessage("CTroxDPRApi::SetBodySarEn", "BODYSAR feature enabled", LOG_DEBUG);
  return result;
}

INT CTroxDPRApi::SetBodySarMode(DWORD mode) { return Invoke("SetBodySarMode", m_pSetBodySarMode, mode); }

INT CTroxDPRApi::SetBodySarOn(DWORD on) { return Invoke("SetBodySarOn", m_pSetBodySarON, on); }

INT CTroxDPRApi::SetBodySarProf(DWORD profile) { return Invoke("SetBodySarProf", m_pSetBodySarProfile, profile); }

INT CTroxDPRApi::SetBodySarVal(char* buffer) { return Invoke("SetBodySarVal", m_pSetBodySarValue, buffer); }

INT CTroxDPRApi::CheckMBIM() {
  if (!m_hLibrary) return 0;
  // Looked up directly rather than called through Invoke, because a library without this export,
  // or no library at all, counts as ready here and gives 0 instead of kNotBound.
  auto ready = Bind<GetFlagFn>(m_hLibrary, "get_IsMBIMReady");
  if (!ready) return 0;
  DWORD flag = 0;
  for (;;) {
    // Tested at the top, so a call that succeeds and sets the flag ends the poll on the next pass
    // with 0, even if a stop has been requested by then. A stop before that gives kNotBound.
    if (flag != 0) return 0;
    // A module that never becomes ready keeps the poll going only until the service stops.
    if (ServiceStopRequested()) return kNotBound;
    INT code = ready(&flag);
    if (code != 0) {
      LogMessage("CTroxDPRApi::CheckMBIM", ResultText(code), LOG_DEBUG);
      return code;
    }
  }
}

INT CTroxDPRApi::VerifySarTable(int model) {
  const BodySarModelTable* table = BodySarTableFor(model);
  // A model without a table passes the check, as there is nothing to compare.
  if (!table) return 1;
  char buffer[kTableBufferSize] = {};
  // The result is not tested: a read that leaves the buffer zeroed gives an empty text, in which
  // the first entry is not found, so the answer is 0.
  GetBOdySarVal(buffer);
  buffer[kTableBufferSize - 1] = '\0';
  std::string text(buffer);
  for (const std::string& entry : table->checkEntries) {
    // Each entry must appear with its table number, value and mask. The closing quote is part of
    // the search, so 1,180,"0x1" is not found in 1,180,"0x10".
    if (text.find(entry) == std::string::npos) return 0;
  }
  return 1;
}

// Gives 0 on each path, whether the rows went out, the profile was refused or the service stopped.
// VerifySarTable is the way to learn what the modem holds afterwards.
INT CTroxDPRApi::SetSarTable(int model) {
  const char tag[] = "CTroxDPRApi::SetSarTable";
  LogEntering(tag);
  LogMessage(tag, "120s sleep to allow modem initialization", LOG_DEBUG);
  if (!WaitUnlessServiceStops(120000)) return 0;
  // Clearing comes before the new rows. A refusal is only logged and the load goes on, whereas a
  // refused profile ends it before a row is sent.
  SetBodySarClear();
  if (SetBodySarProf(1) != 0) return 0;
  LogMessage(tag, "BodySarProfile: 1", LOG_DEBUG);
  WriteRows(model);
  return 0;
}

void CTroxDPRApi::WriteRows(int model) {
  const BodySarModelTable* table = BodySarTableFor(model);
  if (!table) return;
  const char* tag = model == 0 ? "CTroxDPRApi::SetSarTableWendrick" : "CTroxDPRApi::SetSarTableBellhorn";
  if (!WaitUnlessServiceStops(1000)) return;
  for (const std::string& row : table->rows) {
    // A refused row is sent again a few times, a pause apart; a modem that keeps refusing it ends
    // this load (the caller checks the table again and may load it once more).
    for (int send = 1;; ++send) {
      // Filled afresh for each send, because the library gets a writable buffer and may change it.
      // At most 1023 bytes are copied, which keeps the terminating NUL.
      char buffer[kTableBufferSize] = {};
      std::memcpy(buffer, row.c_str(), std::min(row.size(), kTableBufferSize - 1));
      INT result = SetBodySarVal(buffer);
      buffer[kTableBufferSize - 1] = '\0';
      LogMessage(tag, buffer, LOG_DEBUG);
      if (result == 0) break;
      // Tested before the pause, so five refusals mean four pauses of 2000 ms and no wait after
      // the last. Rows accepted earlier stay in the modem, and later rows are not sent.
      if (send == kRowSends) {
        LogMessage(tag, std::string(ResultText(result)) + "Error at SarTab: " + row + " Refused " +
                            std::to_string(kRowSends) + " times; the table is left as it is.",
                   LOG_DEBUG);
        return;
      }
      LogMessage(tag, std::string(ResultText(result)) + "Error at SarTab: " + row + "Retrying...", LOG_DEBUG);
      if (!WaitUnlessServiceStops(kRowRetryPauseMs)) return;
    }
  }
  LogMessage(tag, "Set Sar table success.", LOG_DEBUG);
}
