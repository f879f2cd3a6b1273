/*
 * Reads and writes a modem's DPR values through a device service of the Windows Mobile Broadband
 * API. An operation holds m_commandLock, runs Initialize and OpenSession, sends its commands and
 * ends with CloseSession and Cleanup. Request starts a command and blocks until the sink's
 * callback has queued, through Record, the completion with the same request id; m_completionLock
 * guards that queue. For band values a wanted table is compared with the one read from the modem,
 * and it is written when a value differs or no wanted band was reported. A service stop cuts the
 * waits and retries short.
 */
#include "wwan_dovoviri_dorvan8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "plat/bstr.h"
#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/com.h"
#include "plat/safearray.h"
#include "plat/sync.h"
#include "service_log.h"
#include "service_stop.h"
#include "service_utilities.h"

using namespace plat;

namespace {

// A completion that did not come in time, and a request given up because the service stops.
constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
// Kept apart from kTimedOut because CommandWithRetries tries again after a timeout but gives up at
// once on this one.
constexpr HRESULT kStopping = HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
// An answer that does not have the layout it must have.
constexpr HRESULT kBadAnswer = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Completions kept while a request waits; older ones (late answers of earlier requests) drop out.
constexpr size_t kKeptCompletions = 16;
// Bytes copied from one completion's data; the device service never sends more than this.
constexpr size_t kMaxAnswerBytes = 65536;

// Marks a setting that ReadDprDword did not supply. Zero could not serve, since it is a valid
// value in the band table.
constexpr DWORD kNoValue = 0xFFFFFFFFu;

// Needs four readable bytes at p, which may be unaligned. The bytes 02 00 01 01 give 0x01010002.
DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// Does not grow `out`: at + 4 must lie within its size. The value 40 at offset 4 is stored as 28
// 00 00 00.
void PutLe32(std::vector<BYTE>& out, size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

std::string StatusText(const char* text, HRESULT hr) { return text + UnsignedToText(static_cast<DWORD>(hr)); }

// The bytes of a one-dimensional array of bytes (or of wider elements, taken as bytes).
std::vector<BYTE> CopyArrayBytes(SAFEARRAY* array) {
  std::vector<BYTE> bytes;
  // An empty result stands for every failure here; the callers that need data find out by checking
  // its size.
  if (!array || SafeArrayGetDim(array) != 1) return bytes;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return bytes;
  if (upper < lower) return bytes;
  // Widened before subtracting, so that extreme bounds cannot overflow a LONG. Bounds 0 and 19
  // give 20 elements, which is 80 bytes when an element is 4 bytes wide.
  const size_t count = static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1);
  const size_t size = std::min(count * SafeArrayGetElemsize(array), kMaxAnswerBytes);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data)) || !data) return bytes;
  bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  SafeArrayUnaccessData(array);
  return bytes;
}

// The caller owns the array and must destroy it. Null means it could not be created or filled.
SAFEARRAY* MakeByteArray(const std::vector<BYTE>& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  return array;
}

}  // namespace

// The name is the setting asked of ReadDprDword, the code is what the modem's entries are matched
// by, and the number applies when the setting is absent: UMTS5 then gets 15.
const CWWANDovoviriDorvan8::BandDefault CWWANDovoviriDorvan8::kBandTable[kBandCount] = {
    {"GSM850", 0x1010001, 40}, {"GSM900", 0x1010002, 0},  {"GSM1800", 0x1010003, 0}, {"GSM1900", 0x1010004, 35},
    {"UMTS1", 0x2010001, 0},   {"UMTS2", 0x2010002, 40},  {"UMTS5", 0x2010005, 15},  {"UMTS8", 0x2010008, 0},
};

