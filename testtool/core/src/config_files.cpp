// The configuration files of the test tool, read with the profile calls.
#include "core/config_files.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/access_code_mask.h"
#include "core/text_helpers.h"
#include "plat/profile.h"

using namespace plat;

int ReadIniInt(const char* szSection, const char* szKey, int iDefault, const char* szFile) {
  return static_cast<int>(GetPrivateProfileIntA(szSection, szKey, iDefault, szFile));
}

void ReadIniText(const char* szSection, const char* szKey, const char* szDefault, char* szOut, int iSize,
                 const char* szFile) {
  if (szOut == nullptr || iSize <= 0) return;
  GetPrivateProfileStringA(szSection, szKey, szDefault, szOut, static_cast<DWORD>(iSize), szFile);
}

namespace {

// A code of another form than the settings' "0xHH" bytes is never sent (the access item fails
// on it); the station is told which key to mend, without the value.
void CheckAccessCodeForms() {
  const std::pair<const char*, const char*> codes[] = {{"FIRST_CODE", m_szAccessCode1},
                                                       {"SECOND_CODE", m_szAccessCode2}};
  for (const auto& [szKey, szCode] : codes) {
    if (!IsAccessCodeForm(szCode)) {
      std::printf("System.ini [SECURITY_ACCESS_PARAM] %s is not 0xHH bytes separated by commas\n", szKey);
    }
  }
}

// A setting used as a wait: a value outside 0..iMax milliseconds (a negative one, one the
// platform's sleep would take as "wait forever", or one of hours) gets the default, and the
// console says so. The value is read as the integer profile call reads it: an optional sign and
// the leading digits.
int ReadIniWaitMs(const char* szSection, const char* szKey, int iDefault, int iMax, const char* szFile) {
  char szValue[kIniTextSize] = {};
  static constexpr char kMissing[] = "\x7F";  // a value no station writes: the key is missing
  ReadIniText(szSection, szKey, kMissing, szValue, sizeof szValue, szFile);
  if (std::strcmp(szValue, kMissing) == 0) return iDefault;
  const char* szTrimmed = Trim(szValue);
  const char* p = szTrimmed;
  const bool bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long value = 0;
  for (; *p >= '0' && *p <= '9' && value <= iMax; ++p) value = value * 10 + (*p - '0');
  if (bNegative) value = -value;
  if (value >= 0 && value <= iMax) return static_cast<int>(value);
  std::printf("System.ini [%s] %s=%s is not 0 to %d ms; %d ms used\n", szSection, szKey, szTrimmed, iMax, iDefault);
  return iDefault;
}

}  // namespace

void LoadSystemIni(const char* szSystemIni) {
  m_iAcmPortOpenFlag = ReadIniInt("ACM_Port_PARAM", "OPEN_FLAG", 0, szSystemIni);
  m_iShowPassFailFlag = ReadIniInt("Show_Pass_Fail_PARAM", "SHOW_PASS_FAIL_FLAG", 0, szSystemIni);
  m_iMbimGnssEnvFlag = ReadIniInt("MbimGnssDriver_Env_PARAM", "MBIMGNSS_ENV_FLAG", 0, szSystemIni);
  m_iDebugFlag = ReadIniInt("TESSARIDEBUG", "VALUE", 0, szSystemIni);
  m_bEsimEidOptional = ReadIniInt("OPTIONAL_ESIM_EID_FLAG_FOR_K416", "OPTIONAL_VALUE", 0, szSystemIni) != 0;
  m_bTasClearToDefault = ReadIniInt("Tas_Clear_To_Default_For_K414", "CLEAR_TO_DEFAULT_FLAG", 0, szSystemIni) != 0;
  m_iDelayAfterOpenComPort = ReadIniWaitMs("Delay_Time_After_Open_Com_Port_For_K414_K416", "DELAY_TIME", 3000,
                                           kMaxDelayAfterOpenComPortMs, szSystemIni);
  m_iSimSlotNumber = ReadIniInt("SIM_SLOT_NUMBER", "VALUE", 2, szSystemIni);
  m_bCreateLogFolder = ReadIniInt("CREATE_LOG_FOLDER_PARAM", "VALUE", 1, szSystemIni) != 0;
  char szOperationSystem[kIniTextSize] = {};
  ReadIniText("OPERATION_SYSTEM", "VALUE", "", szOperationSystem, sizeof szOperationSystem, szSystemIni);
  m_strOperationSystem = szOperationSystem;
  m_iGnssPeriodicFlag = ReadIniInt("Gnss_Test_PARAM", "PERIODIC_FLAG", 1, szSystemIni);
  ReadIniText("SECURITY_ACCESS_PARAM", "FIRST_CODE", kDefaultAccessCode1, m_szAccessCode1, sizeof m_szAccessCode1,
              szSystemIni);
  ReadIniText("SECURITY_ACCESS_PARAM", "SECOND_CODE", kDefaultAccessCode2, m_szAccessCode2, sizeof m_szAccessCode2,
              szSystemIni);
  CheckAccessCodeForms();
}

void LoadSkeletonIni(const char* szSkeletonIni) {
  char szValue[kIniTextSize] = {};
  ReadIniText("DEVICE_INFO", "LOG_PATH", "", szValue, sizeof szValue, szSkeletonIni);
  CopyText(m_szLogDir, szValue[0] != '\0' ? szValue : m_szCurrentDir);
  ReadIniText("DEVICE_INFO", "MODEL", "", szValue, sizeof szValue, szSkeletonIni);
  CopyText(m_szModel, szValue[0] != '\0' ? szValue : "K414");
  ReadIniText("CUSTOMER_CATEGORY", "CATEGORY", "", szValue, sizeof szValue, szSkeletonIni);
  CopyText(m_szCategory, szValue[0] != '\0' ? szValue : "Velmar");
}

int LoadVidPidList(const char* szFile, const char* szSection, char szList[kVidPidSlots][kVidPidSize]) {
  std::memset(szList, 0, sizeof(char) * kVidPidSlots * kVidPidSize);
  int count = 0;
  for (int i = 0; i < kVidPidKeys; ++i) {
    char szKey[32] = {};
    FormatText(szKey, sizeof szKey, "VIDPID_%d", i);
    char szValue[kVidPidSize] = {};
    ReadIniText(szSection, szKey, "error", szValue, sizeof szValue, szFile);
    if (std::strstr(szValue, "error") != nullptr) break;
    CopyText(szList[i], kVidPidSize, Trim(szValue));
    ++count;
  }
  return count;
}

void LoadK412AcmPortFlag(const char* szBodySarIni) {
  m_iK412AcmPortOpenFlag = ReadIniInt("K412_ACM_Port_PARAM", "OPEN_FLAG", 0, szBodySarIni);
}

void LoadDriverIni() {
  char szValue[kIniTextSize] = {};
  if (m_szDriverIni[0] == '\0') {
    m_strRestartDriverVidPid = "Error";
    return;
  }
  ReadIniText("RESTART_DRIVER_ID", "VIDPID", "Error", szValue, sizeof szValue, m_szDriverIni);
  m_strRestartDriverVidPid = szValue;
}
