/*
 * Hands the result of an asynchronous operation from the callback that reports it to the call that
 * waits for it. A slot goes from Idle to Starting with Arm, to Waiting once Wait knows the request
 * id, and back to Idle when a result is accepted or the wait ends. CreateEvent has to come first,
 * then Arm before the operation is started, then Wait. Complete may arrive before the id is known;
 * such results are held and matched by Wait. The slot's lock guards this state.
 */
#include "mbn_completion.h"

#include <algorithm>
#include <utility>

#include "plat/handles.h"
#include "plat/safearray.h"

using namespace plat;

namespace sarmbim {
namespace {

// Completions that come before their request id is known: a few at most in practice.
constexpr std::size_t kMaxHeld = 8;

// Releases the lock on every way out of the scope, including the early returns in Complete.
class Locked {
 public:
  explicit Locked(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~Locked() { LeaveCriticalSection(cs_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace

bool ReadArrayBytes(SAFEARRAY* data, std::size_t capacity, std::vector<BYTE>* out, std::size_t* total) {
  out->clear();
  *total = 0;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(data, 1, &lower)) || FAILED(SafeArrayGetUBound(data, 1, &upper))) return false;
  if (SafeArrayGetElemsize(data) != 1) return false;
  // An empty array is a success with no bytes. Otherwise total receives the full count while out
  // is cut: bounds 0 to 9 with a capacity of 4 give a total of 10 and 4 bytes.
  if (upper < lower) return true;
  const std::size_t count = static_cast<std::size_t>(static_cast<LONGLONG>(upper) - lower + 1);
  *total = count;
  BYTE* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(data, reinterpret_cast<void**>(&bytes)))) return false;
  out->assign(bytes, bytes + std::min(count, capacity));
  SafeArrayUnaccessData(data);
  return true;
}

CompletionSlot::CompletionSlot() { InitializeCriticalSection(&lock_); }

CompletionSlot::~CompletionSlot() {
  // The library's slots live until the process ends; the event is closed by DisconnectInterface.
  DeleteCriticalSection(&lock_);
}

bool CompletionSlot::CreateEvent() {
  Locked hold(&lock_);
  if (event_ != nullptr) return true;
  // The event resets itself when a wait succeeds and starts unsignalled, so one signal releases
  // one wait.
  event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return event_ != nullptr;
}

void CompletionSlot::CloseEvent() {
  Locked hold(&lock_);
  if (event_ != nullptr) CloseHandle(event_);
  event_ = nullptr;
  state_ = State::Idle;
  early_.clear();
  result_ = CompletionResult{};
}

bool CompletionSlot::HasEvent() {
  Locked hold(&lock_);
  return event_ != nullptr;
}

void CompletionSlot::Arm(std::size_t capacity) {
  Locked hold(&lock_);
  state_ = State::Starting;
  requestId_ = 0;
  capacity_ = capacity;
  done_ = false;
  result_ = CompletionResult{};
  early_.clear();
  // Clears a signal left by a result accepted just after an earlier wait had timed out.
  if (event_ != nullptr) ResetEvent(event_);
}

void CompletionSlot::Disarm() {
  Locked hold(&lock_);
  state_ = State::Idle;
  early_.clear();
}

// The caller must hold the lock. The result is stored before the event is set, so the woken Wait
// finds it.
void CompletionSlot::Accept(CompletionResult&& result) {
  result_ = std::move(result);
  done_ = true;
  state_ = State::Idle;  // later completions of any id are dropped
  if (event_ != nullptr) SetEvent(event_);
}

HRESULT CompletionSlot::Wait(ULONG requestId, CompletionResult* result) {
  HANDLE event = nullptr;
  {
    // This lock ends before the wait below; held any longer, it would keep Complete from
    // delivering the result.
    Locked hold(&lock_);
    requestId_ = requestId;
    event = event_;
    if (state_ == State::Starting) {
      state_ = State::Waiting;
      for (Held& held : early_) {
        if (held.requestId == requestId) {
          // Sets the event, so the wait below returns at once.
          Accept(std::move(held.result));
          break;
        }
      }
      early_.clear();
    }
  }
  const DWORD waited = event == nullptr ? WAIT_FAILED : WaitForSingleObject(event, kCompletionWaitMs);
  Locked hold(&lock_);
  const bool done = done_;
  state_ = State::Idle;
  done_ = false;
  // Both are required: a result accepted between the time-out and the lock is discarded and the
  // time-out reported.
  if (waited == WAIT_OBJECT_0 && done) {
    *result = std::move(result_);
    result_ = CompletionResult{};
    return S_OK;
  }
  result_ = CompletionResult{};
  if (waited == WAIT_TIMEOUT) return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
  return -1;
}

void CompletionSlot::Complete(ULONG requestId, HRESULT status, SAFEARRAY* data, IMbnDeviceService* service) {
  CompletionResult result;
  result.status = status;
  result.service = service;
  {
    Locked hold(&lock_);
    if (state_ == State::Idle) return;  // nobody waits: a late or foreign completion
    // While Starting, the id is not known yet, so results of all ids go on to be held.
    if (state_ == State::Waiting && requestId != requestId_) return;
    if (data != nullptr && status == S_OK) {
      std::size_t total = 0;
      // Bounds that cannot be read leave the waiting call to its time-out.
      if (!ReadArrayBytes(data, capacity_, &result.data, &total)) return;
      // Tells an empty array apart from a completion without data.
      result.dataCame = true;
    }
    if (state_ == State::Starting) {
      if (early_.size() < kMaxHeld) early_.push_back(Held{requestId, std::move(result)});
      return;
    }
    Accept(std::move(result));
  }
}

CompletionSlot& Slot(CompletionKind kind) {
  // Each kind has its own slot, so operations of different kinds do not disturb each other.
  static CompletionSlot slots[kCompletionKinds];
  return slots[static_cast<int>(kind)];
}

}  // namespace sarmbim
