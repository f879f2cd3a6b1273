// Which Windows the tool runs on; main chooses the link by it.
#pragma once

#include "plat/afx_string.h"

// The Windows name by the version the system reports ("Microsoft Windows 7", "Microsoft Windows 10"
// for 6.2 and every later version, ...); "ERROR" for an unknown version, empty when the query fails.
plat::CString GetOsName();
// m_iOsType: 0 Windows 10 (and 8), 1 Windows 7, 2 Windows XP, -1 any other. Returns it.
int AUTO_DETECT_OS();