CWWANDovoviriDorvan8::CWWANDovoviriDorvan8(const WCHAR* interfaceId) : CWWANDevice(interfaceId) {
  BuildWantedTable(true);
  // Auto-reset: one wait consumes the signal. Nothing is lost by that, because Request looks in
  // the queue and not at the event to find its answer.
  m_hCompletionEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CWWANDovoviriDorvan8::~CWWANDovoviriDorvan8() {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // Detaches this object from the sink first, since Record signals the event that is closed next.
  Cleanup();
  if (m_hCompletionEvent) CloseHandle(m_hCompletionEvent);
}

// ---- The operations ----

INT CWWANDovoviriDorvan8::RunDPRHandler(BYTE state) {
  const char tag[] = "CWWANDovoviriDorvan8::RunDPRHandler";
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // Any answer other than 1 is handled as off. The 0 returned is the same as for a failed
  // DPRFunction.
  if (GetHardwareRadioState() != 1) {
    LogMessage(tag, "RunDPRHandler: Radio state is OFF.", LOG_DEBUG);
    return 0;
  }
  if (state == 0) return DPRFunction(0);
  // The 50 only selects the reduced table: DPRFunction tests the flag for non-zero, and the values
  // come from BuildWantedTable.
  if (state == 1) return DPRFunction(50);
  return 0;
}

INT CWWANDovoviriDorvan8::DPRFunction(INT flag) {
  const char tag[] = "CWWANDovoviriDorvan8::DPRFunction";
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  HRESULT hr = E_FAIL;
  // Each attempt sets up and tears down the whole session. CommandWithRetries has its own kTries
  // inside it, so one failing command may be sent up to kTries times kTries.
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    hr = Initialize();
    if (SUCCEEDED(hr)) hr = OpenSession();
    if (FAILED(hr)) {
      LogMessage(tag, StatusText("Initialize failed with status = ", hr), LOG_DEBUG);
      // Initialize may have stopped halfway; without this the next attempt would overwrite the
      // sink pointer and lose its reference.
      Cleanup();
      if (attempt < kTries && !WaitUnlessServiceStops(kRetryWaitMs)) break;
      continue;
    }
    hr = flag != 0 ? SetSpecificBandTechLowDPR() : SetSpecificBandTechMaxPower();
    if (FAILED(hr)) LogMessage(tag, StatusText("SetDPR failed with status = ", hr), LOG_DEBUG);
    // The result of closing is ignored, so hr keeps the status of the command itself.
    CloseSession();
    Cleanup();
    if (SUCCEEDED(hr) || ServiceStopRequested()) break;
  }
  return SUCCEEDED(hr) ? 1 : 0;
}

INT CWWANDovoviriDorvan8::GetCAPGprsEdge() {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // A value above 0x7FFFFFFF does not fit a non-negative INT and is reported as -1, like a failed
  // query.
  if (FAILED(GetCAP()) || m_dwCapability[0] > 0x7FFFFFFFu) return -1;
  LogMessage("CWWANDovoviriDorvan8::GetCAPGprsEdge", "GPRS CAP value: " + UnsignedToText(m_dwCapability[0]), LOG_INFO);
  return static_cast<INT>(m_dwCapability[0]);
}

INT CWWANDovoviriDorvan8::GetCAPUmts() {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  // Index 2 comes from bytes 8 to 11 of the answer, where SendGeneric puts its UMTS value.
  if (FAILED(GetCAP()) || m_dwCapability[2] > 0x7FFFFFFFu) return -1;
  LogMessage("CWWANDovoviriDorvan8::GetCAPUmts", "UMTS CAP value: " + UnsignedToText(m_dwCapability[2]), LOG_INFO);
  return static_cast<INT>(m_dwCapability[2]);
}

// Refreshes m_dwCapability from the modem. It takes no lock itself: GetCAPGprsEdge and GetCAPUmts
// hold m_commandLock across the call and their reading of the array.
HRESULT CWWANDovoviriDorvan8::GetCAP() {
  const char tag[] = "CWWANDovoviriDorvan8::GetCAP";
  HRESULT hr = E_FAIL;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    hr = Initialize();
    const char* failed = "Initialize failed with status = ";
    if (SUCCEEDED(hr)) {
      hr = OpenSession();
      failed = "OpenSession failed with status = ";
    }
    if (FAILED(hr)) {
      LogMessage(tag, StatusText(failed, hr) + ". Retrying.... count = " + NumberToText(attempt), LOG_DEBUG);
      Cleanup();
      if (attempt < kTries && !WaitUnlessServiceStops(kRetryWaitMs)) break;
      continue;
    }
    hr = QueryGenericDPR();
    CloseSession();
    Cleanup();
    if (SUCCEEDED(hr) || ServiceStopRequested()) break;
  }
  return hr;
}

