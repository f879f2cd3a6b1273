// Completion slots: one per kind of device-service request (query, open, close, set). A request
// arms its slot before it starts, names its request id once the call returned it, and waits on
// the slot's auto-reset event. A completion is taken only when its request id is the one awaited
// (one that arrives before the id is known is held until it is); a completion for an earlier
// request, or one that comes after the wait ended, is dropped. Answer bytes are kept in memory
// the library owns and handed to the caller only after a successful wait.
#pragma once

#include <vector>

#include "plat/atl.h"
#include "plat/mbn.h"
#include "plat/sync.h"

namespace sarmbim {

enum class CompletionKind { Query = 0, Open = 1, Close = 2, Set = 3 };
inline constexpr int kCompletionKinds = 4;

// Every wait for a completion, in platform milliseconds.
inline constexpr plat::DWORD kCompletionWaitMs = 5000;

struct CompletionResult {
  plat::HRESULT status = plat::S_OK;
  std::vector<plat::BYTE> data;  // at most the capacity the request was armed with
  bool dataCame = false;
  plat::CComPtr<plat::IMbnDeviceService> service;
};

class CompletionSlot {
 public:
  CompletionSlot();
  ~CompletionSlot();
  CompletionSlot(const CompletionSlot&) = delete;
  CompletionSlot& operator=(const CompletionSlot&) = delete;

  // Creates the event when it does not exist yet; false with the last error set on failure.
  bool CreateEvent();
  void CloseEvent();
  bool HasEvent();

  // Before the call that starts the request: forget earlier completions, keep at most `capacity`
  // answer bytes.
  void Arm(std::size_t capacity);
  // The start failed: nothing is awaited.
  void Disarm();
  // The start returned `requestId`; waits up to kCompletionWaitMs. Returns S_OK with the result
  // filled, 0x80070102 after a time-out, -1 for a failed wait.
  plat::HRESULT Wait(plat::ULONG requestId, CompletionResult* result);

  // From a completion callback (any thread). `data` may be null (no data came).
  void Complete(plat::ULONG requestId, plat::HRESULT status, plat::SAFEARRAY* data,
                plat::IMbnDeviceService* service);

 private:
  enum class State { Idle, Starting, Waiting };
  struct Held {
    plat::ULONG requestId;
    CompletionResult result;
  };
  void Accept(CompletionResult&& result);

  plat::CRITICAL_SECTION lock_{};
  plat::HANDLE event_ = nullptr;
  State state_ = State::Idle;
  plat::ULONG requestId_ = 0;
  std::size_t capacity_ = 0;
  bool done_ = false;
  CompletionResult result_;
  std::vector<Held> early_;
};

CompletionSlot& Slot(CompletionKind kind);

// The bytes of a VT_UI1 array, at most `capacity`; false when its bounds cannot be read.
bool ReadArrayBytes(plat::SAFEARRAY* data, std::size_t capacity, std::vector<plat::BYTE>* out,
                    std::size_t* total);

}  // namespace sarmbim
