// Terminal-services sessions and impersonation: the console session, its user's token and
// impersonation of that user on the calling thread.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

// The session attached to the console; the testbed laptop has its user logged on in session 1.
PLAT_API DWORD WTSGetActiveConsoleSessionId();
// A token handle of the user logged on in the session (close it with CloseHandle); FALSE with
// ERROR_NO_TOKEN when nobody is logged on there.
PLAT_API BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
// Impersonates the token's user on the calling thread; FALSE with ERROR_INVALID_HANDLE for a handle
// that is not a token.
PLAT_API BOOL ImpersonateLoggedOnUser(HANDLE hToken);
// Ends the calling thread's impersonation.
PLAT_API BOOL RevertToSelf();

}  // namespace plat