HRESULT CWWANDovoviriDorvan8::SetDPR(DWORD value) { return SendGeneric(value, value); }

// "Edge" goes before "GPRS", and both values are capped at 120. With no Edge, a GPRS of 130 and no
// UMTS, the modem is sent 120 and 40.
HRESULT CWWANDovoviriDorvan8::SetLowDPR() {
  DWORD gprsEdge = ReadDprDword("Edge");
  if (gprsEdge == kNoValue) gprsEdge = ReadDprDword("GPRS");
  if (gprsEdge == kNoValue) gprsEdge = 50;
  DWORD umts = ReadDprDword("UMTS");
  if (umts == kNoValue) umts = 40;
  return SendGeneric(std::min<DWORD>(gprsEdge, 120), std::min<DWORD>(umts, 120));
}

HRESULT CWWANDovoviriDorvan8::SetMaxDPR() { return SendGeneric(0, 0); }

// Unlike DPRFunction, this tries the set-up once; only the command is repeated.
HRESULT CWWANDovoviriDorvan8::SendGeneric(DWORD gprsEdge, DWORD umts) {
  std::lock_guard<std::recursive_mutex> hold(m_commandLock);
  HRESULT hr = Initialize();
  if (SUCCEEDED(hr)) hr = OpenSession();
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> payload(kGenericPayloadBytes, 0);
    PutLe32(payload, 0, gprsEdge);
    // The GPRS/Edge value fills the first two fields and UMTS the third; the rest of the payload
    // stays zero.
    PutLe32(payload, 4, gprsEdge);
    PutLe32(payload, 8, umts);
    hr = CommandWithRetries(Op::Set, &payload, nullptr, "CWWANDovoviriDorvan8::SetDPR",
                            "MBN SetCommand failed with status = ");
    CloseSession();
  } else {
    LogMessage("CWWANDovoviriDorvan8::SetDPR", StatusText("Initialize failed with status = ", hr), LOG_DEBUG);
  }
  // Needed after a failed set-up too, since Initialize leaves behind what it had already acquired.
  Cleanup();
  return hr;
}

// ---- Tables ----

void CWWANDovoviriDorvan8::BuildWantedTable(bool reduced) {
  // Settings are asked for again on each reduced build. Without one, UMTS2 gets 40; with `reduced`
  // false it gets 0 whatever the setting says.
  for (size_t i = 0; i < kBandCount; ++i) {
    m_WantedTable[i].dwBandCode = kBandTable[i].code;
    DWORD value = 0;
    if (reduced) {
      value = ReadDprDword(kBandTable[i].name);
      if (value == kNoValue) value = kBandTable[i].value;
    }
    m_WantedTable[i].dwValue = value;
  }
}

// Bands the modem does not report are passed over. If it reports GSM850 at 40 and UMTS2 at 0 while
// both should be 40, the second one calls for a write.
bool CWWANDovoviriDorvan8::WriteNeeded() const {
  bool anyFound = false;
  for (const BandEntry& wanted : m_WantedTable) {
    for (DWORD i = 0; i < m_dwModemEntryCount && i < kBandCount; ++i) {
      if (m_ModemTable[i].dwBandCode != wanted.dwBandCode) continue;
      anyFound = true;
      if (m_ModemTable[i].dwValue != wanted.dwValue) return true;
      // The first entry with the band's code decides; later duplicates are not compared.
      break;
    }
  }
  // With no wanted band in the answer there is nothing to show that the values are already set, so
  // the table is written.
  return !anyFound;
}

// Layout: 16 zero bytes, the entry count, one offset and length pair per band, then the entries of
// code and value. Offsets count from the start of the payload. With 8 bands the entries begin at
// 20 + 64 = 84, the last one at 140, and the payload ends at 148.
std::vector<BYTE> CWWANDovoviriDorvan8::BuildBandPayload(const BandEntry (&table)[kBandCount]) {
  std::vector<BYTE> payload(kBandPayloadBytes, 0);
  PutLe32(payload, 16, static_cast<DWORD>(kBandCount));
  for (size_t i = 0; i < kBandCount; ++i) {
    const size_t entry = 20 + 8 * kBandCount + 8 * i;
    PutLe32(payload, 20 + 8 * i, static_cast<DWORD>(entry));
    PutLe32(payload, 24 + 8 * i, 8);
    PutLe32(payload, entry, table[i].dwBandCode);
    PutLe32(payload, entry + 4, table[i].dwValue);
  }
  return payload;
}

