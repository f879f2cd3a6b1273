// The library's Mobile Broadband session layer: process-wide COM objects, the event sink, the
// completion events and the command-session table, behind the seven device-service exports
// (declared in sarmbim/orvik_sar_api.h) and the helpers every AT line uses to connect to the
// first interface and disconnect again.
#pragma once

#include "plat/errors.h"
#include "plat/types.h"

namespace sarmbim {

// Lists the interfaces and keeps the first id as the detected interface id; E_FAIL when listing
// fails or there is none.
plat::HRESULT DetectMbInterface();
// DetectMbInterface, then ConnectInterface with the detected id; E_FAIL when detection fails.
plat::HRESULT ConnectMbInterface();
void DisconnectMbInterface();
// The id DetectMbInterface found (empty before).
const plat::WCHAR* DetectedInterfaceId();

// The size of the query answer the library keeps, and of every answer buffer it offers.
inline constexpr plat::ULONG kAnswerBytes = 4096;

}  // namespace sarmbim
