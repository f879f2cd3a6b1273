/*
 * Models a machine with one logon session: the console session number is a constant, a token for
 * it is a kernel object behind a handle, and impersonating with that handle records the token's
 * session number for the calling thread until RevertToSelf sets it back to 0.
 */
#include "plat/session.h"

#include "internal/kobject.h"
#include "plat/errors.h"

namespace plat {

namespace {
constexpr DWORD kConsoleSession = 1;
constexpr DWORD ERROR_NO_TOKEN = 1008;

class TokenObject : public detail::KernelObject {
 public:
  explicit TokenObject(ULONG session) : session_(session) {}
  ULONG Session() const { return session_; }

 private:
  ULONG session_;
};

thread_local ULONG t_impersonatedSession = 0;
}  // namespace

DWORD WTSGetActiveConsoleSessionId() { return kConsoleSession; }

BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (!phToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Sessions 0 and 2, for example, both fail here, and *phToken keeps its old value.
  if (SessionId != kConsoleSession) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *phToken = detail::InsertHandle(std::make_shared<TokenObject>(SessionId));
  return TRUE;
}

BOOL ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = detail::ReferenceHandleAs<TokenObject>(hToken);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t_impersonatedSession = token->Session();
  return TRUE;
}

BOOL RevertToSelf() {
  t_impersonatedSession = 0;
  return TRUE;
}

}  // namespace plat