// Reads the layout that BuildBandPayload writes. On false, `table` and `count` are unchanged.
bool CWWANDovoviriDorvan8::ParseBandAnswer(const BYTE* data, size_t size, const BandEntry (&wanted)[kBandCount],
                                           BandEntry (&table)[kBandCount], DWORD& count) {
  constexpr size_t kHeader = 20;
  if (!data || size < kHeader) return false;
  const DWORD claimed = ReadLe32(data + 16);
  // Dividing avoids the overflow that multiplying a huge count could cause, and it bounds the
  // reserve below. An answer of 148 bytes has room for at most (148 - 20) / 8 = 16 pairs.
  if (claimed > (size - kHeader) / 8) return false;
  std::vector<BandEntry> entries;
  entries.reserve(claimed);
  for (DWORD i = 0; i < claimed; ++i) {
    const DWORD offset = ReadLe32(data + kHeader + 8 * i);
    const DWORD length = ReadLe32(data + kHeader + 8 * i + 4);
    // The offset is checked first so that size - offset cannot wrap. In 148 bytes an entry at 140
    // fits and one at 141 does not. Longer entries are accepted, but just their first 8 bytes are
    // read.
    if (length < 8 || offset > size || size - offset < 8) return false;
    entries.push_back({ReadLe32(data + offset), ReadLe32(data + offset + 4)});
  }
  // The table holds kBandCount entries: the modem's entries for the wanted bands go first, so a
  // longer answer never hides one of them.
  auto isWanted = [&](const BandEntry& e) {
    return std::any_of(std::begin(wanted), std::end(wanted), [&](const BandEntry& w) { return w.dwBandCode == e.dwBandCode; });
  };
  // Stable, so duplicates of a band keep the modem's order and WriteNeeded still meets the first
  // one first.
  std::stable_partition(entries.begin(), entries.end(), isWanted);
  count = static_cast<DWORD>(std::min(entries.size(), kBandCount));
  // Slots past the count are zeroed, so nothing of an earlier answer remains.
  for (DWORD i = 0; i < kBandCount; ++i) table[i] = i < count ? entries[i] : BandEntry{0, 0};
  return true;
}

HRESULT CWWANDovoviriDorvan8::SetSpecificBandTechLowDPR() {
  // Must come before WriteTable, whose query sorts the modem's answer by the wanted band codes.
  BuildWantedTable(true);
  return WriteTable("CWWANDovoviriDorvan8::SetSpecificBandTechLowDPR");
}

HRESULT CWWANDovoviriDorvan8::SetSpecificBandTechMaxPower() {
  BuildWantedTable(false);
  return WriteTable("CWWANDovoviriDorvan8::SetSpecificBandTechMaxPower");
}

// Needs an open session and a wanted table that is already built.
HRESULT CWWANDovoviriDorvan8::WriteTable(const char* tag) {
  HRESULT hr = QueryBandSpecificDPR();
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("QueryBandSpecificDPR failed with status = ", hr), LOG_ERROR);
    return hr;
  }
  // A write that is not needed counts as success, so DPRFunction returns 1 here too.
  if (!WriteNeeded()) return S_OK;
  return SetSpecificBandTechDPR();
}

// ---- Commands ----

HRESULT CWWANDovoviriDorvan8::QueryGenericDPR() {
  Completion answer{};
  HRESULT hr = CommandWithRetries(Op::Query, nullptr, &answer, "CWWANDovoviriDorvan8::QueryGenericDPR",
                                  "QueryDPR::m_pComMbnDeviceService->QueryCommand failed with status = ");
  if (SUCCEEDED(hr)) {
    m_ulGenericQueryId = answer.requestId;
    // CommandWithRetries has already turned away answers shorter than kGenericPayloadBytes. Field
    // i starts at byte 4 * i.
    for (size_t i = 0; i < kCapabilityCount; ++i) m_dwCapability[i] = ReadLe32(answer.data.data() + 4 * i);
  }
  return hr;
}

