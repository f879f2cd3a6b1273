// Terminal-services sessions and impersonation: the console session, its user's token and
// impersonation of that user on the calling thread.
#pragma once

#include "plat/types.h"

namespace plat {

// The session attached to the console; the testbed laptop has its user logged on in session 1.
DWORD WTSGetActiveConsoleSessionId();
// A token handle of the user logged on in the session (close it with CloseHandle); FALSE with
// ERROR_NO_TOKEN when nobody is logged on there.
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
// Impersonates the token's user on the calling thread; FALSE with ERROR_INVALID_HANDLE for a handle
// that is not a token.
BOOL ImpersonateLoggedOnUser(HANDLE hToken);
// Ends the calling thread's impersonation.
BOOL RevertToSelf();

}  // namespace plat
