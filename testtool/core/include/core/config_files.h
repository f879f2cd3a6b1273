// Readers of the configuration files in the working directory: "System.ini", "Skeleton.ini",
// "bodysar.ini" and "Driver.ini". Whether a file must exist is main's decision; a missing file
// or key gives each setting its default.
#pragma once

#include "core/globals.h"

// Integer keys, read as the integer profile call reads them: a missing key (or file) gives the
// default; otherwise the leading digits of the trimmed value, with a sign, count and the rest of
// it is ignored ("1 ; COM link" is 1, "0abc" 0, "abc" and an empty value 0). Numbers from the
// module keep their checked parsing (ParseInt32).
int ReadIniInt(const char* szSection, const char* szKey, int iDefault, const char* szFile);
// Text keys: the value (or the default when the key is missing), cut to the buffer.
void ReadIniText(const char* szSection, const char* szKey, const char* szDefault, char* szOut, int iSize,
                 const char* szFile);

// The longest wait after the ACM port was switched on that DELAY_TIME may ask for.
inline constexpr int kMaxDelayAfterOpenComPortMs = 60000;

// System.ini, in its order: the ACM, banner, GNSS environment and debug flags, the optional
// eSIM EID, the TAS clear flag, the delay after the ACM port was switched on (a value outside
// 0..kMaxDelayAfterOpenComPortMs gets the default 3000, the console naming the key), the SIM slots, the
// log folder switch, the operating system, the GNSS periodic flag and the security access codes
// (a code of another form than "0xHH" bytes separated by commas is named on the console).
void LoadSystemIni(const char* szSystemIni);

// Skeleton.ini [DEVICE_INFO] LOG_PATH into m_szLogDir (empty: m_szCurrentDir), MODEL into
// m_szModel (empty: "K414") and [CUSTOMER_CATEGORY] CATEGORY into m_szCategory (empty:
// "Velmar"); each read into a 256-byte buffer.
void LoadSkeletonIni(const char* szSkeletonIni);

// An id list: keys "VIDPID_0" to "VIDPID_20" of the section (default "error"); the list ends at
// the first value that contains "error" (with regard to case); each value is trimmed. Every slot
// of the list is emptied first. Returns the number of entries stored.
int LoadVidPidList(const char* szFile, const char* szSection, char szList[kVidPidSlots][kVidPidSize]);

// bodysar.ini [K412_ACM_Port_PARAM] OPEN_FLAG into m_iK412AcmPortOpenFlag.
void LoadK412AcmPortFlag(const char* szBodySarIni);

// Driver.ini [RESTART_DRIVER_ID] VIDPID (default "Error") from m_szDriverIni into
// m_strRestartDriverVidPid; the default when m_szDriverIni was not set.
void LoadDriverIni();