HRESULT CWWANDovoviriDorvan8::QueryBandSpecificDPR() {
  // The request names no band: 16 zero bytes and an entry count of 0 ask for the whole table.
  const std::vector<BYTE> request(20, 0);
  Completion answer{};
  HRESULT hr = CommandWithRetries(Op::Query, &request, &answer, "CWWANDovoviriDorvan8::QueryBandSpecificDPR",
                                  "QueryDPR::m_pComMbnDeviceService->QueryCommand failed with status = ");
  // The table itself was stored in m_ModemTable by CommandWithRetries while it checked the answer.
  if (SUCCEEDED(hr)) m_ulBandQueryId = answer.requestId;
  return hr;
}

HRESULT CWWANDovoviriDorvan8::SetSpecificBandTechDPR() {
  // Holds all the wanted bands, including those whose value already matches.
  const std::vector<BYTE> payload = BuildBandPayload(m_WantedTable);
  return CommandWithRetries(Op::Set, &payload, nullptr, "CWWANDovoviriDorvan8::SetSpecificBandTechDPR",
                            "MBN SetCommand failed with status = ");
}

// Sends one command until it succeeds with a well-formed answer, kTries times at most.
// `completion` may be null and is filled only on success.
HRESULT CWWANDovoviriDorvan8::CommandWithRetries(Op op, const std::vector<BYTE>* data, Completion* completion,
                                                 const char* tag, const char* failureText) {
  // A band-specific query carries data, the generic one none.
  const bool bandQuery = op == Op::Query && data != nullptr;
  const bool genericQuery = op == Op::Query && data == nullptr;
  HRESULT hr = E_FAIL;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    Completion answer{};
    hr = Request(op, data, &answer);
    if (SUCCEEDED(hr) && op == Op::Query && answer.commandId != kDprCommand) hr = kBadAnswer;
    if (SUCCEEDED(hr) && genericQuery && answer.data.size() < kGenericPayloadBytes) hr = kBadAnswer;
    // Parsing inside the loop makes a malformed table count as a failed attempt, so the query is
    // sent again.
    if (SUCCEEDED(hr) && bandQuery &&
        !ParseBandAnswer(answer.data.data(), answer.data.size(), m_WantedTable, m_ModemTable, m_dwModemEntryCount)) {
      hr = kBadAnswer;
    }
    if (SUCCEEDED(hr)) {
      if (completion) *completion = std::move(answer);
      return hr;
    }
    LogMessage(tag, StatusText(failureText, hr), LOG_DEBUG);
    if (attempt == kTries) {
      LogMessage(tag, StatusText(failureText, hr), LOG_ERROR);
      break;
    }
    // The pause between attempts ends early on a service stop; the last error is then replaced by
    // kStopping.
    if (hr == kStopping || !WaitUnlessServiceStops(kRetryWaitMs)) {
      hr = kStopping;
      break;
    }
  }
  return hr;
}

HRESULT CWWANDovoviriDorvan8::OpenSession() {
  HRESULT hr = Request(Op::Open, nullptr, nullptr);
  if (FAILED(hr)) LogMessage("CWWANDovoviriDorvan8::OpenSession", StatusText("OpenSession failed with status = ", hr), LOG_DEBUG);
  return hr;
}

HRESULT CWWANDovoviriDorvan8::CloseSession() { return Request(Op::Close, nullptr, nullptr); }

