// The Windows name and the OS type by the version the system reports.
#include "core/os_detection.h"

#include "core/globals.h"
#include "plat/misc.h"

using namespace plat;

// Matches the major and minor version from GetVersionExA against a fixed table; a pair with no row
// gives "ERROR". A process without a manifest for newer systems is told 6.2 on Windows 10, which
// is why that pair carries that name.
CString GetOsName() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return CString();
  struct Name {
    DWORD dwMajor;
    DWORD dwMinor;
    const char* szName;
  };
  static const Name kNames[] = {
      {4, 0, "Microsoft Windows NT 4.0"}, {4, 10, "Microsoft Windows 98"}, {4, 90, "Microsoft Windows Me"},
      {5, 0, "Microsoft Windows 2000"},   {5, 1, "Microsoft Windows XP"},  {5, 2, ""},
      {6, 0, "Microsoft Windows Vista"},  {6, 1, "Microsoft Windows 7"},   {6, 2, "Microsoft Windows 10"},
  };
  for (const Name& name : kNames) {
    if (info.dwMajorVersion == name.dwMajor && info.dwMinorVersion == name.dwMinor) return CString(name.szName);
  }
  return CString("ERROR");
}

// Sets m_iOsType from the name's text, so the strings here must stay in step with the table in
// GetOsName. Version 6.1 gives "Microsoft Windows 7" and so 1; Vista matches no branch and gives
// -1.
int AUTO_DETECT_OS() {
  const CString strName = GetOsName();
  if (strName.Find("Microsoft Windows 10") >= 0) {
    m_iOsType = 0;
  } else if (strName.Find("Microsoft Windows 7") >= 0) {
    m_iOsType = 1;
  } else if (strName.Find("Microsoft Windows XP") >= 0) {
    m_iOsType = 2;
  } else {
    m_iOsType = -1;
  }
  return m_iOsType;
}
