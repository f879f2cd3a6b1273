// Device discovery: the module's COM port and MBIM function in the device list, the device list
// file, and the model and TAS questions over the open link.
#include "core/discovery.h"

#include <cstddef>
#include <cstring>

#include "core/com_transport.h"
#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/rs232.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "plat/devices.h"
#include "plat/files.h"

using namespace plat;

namespace {

// The present devices of every setup class. The list is made only when the setup class "Ports"
// is known (the lookup is a check that the setup API works; the searches walk every class).
class DeviceList {
 public:
  DeviceList() {
    GUID guidPorts{};
    DWORD dwRequired = 0;
    if (!SetupDiClassGuidsFromNameA("Ports", &guidPorts, 1, &dwRequired)) return;
    m_hSet = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  }
  ~DeviceList() {
    if (IsOpen()) SetupDiDestroyDeviceInfoList(m_hSet);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  bool IsOpen() const { return m_hSet != INVALID_HANDLE_VALUE && m_hSet != nullptr; }

  // Device number dwIndex; false past the last one.
  bool Member(DWORD dwIndex, SP_DEVINFO_DATA& data) const {
    data = {};
    data.cbSize = sizeof data;
    return SetupDiEnumDeviceInfo(m_hSet, dwIndex, &data) != FALSE;
  }

  // A text property into the buffer, always ended by a NUL; empty when the device has none or
  // it does not fit. Of the hardware ids (a list of texts) the buffer shows the first.
  void Property(SP_DEVINFO_DATA& data, DWORD dwProperty, char (&szValue)[kDevicePropertySize]) const {
    std::memset(szValue, 0, sizeof szValue);
    // One byte less than the buffer: the last byte stays the NUL whatever the device holds.
    if (!SetupDiGetDeviceRegistryPropertyA(m_hSet, &data, dwProperty, nullptr, reinterpret_cast<BYTE*>(szValue),
                                           sizeof szValue - 1, nullptr)) {
      std::memset(szValue, 0, sizeof szValue);
    }
  }

 private:
  HDEVINFO m_hSet = INVALID_HANDLE_VALUE;
};

// The first of the list's first iEntries entries that holds "VID_" and "PID_" and stands in the
// hardware id; -1 when none does.
int MatchingEntry(const char* szHardwareId, const char (*pList)[kVidPidSize], int iEntries) {
  for (int i = 0; i < iEntries; ++i) {
    const char* szEntry = pList[i];
    if (std::strstr(szEntry, "VID_") == nullptr || std::strstr(szEntry, "PID_") == nullptr) continue;
    if (std::strstr(szHardwareId, szEntry) != nullptr) return i;
  }
  return -1;
}

void FillComSettings(int iPort) {
  m_stComSettings = {};
  m_stComSettings.iOpenFlag = 1;
  m_stComSettings.iPort = iPort;
  m_stComSettings.iBaudRate = 115200;
  m_stComSettings.cParity = 0;
  m_stComSettings.cByteSize = 8;
  m_stComSettings.iBinary = 1;
  m_stComSettings.iFlowControl = 1;
  m_stComSettings.cFlag = 1;
}

// Opens the port on an object of its own, sends "at" and waits up to 2000 ms for "OK"; the port
// is closed again whatever happened.
bool PortAnswersAt(const COM_SETTINGS& settings) {
  RS232::CRS232 port;
  if (port.Open(settings) != 0) return false;
  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  ComSendAt(port, "at", "OK", m_szMsgBuffer, kMsgBufferSize, 2000);
  const bool bAnswered = std::strstr(m_szMsgBuffer, "OK") != nullptr;
  port.Close();
  return bAnswered;
}

// The COM search of AUTO_DETECT_DEVICE and ListDevices; with a device list file, the hardware id
// of every USB device walked past goes into it, each after a line break.
int SearchComPort(CStdioFile* pDeviceFile) {
  DeviceList devices;
  if (!devices.IsOpen()) return 0;
  SP_DEVINFO_DATA data{};
  for (DWORD i = 0; devices.Member(i, data); ++i) {
    char szHardwareId[kDevicePropertySize];
    devices.Property(data, SPDRP_HARDWAREID, szHardwareId);
    if (std::strstr(szHardwareId, "USB\\VID") == nullptr && std::strstr(szHardwareId, "USB\\zmr") == nullptr) continue;
    if (pDeviceFile != nullptr) {
      pDeviceFile->WriteString("\n");
      pDeviceFile->WriteString(szHardwareId);
    }
    if (MatchingEntry(szHardwareId, m_szComVidPid, kComSearchEntries) < 0) continue;

    char szFriendlyName[kDevicePropertySize];
    devices.Property(data, SPDRP_FRIENDLYNAME, szFriendlyName);
    const char* pCom = std::strstr(szFriendlyName, "(COM");
    if (pCom == nullptr) continue;
    if (m_iMbimGnssEnvFlag == 0) CopyText(m_szModuleModel, szFriendlyName);

    const char* pNumber = pCom + 4;
    const char* pEnd = std::strchr(pNumber, ')');
    if (pEnd == nullptr) return 0;
    char szNumber[16] = {};
    int iPort = 0;
    // A number that is none (or does not fit) names no port that could be opened.
    if (pEnd - pNumber >= static_cast<std::ptrdiff_t>(sizeof szNumber)) continue;
    std::memcpy(szNumber, pNumber, static_cast<std::size_t>(pEnd - pNumber));
    if (!ParseInt32(szNumber, &iPort) || iPort <= 0) continue;

    FillComSettings(iPort);
    if (PortAnswersAt(m_stComSettings)) return 1;
  }
  return 0;
}

// Texts in a friendly name that show a module's Mobile Broadband function.
const char* const kMbimNameMarks[] = {"MBIM", "HSPA+", "Tessari", "QV qm7310", "D3F6 LTE-A", "D2F9 LTE-A", "D5F6 LTE-A"};

}  // namespace

int AUTO_DETECT_DEVICE() { return SearchComPort(nullptr); }

int AUTO_DETECT_DEVICE_MBIM() {
  DeviceList devices;
  if (!devices.IsOpen()) return 0;
  SP_DEVINFO_DATA data{};
  for (DWORD i = 0; devices.Member(i, data); ++i) {
    char szHardwareId[kDevicePropertySize];
    devices.Property(data, SPDRP_HARDWAREID, szHardwareId);
    if (MatchingEntry(szHardwareId, m_szMbimVidPid, kMbimSearchEntries) < 0) continue;
    char szFriendlyName[kDevicePropertySize];
    devices.Property(data, SPDRP_FRIENDLYNAME, szFriendlyName);
    if (m_iMbimGnssEnvFlag == 1 || m_iAcmPortOpenFlag == 0) CopyText(m_szModuleModel, szFriendlyName);
    for (const char* szMark : kMbimNameMarks) {
      if (std::strstr(szFriendlyName, szMark) != nullptr) return 1;
    }
  }
  return 0;
}

int ListDevices() {
  if (!m_bCreateLogFolder) return 1;
  CStdioFile file;
  bool bFileOpen = false;
  char szDir[kPathSize] = {};
  char szPath[kPathSize] = {};
  const DWORD dwLength = GetCurrentDirectoryA(sizeof szDir, szDir);
  // A folder whose path does not fit leaves the list unwritten; the search runs all the same.
  if (dwLength > 0 && dwLength < sizeof szDir && FormatText(szPath, sizeof szPath, "%s\\LOG\\Device.txt", szDir)) {
    bFileOpen = file.Open(szPath, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText) != FALSE;
  }
  const int iFound = SearchComPort(bFileOpen ? &file : nullptr);
  if (bFileOpen) file.Close();
  return iFound;
}

void DetectModuleModel() {
  ItemAtOptions options;
  options.iMbimWaitMs = 5000;
  options.mbimPath = ITEM_MBIM_BY_MODEL;
  options.logForm = ITEM_LOG_NONE;
  options.answerForm = ITEM_ANSWER_UNRECORDED;
  SendItemAt("ati7", 1000, options);
  for (const char* szModel : {"K412", "K414", "K416"}) {
    if (std::strstr(m_szAtResponse, szModel) != nullptr) {
      CopyText(m_szModuleModel, szModel);
      return;
    }
  }
}

bool QueryTasEnable() {
  ItemAtOptions options;
  options.iMbimWaitMs = 5000;
  options.mbimPath = ITEM_MBIM_PLAIN;
  options.logForm = ITEM_LOG_RECV;
  options.answerForm = ITEM_ANSWER_UNRECORDED;
  SendItemAt("AT+GTTASEN?", 2000, options);
  // No answer counts as the newer command set.
  return std::strstr(m_szAtResponse, "ERROR") == nullptr;
}