// Turns an asynchronous call into a blocking one. The caller must hold m_commandLock, because the
// queue is emptied here and one request at a time can wait on it.
HRESULT CWWANDovoviriDorvan8::Request(Op op, const std::vector<BYTE>* data, Completion* completion) {
  if (!m_pComMbnDeviceService || !m_hCompletionEvent) return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(m_completionLock);
    m_completions.clear();
  }
  // Drops a signal left by an earlier completion, which would otherwise cause a needless turn of
  // the loop below.
  ResetEvent(m_hCompletionEvent);

  SAFEARRAY* array = nullptr;
  if (data) {
    array = MakeByteArray(*data);
    if (!array) return E_OUTOFMEMORY;
  }
  ULONG requestId = 0;
  HRESULT hr = E_FAIL;
  switch (op) {
    case Op::Open: hr = m_pComMbnDeviceService->OpenCommandSession(&requestId); break;
    case Op::Close: hr = m_pComMbnDeviceService->CloseCommandSession(&requestId); break;
    case Op::Set: hr = m_pComMbnDeviceService->SetCommand(kDprCommand, array, &requestId); break;
    case Op::Query: hr = m_pComMbnDeviceService->QueryCommand(kDprCommand, array, &requestId); break;
  }
  // The array is an input of the call and stays ours, so it is freed whether or not the call
  // succeeded.
  if (array) SafeArrayDestroy(array);
  if (FAILED(hr)) return hr;

  // Only the completion with this request's id ends the wait; the completion may come before
  // the id is known here, so every completion is kept until the request looks.
  const ULONGLONG deadline = GetTickCount64() + kCompletionWaitMs;
  const HANDLE handles[2] = {m_hCompletionEvent, ServiceStopEvent()};
  while (true) {
    {
      std::lock_guard<std::mutex> hold(m_completionLock);
      auto it = std::find_if(m_completions.begin(), m_completions.end(),
                             [&](const Completion& c) { return c.requestId == requestId && c.op == op; });
      if (it != m_completions.end()) {
        // Taken before the move and the erase, after which the entry is gone.
        const HRESULT status = it->status;
        if (completion) *completion = std::move(*it);
        m_completions.erase(it);
        return status;
      }
    }
    const ULONGLONG now = GetTickCount64();
    // Checked after the queue, so a completion that arrives right at the deadline is still
    // accepted.
    if (now >= deadline) return kTimedOut;
    const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(deadline - now));
    // If both handles are signalled, the lower index wins and the queue is looked at before the
    // stop is obeyed.
    if (waited == WAIT_OBJECT_0 + 1) return kStopping;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) return E_FAIL;
  }
}

// Runs within the sink's callback. It must not take m_commandLock: the operation that waits for
// this completion holds that lock, and the two would block each other until the timeout.
void CWWANDovoviriDorvan8::Record(Op op, ULONG requestId, HRESULT status, ULONG commandId, SAFEARRAY* data) {
  Completion c{op, requestId, status, commandId, {}};
  // The array belongs to the caller of the callback, so its bytes are copied before returning.
  if (SUCCEEDED(status) && data) c.data = CopyArrayBytes(data);
  {
    std::lock_guard<std::mutex> hold(m_completionLock);
    m_completions.push_back(std::move(c));
    while (m_completions.size() > kKeptCompletions) m_completions.pop_front();
  }
  // Signalled after the entry is queued, so the woken request finds it.
  if (m_hCompletionEvent) SetEvent(m_hCompletionEvent);
}

HRESULT CWWANDovoviriDorvan8::OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT status, ULONG requestID) {
  Record(Op::Open, requestID, status, 0, nullptr);
  return status;
}

HRESULT CWWANDovoviriDorvan8::OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT status, ULONG requestID) {
  Record(Op::Close, requestID, status, 0, nullptr);
  return status;
}

HRESULT CWWANDovoviriDorvan8::OnSetCommandComplete(IMbnDeviceService*, ULONG responseID, SAFEARRAY* deviceServiceData,
                                                   HRESULT status, ULONG requestID) {
  Record(Op::Set, requestID, status, responseID, deviceServiceData);
  return status;
}

HRESULT CWWANDovoviriDorvan8::OnQueryCommandComplete(IMbnDeviceService*, ULONG responseID,
                                                     SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) {
  // The response id is kept as the command id, which CommandWithRetries compares with kDprCommand.
  Record(Op::Query, requestID, status, responseID, deviceServiceData);
  return status;
}

// ---- Session set-up and clean-up ----

