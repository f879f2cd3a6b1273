// The test tool's process-wide settings and run state. main gives them their values once, from
// the configuration files of the working directory and the command line; every item reads them
// directly. The tool runs on one thread, so none of them is locked.
#pragma once

#include "core/com_settings.h"
#include "core/test_record.h"
#include "plat/afx_string.h"

namespace RS232 {
class CRS232;
}
class CMbimPort;

// Buffer sizes the tool's texts keep.
inline constexpr int kPathSize = 260;         // paths and names (MAX_PATH)
inline constexpr int kIniTextSize = 256;      // texts read from the configuration files
inline constexpr int kVidPidSize = 260;       // one hardware-id fragment
inline constexpr int kVidPidSlots = 30;       // slots of an id list (entries 0 to 20 are read)
inline constexpr int kVidPidKeys = 21;        // VIDPID_0 .. VIDPID_20
inline constexpr int kCmdLineSize = 1024;
inline constexpr int kAtResponseSize = 40960;
inline constexpr int kMsgBufferSize = 4096;
inline constexpr int kItemParamSize = 512;
inline constexpr int kModuleModelSize = 264;  // 263 characters and the NUL

// System.ini
extern int m_iAcmPortOpenFlag;       // [ACM_Port_PARAM] OPEN_FLAG
extern int m_iShowPassFailFlag;      // [Show_Pass_Fail_PARAM] SHOW_PASS_FAIL_FLAG
extern int m_iMbimGnssEnvFlag;       // [MbimGnssDriver_Env_PARAM] MBIMGNSS_ENV_FLAG
extern int m_iDebugFlag;             // [TESSARIDEBUG] VALUE
extern bool m_bEsimEidOptional;      // [OPTIONAL_ESIM_EID_FLAG_FOR_K416] OPTIONAL_VALUE
extern bool m_bTasClearToDefault;    // [Tas_Clear_To_Default_For_K414] CLEAR_TO_DEFAULT_FLAG
extern int m_iDelayAfterOpenComPort; // [Delay_Time_After_Open_Com_Port_For_K414_K416] DELAY_TIME
extern int m_iSimSlotNumber;         // [SIM_SLOT_NUMBER] VALUE
extern bool m_bCreateLogFolder;      // [CREATE_LOG_FOLDER_PARAM] VALUE
extern plat::CString m_strOperationSystem;  // [OPERATION_SYSTEM] VALUE
extern int m_iGnssPeriodicFlag;      // [Gnss_Test_PARAM] PERIODIC_FLAG
// [SECURITY_ACCESS_PARAM] FIRST_CODE, SECOND_CODE: the module's security access codes, "0xHH"
// bytes separated by commas. Never logged unmasked.
inline constexpr const char* kDefaultAccessCode1 = "0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32";
inline constexpr const char* kDefaultAccessCode2 =
    "0x37,0x32,0x35,0x38,0x38,0x32,0x37,0x35,0x32,0x38,0x37,0x37,0x35,0x32,0x38";
extern char m_szAccessCode1[kIniTextSize];
extern char m_szAccessCode2[kIniTextSize];

// Paths and names
extern char m_szCurrentDir[kPathSize];
extern char m_szSkeletonIni[kPathSize];
extern char m_szBodySarIni[kPathSize];
extern char m_szDriverIni[kPathSize];
extern char m_szLogDir[kPathSize];
extern char m_szLogFile[kPathSize];
extern char m_szScenarioLogFile[kPathSize];
extern char m_szCsvFile[kPathSize];
extern char m_szXmlFile[kPathSize];
extern char m_szXmlFileName[kPathSize];
extern char m_szXmlInfoIni[kPathSize];
// The folder of the per-item files (run-log copies and PASS/FAIL files): ".\LOG", or the LOG
// folder under LOG_PATH when that is set.
extern char m_szItemFileDir[kPathSize];
// Set when a result file of the run could not be made or written.
extern bool m_bResultFilesFailed;

// Skeleton.ini, bodysar.ini, Driver.ini
extern char m_szModel[kPathSize];
extern char m_szCategory[kPathSize];
extern char m_szComVidPid[kVidPidSlots][kVidPidSize];
extern char m_szMbimVidPid[kVidPidSlots][kVidPidSize];
extern int m_iK412AcmPortOpenFlag;
extern int m_iAcmToolMode;
extern plat::CString m_strRestartDriverVidPid;

// Command line
extern plat::CString m_strCmdLine;
extern char m_szCmdLineBuffer[kCmdLineSize];

// Link and discovery
extern int m_iOsType;  // -1 until AUTO_DETECT_OS
extern bool m_bUseComPort;
extern bool m_bComPortOpen;
extern RS232::CRS232* m_pComPort;
extern CMbimPort* m_pMbimPort;
extern COM_SETTINGS m_stComSettings;
extern char m_szModuleModel[kModuleModelSize];

// Run state
extern int m_iScenarioMode;
extern int m_iTestFailed;
extern bool m_bRestoreOnClose;
extern bool m_bNonSigInitDone;
extern char m_szAtResponse[kAtResponseSize];
extern char m_szMsgBuffer[kMsgBufferSize];
extern char m_szDisplayBuffer[kMsgBufferSize];
extern char m_szItemParam[kItemParamSize];
extern float m_fTestTime;
extern bool m_bAccessAlreadyOn;   // the open step found the module at access level 3
extern bool m_bAccessAlreadyOff;  // the close step found the module at access level 0

// Value ranges and band lists of the table items
extern int m_iWcdmaMin;
extern int m_iWcdmaMax;
extern int m_iLteMin;
extern int m_iLteMax;
extern plat::CString m_strWcdmaMin;
extern plat::CString m_strWcdmaMax;
extern plat::CString m_strLteMin;
extern plat::CString m_strLteMax;
extern plat::CString m_strWcdmaSkippedBands;
extern plat::CString m_strLteSkippedBands;
extern plat::CString m_strWcdmaClampedBands;

// Texts the items leave for later items and for the XML result file
extern plat::CString m_strErrorMessage;
extern plat::CString m_strTasCheckPeriod;
extern plat::CString m_strTasRollPeriod;
extern plat::CString m_strDprOffOffset;
extern plat::CString m_strDprOnOffset;
extern plat::CString m_strT0WcdmaB5;
extern plat::CString m_strT1WcdmaB5;
extern plat::CString m_strGnssTtff;     // TTFF text, "N/A", "ERROR" or "No Response"
extern int m_iGnssCn;                   // highest carrier-to-noise value of the last GNSS item
extern plat::CString m_strGnssTtffMax;
extern plat::CString m_strGnssCnMin;
extern plat::CString m_strGnssCnMax;
extern plat::CString m_strGeneratingFixedFileName;
extern plat::CString m_strRetrievingStartIndex;
extern plat::CString m_strRetrievingEndIndex;

// Start of a run: the run state cleared (flags, scenario mode, failure mark, message and display
// buffers).
void ResetRunState();
// The System.ini settings as they stand until System.ini is read: the flags 0, the operating
// system "NA", two SIM slots, no telephony-tool mode, the default access codes.
void PresetSystemSettings();
