// The test tool's process-wide settings and run state, with their start values.
#include "core/globals.h"

#include <cstring>

#include "core/text_helpers.h"
#include "core/xml_result.h"

using plat::CString;

int m_iAcmPortOpenFlag = 0;
int m_iShowPassFailFlag = 0;
// At 0 the COM port search stores the device's friendly name in m_szModuleModel; at 1 it leaves
// that to the MBIM search.
int m_iMbimGnssEnvFlag = 0;
int m_iDebugFlag = 0;
bool m_bEsimEidOptional = false;
bool m_bTasClearToDefault = false;
int m_iDelayAfterOpenComPort = 0;
int m_iSimSlotNumber = 2;
// While this is false, ListDevices returns 1 at once without searching.
bool m_bCreateLogFolder = false;
CString m_strOperationSystem("NA");
int m_iGnssPeriodicFlag = 0;
char m_szAccessCode1[kIniTextSize] = {};
char m_szAccessCode2[kIniTextSize] = {};
bool m_bAccessAlreadyOn = false;
bool m_bAccessAlreadyOff = false;

char m_szCurrentDir[kPathSize] = {};
char m_szSkeletonIni[kPathSize] = {};
char m_szBodySarIni[kPathSize] = {};
char m_szDriverIni[kPathSize] = {};
char m_szLogDir[kPathSize] = {};
char m_szLogFile[kPathSize] = {};
char m_szScenarioLogFile[kPathSize] = {};
char m_szCsvFile[kPathSize] = {};
char m_szXmlFile[kPathSize] = {};
char m_szItemFileDir[kPathSize] = ".\\LOG";
bool m_bResultFilesFailed = false;
char m_szXmlFileName[kPathSize] = {};
char m_szXmlInfoIni[kPathSize] = {};

char m_szModel[kPathSize] = {};
char m_szCategory[kPathSize] = {};
// Only entries holding both "VID_" and "PID_" are compared, so the empty start values match no
// device.
char m_szComVidPid[kVidPidSlots][kVidPidSize] = {};
char m_szMbimVidPid[kVidPidSlots][kVidPidSize] = {};
int m_iK412AcmPortOpenFlag = 0;
int m_iAcmToolMode = 0;
CString m_strRestartDriverVidPid;

CString m_strCmdLine;
char m_szCmdLineBuffer[kCmdLineSize] = {};

int m_iOsType = -1;
bool m_bUseComPort = false;
bool m_bComPortOpen = false;
RS232::CRS232* m_pComPort = nullptr;
CMbimPort* m_pMbimPort = nullptr;
// Filled anew for each port the COM search tries, so after a failed search it still names the last
// one tried.
COM_SETTINGS m_stComSettings = {};
char m_szModuleModel[kModuleModelSize] = {};

int m_iScenarioMode = 0;
int m_iTestFailed = 0;
bool m_bRestoreOnClose = false;
bool m_bNonSigInitDone = false;
// The next exchange replaces the reply, so whatever is needed from it must be read before another
// command is sent.
char m_szAtResponse[kAtResponseSize] = {};
// Shared scratch space: the COM search and the result rows both overwrite it, so nothing can be
// kept here across such calls.
char m_szMsgBuffer[kMsgBufferSize] = {};
char m_szDisplayBuffer[kMsgBufferSize] = {};
char m_szItemParam[kItemParamSize] = {};
float m_fTestTime = 0.0f;

int m_iWcdmaMin = 0;
int m_iWcdmaMax = 0;
int m_iLteMin = 0;
int m_iLteMax = 0;
CString m_strWcdmaMin;
CString m_strWcdmaMax;
CString m_strLteMin;
CString m_strLteMax;
CString m_strWcdmaSkippedBands;
CString m_strLteSkippedBands;
CString m_strWcdmaClampedBands;

CString m_strErrorMessage;
CString m_strTasCheckPeriod;
CString m_strTasRollPeriod;
CString m_strDprOffOffset;
CString m_strDprOnOffset;
CString m_strT0WcdmaB5;
CString m_strT1WcdmaB5;
CString m_strGnssTtff;
int m_iGnssCn = 0;
CString m_strGnssTtffMax;
CString m_strGnssCnMin;
CString m_strGnssCnMax;
CString m_strGeneratingFixedFileName;
CString m_strRetrievingStartIndex;
CString m_strRetrievingEndIndex;

TEST_RECORD stTest = {};

// The XML writer's run state.
bool m_bXmlNewFile = false;
bool m_bCheckInfoOpen = false;

// Clears the flags and texts of a run but leaves the settings, the record stTest and the last
// reply as they are.
void ResetRunState() {
  m_bNonSigInitDone = false;
  m_bRestoreOnClose = false;
  m_iScenarioMode = 0;
  m_iTestFailed = 0;
  // Only the flag is cleared: no port is closed here, and m_pComPort keeps its pointer.
  m_bComPortOpen = false;
  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  m_bXmlNewFile = 0;
  CopyText(m_szItemFileDir, ".\\LOG");
  m_bResultFilesFailed = false;
}

// Puts back the start values above, except that the access codes, empty at start, get their
// defaults here. Whatever was loaded into these variables earlier is lost, so loading settings has
// to come afterwards.
void PresetSystemSettings() {
  m_iAcmPortOpenFlag = 0;
  m_iShowPassFailFlag = 0;
  m_iMbimGnssEnvFlag = 0;
  m_iDebugFlag = 0;
  m_iK412AcmPortOpenFlag = 0;
  m_iAcmToolMode = 0;
  m_strOperationSystem = "NA";
  m_iSimSlotNumber = 2;
  CopyText(m_szAccessCode1, kDefaultAccessCode1);
  CopyText(m_szAccessCode2, kDefaultAccessCode2);
}