HRESULT CWWANDovoviriDorvan8::Initialize() {
  // Stops at the first failure and keeps what was acquired so far; the caller must run Cleanup in
  // either case.
  const char tag[] = "CWWANDovoviriDorvan8::Initialize";
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    LogMessage(tag, StatusText("Initialize::CoInitializeEx failed with status = ", hr), LOG_ERROR);
    return hr;
  }
  // False when the thread already used COM in another mode: that call took no reference, and
  // Cleanup must not give one back.
  m_bComInitialized = SUCCEEDED(hr);

  hr = CoCreateInstance(CLSID_MbnDeviceServicesManager, nullptr, CLSCTX_ALL, uuidof<IMbnDeviceServicesManager>(),
                        reinterpret_cast<void**>(&m_pComMbnDevServicesMgr));
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::CoCreateInstance failed with status = ", hr), LOG_ERROR);
    return hr;
  }
  // Done before a session can be opened, since the completion of OpenCommandSession already
  // arrives through this sink.
  hr = SetupMbnEventSink();
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::SetupMbnEventSink failed with stakahittus = ", hr), LOG_ERROR);
    return hr;
  }
  BSTR interfaceId = nullptr;
  hr = GetMbInterfaceId(&interfaceId);
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::GetMbInterfaceId failed with status = ", hr), LOG_ERROR);
    return hr;
  }
  hr = m_pComMbnDevServicesMgr->GetDeviceServicesContext(interfaceId, &m_pComMbnDevServicesContext);
  SysFreeString(interfaceId);
  if (SUCCEEDED(hr) && !m_pComMbnDevServicesContext) hr = E_POINTER;
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::GetDeviceServicesContext failed with status = ", hr), LOG_ERROR);
    return hr;
  }

  SAFEARRAY* services = nullptr;
  hr = m_pComMbnDevServicesContext->EnumerateDeviceServices(&services);
  if (SUCCEEDED(hr) && !services) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    LONG lower = 0;
    hr = SafeArrayGetLBound(services, 1, &lower);
    if (SUCCEEDED(hr)) {
      m_pDeviceServiceInfo = static_cast<MBN_DEVICE_SERVICE*>(CoTaskMemAlloc(sizeof(MBN_DEVICE_SERVICE)));
      if (m_pDeviceServiceInfo) {
        // Zeroed so that Cleanup finds a null deviceServiceID, and frees nothing there, if the
        // element cannot be read.
        std::memset(static_cast<void*>(m_pDeviceServiceInfo), 0, sizeof(MBN_DEVICE_SERVICE));
        // An empty list has no element at its lower bound.
        hr = SafeArrayGetElement(services, &lower, m_pDeviceServiceInfo);
      } else {
        hr = E_OUTOFMEMORY;
      }
    }
  }
  // SafeArrayGetElement has made a copy, so the list can go while the service id stays in use.
  if (services) SafeArrayDestroy(services);
  if (SUCCEEDED(hr) && !m_pDeviceServiceInfo->deviceServiceID) hr = kBadAnswer;
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::EnumerateDeviceServices failed with status = ", hr), LOG_ERROR);
    return hr;
  }

  hr = m_pComMbnDevServicesContext->GetDeviceService(m_pDeviceServiceInfo->deviceServiceID, &m_pComMbnDeviceService);
  if (SUCCEEDED(hr) && !m_pComMbnDeviceService) hr = E_POINTER;
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("Initialize::GetDeviceService failed with status = ", hr), LOG_ERROR);
    return hr;
  }
  return S_OK;
}

HRESULT CWWANDovoviriDorvan8::SetupMbnEventSink() {
  const char tag[] = "CWWANDovoviriDorvan8::SetupMbnEventSink";
  m_pSinkMbnEvents = new CSinkMbnEvents();
  // This object's own reference, given back by Cleanup.
  m_pSinkMbnEvents->AddRef();

  CComPtr<IConnectionPointContainer> container;
  HRESULT hr = m_pComMbnDevServicesMgr->QueryInterface(IID_IConnectionPointContainer,
                                                       reinterpret_cast<void**>(&container));
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("SetupMbnEventSink::m_pComMbnDevServicesMgr->QueryInterface failed with status = ", hr),
               LOG_DEBUG);
    return hr;
  }
  hr = container->FindConnectionPoint(uuidof<IMbnDeviceServicesEvents>(), &m_pComConnectionPoint);
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("SetupMbnEventSink::FindConnectionPoint failed with status = ", hr), LOG_DEBUG);
    return hr;
  }
  CComPtr<IUnknown> sink;
  hr = m_pSinkMbnEvents->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sink));
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("SetupMbnEventSink::m_pSinkMbnEvents->QueryInterface failed with status = ", hr),
               LOG_DEBUG);
    return hr;
  }
  hr = m_pComConnectionPoint->Advise(sink, &m_dwAdviseCookie);
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("SetupMbnEventSink::m_pComConnectionPoint->Advise failed with status = ", hr),
               LOG_DEBUG);
    return hr;
  }
  // Tells Cleanup that there is a subscription to end; the cookie alone is not used as a sign of
  // that.
  m_bAdvised = true;
  // Events between Advise and this line go unheard, which costs nothing: no request is sent before
  // Initialize has returned.
  m_pSinkMbnEvents->AddObserver(this);
  m_pSinkMbnEvents->Start();
  return S_OK;
}

// Gives the id of the first interface listed. On success the caller frees the string with
// SysFreeString.
HRESULT CWWANDovoviriDorvan8::GetMbInterfaceId(BSTR* interfaceId) {
  const char tag[] = "CWWANDovoviriDorvan8::GetMbInterfaceId";
  *interfaceId = nullptr;
  CComPtr<IMbnInterfaceManager> manager;
  HRESULT hr = CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, uuidof<IMbnInterfaceManager>(),
                                reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("GetMbInterfaceId::CoCreateInstance failed with status = ", hr), LOG_DEBUG);
    return hr;
  }
  SAFEARRAY* interfaces = nullptr;
  hr = manager->GetInterfaces(&interfaces);
  if (SUCCEEDED(hr) && !interfaces) hr = E_POINTER;
  if (FAILED(hr)) {
    LogMessage(tag, StatusText("GetMbInterfaceId::pMbnInterfaceManager->GetInterfaces failed with status = ", hr),
               LOG_DEBUG);
    return hr;
  }
  LONG lower = 0;
  IUnknown* element = nullptr;
  hr = SafeArrayGetLBound(interfaces, 1, &lower);
  // An empty list has no element at its lower bound.
  if (SUCCEEDED(hr)) hr = SafeArrayGetElement(interfaces, &lower, &element);
  // The element read carries its own reference and outlives the array.
  SafeArrayDestroy(interfaces);
  if (FAILED(hr)) return hr;
  if (!element) return E_POINTER;
  CComPtr<IUnknown> held;
  // Attach takes over that reference without adding another, so it is released exactly once.
  held.Attach(element);
  CComQIPtr<IMbnInterface> mbnInterface(held.p);
  if (!mbnInterface) return E_NOINTERFACE;
  hr = mbnInterface->get_InterfaceID(interfaceId);
  if (SUCCEEDED(hr) && !*interfaceId) hr = E_POINTER;
  return hr;
}

// May be called on a partly set-up or already cleaned object, because each step checks or resets
// what it releases.
void CWWANDovoviriDorvan8::Cleanup() {
  if (m_pSinkMbnEvents) {
    // Once this returns no completion reaches this object any more.
    m_pSinkMbnEvents->RemoveObserver(this);
    m_pSinkMbnEvents->Stop();
  }
  if (m_pComConnectionPoint && m_bAdvised) m_pComConnectionPoint->Unadvise(m_dwAdviseCookie);
  m_bAdvised = false;
  m_dwAdviseCookie = 0;
  if (m_pSinkMbnEvents) {
    m_pSinkMbnEvents->Release();
    m_pSinkMbnEvents = nullptr;
  }
  m_pComMbnDeviceService.Release();
  m_pComMbnDevServicesContext.Release();
  m_pComConnectionPoint.Release();
  m_pComMbnDevServicesMgr.Release();
  if (m_pDeviceServiceInfo) {
    // The string was copied along with the structure, so it is freed separately and before it.
    if (m_pDeviceServiceInfo->deviceServiceID) SysFreeString(m_pDeviceServiceInfo->deviceServiceID);
    CoTaskMemFree(m_pDeviceServiceInfo);
    m_pDeviceServiceInfo = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(m_completionLock);
    // Completions that arrived before the sink was detached are of no use to a later session.
    m_completions.clear();
  }
  // Comes last, once the interface pointers are released, and only when Initialize's
  // CoInitializeEx succeeded, so that the two calls stay balanced.
  if (m_bComInitialized) {
    m_bComInitialized = false;
    CoUninitialize();
  }
}
