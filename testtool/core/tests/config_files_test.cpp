// The configuration files: System.ini, Skeleton.ini, the id lists, bodysar.ini and Driver.ini.
#include "core/config_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tool_folder.h"

namespace {

// Writes small INI files into the tool's folder, calls a loader on them and reads the result from
// the global settings that the loader fills. System.ini is tested for its defaults, for the way
// numbers are read and for damaged text; Skeleton.ini for text values and the id lists;
// bodysar.ini and Driver.ini for a single value each. The key tables run one test body over many
// settings or texts. Since the settings are global, a test has to load or set what it checks and
// cannot count on what an earlier one left.
class ConfigFiles : public ToolFolder {};

// No file is written first. The defaults are not all zero: the delay is 3000, there are two SIM
// slots, and the log folder and the periodic flag are on.
TEST_F(ConfigFiles, MissingSystemIniGivesEveryDefault) {
  LoadSystemIni("C:\\Tool\\System.ini");
  EXPECT_EQ(m_iAcmPortOpenFlag, 0);
  EXPECT_EQ(m_iShowPassFailFlag, 0);
  EXPECT_EQ(m_iMbimGnssEnvFlag, 0);
  EXPECT_EQ(m_iDebugFlag, 0);
  EXPECT_FALSE(m_bEsimEidOptional);
  EXPECT_FALSE(m_bTasClearToDefault);
  EXPECT_EQ(m_iDelayAfterOpenComPort, 3000);
  EXPECT_EQ(m_iSimSlotNumber, 2);
  EXPECT_TRUE(m_bCreateLogFolder);
  // Loading leaves an empty text here, which is not the "NA" that PresetSystemSettings gives.
  EXPECT_STREQ(m_strOperationSystem, "");
  EXPECT_EQ(m_iGnssPeriodicFlag, 1);
}

// The file exists but lacks the other sections, so the defaults must apply key by key and not only
// when the whole file is missing.
TEST_F(ConfigFiles, OnlyTheLogFolderSwitchSetGivesDefaultsForTheRest) {
  Put("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=0\r\n");
  LoadSystemIni("C:\\Tool\\System.ini");
  EXPECT_FALSE(m_bCreateLogFolder);
  EXPECT_EQ(m_iDelayAfterOpenComPort, 3000);
  EXPECT_EQ(m_iSimSlotNumber, 2);
  EXPECT_EQ(m_iGnssPeriodicFlag, 1);
}

// Apart from the log folder switch, every value differs from its default, so a key that is not
// read shows up.
TEST_F(ConfigFiles, EveryKeyIsRead) {
  Put("System.ini",
      "[ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n[Show_Pass_Fail_PARAM]\r\nSHOW_PASS_FAIL_FLAG=1\r\n"
      "[MbimGnssDriver_Env_PARAM]\r\nMBIMGNSS_ENV_FLAG=1\r\n[TESSARIDEBUG]\r\nVALUE=5\r\n"
      "[OPTIONAL_ESIM_EID_FLAG_FOR_K416]\r\nOPTIONAL_VALUE=2\r\n[Tas_Clear_To_Default_For_K414]\r\n"
      "CLEAR_TO_DEFAULT_FLAG=1\r\n[Delay_Time_After_Open_Com_Port_For_K414_K416]\r\nDELAY_TIME=1500\r\n"
      "[SIM_SLOT_NUMBER]\r\nVALUE=1\r\n[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=-1\r\n[OPERATION_SYSTEM]\r\nVALUE=WINPE\r\n"
      "[Gnss_Test_PARAM]\r\nPERIODIC_FLAG=0\r\n");
  LoadSystemIni("C:\\Tool\\System.ini");
  EXPECT_EQ(m_iAcmPortOpenFlag, 1);
  EXPECT_EQ(m_iShowPassFailFlag, 1);
  EXPECT_EQ(m_iMbimGnssEnvFlag, 1);
  EXPECT_EQ(m_iDebugFlag, 5);
  // The file says 2: these switches are true for any number but 0.
  EXPECT_TRUE(m_bEsimEidOptional);
  EXPECT_TRUE(m_bTasClearToDefault);
  EXPECT_EQ(m_iDelayAfterOpenComPort, 1500);
  EXPECT_EQ(m_iSimSlotNumber, 1);
  EXPECT_TRUE(m_bCreateLogFolder);  // any value but 0
  EXPECT_STREQ(m_strOperationSystem, "WINPE");
  EXPECT_EQ(m_iGnssPeriodicFlag, 0);
}

// The text after the equals sign and the delay that should come out of it.
struct IntCase {
  const char* name;
  const char* value;
  int expected;
};

// Uses the delay as its example because that setting has a range check on top of the number
// reading.
class IniNumbers : public ToolFolder, public ::testing::WithParamInterface<IntCase> {};

// As the integer profile call reads them: the leading digits count, a missing key gives the default.
// The setting is a wait: one outside 0..60000 ms (negative, or one the platform's sleep would take
// as "wait forever", or hours) gets the default too.
TEST_P(IniNumbers, ReadAsTheIntegerCallReadsThem) {
  // The value is written without quotes or trimming, so blanks and notes reach the loader as they
  // stand in the table.
  Put("System.ini", std::string("[Delay_Time_After_Open_Com_Port_For_K414_K416]\r\nDELAY_TIME=") + GetParam().value + "\r\n");
  LoadSystemIni("C:\\Tool\\System.ini");
  EXPECT_EQ(m_iDelayAfterOpenComPort, GetParam().expected);
}

// An empty or wordy value is not a missing one: it reads as 0, which is within the range and is
// kept. 1.5 stops at the point and gives 1. 60000 is the last value kept; 60001 falls back to
// 3000, as do -1 and numbers too large for the range.
INSTANTIATE_TEST_SUITE_P(Table, IniNumbers,
                         ::testing::Values(IntCase{"Number", "250", 250}, IntCase{"Blanks", "  250  ", 250},
                                           IntCase{"Empty", "", 0}, IntCase{"Text", "abc", 0},
                                           IntCase{"TrailingText", "250ms", 250},
                                           IntCase{"NoteAfterTheNumber", "1 ; COM link", 1},
                                           IntCase{"ZeroBeforeText", "0abc", 0}, IntCase{"Fraction", "1.5", 1},
                                           IntCase{"Overflow", "99999999999", 3000},
                                           IntCase{"Negative", "-1", 3000}, IntCase{"Plus", "+12", 12},
                                           IntCase{"AllBitsSet", "4294967295", 3000},
                                           IntCase{"TheLongestWait", "60000", 60000},
                                           IntCase{"AboveTheLongestWait", "60001", 3000},
                                           IntCase{"NegativeZero", "-0", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Describes one System.ini setting, so that a single test body can check settings of different
// names and types.
struct KeyCase {
  const char* name;
  const char* section;
  const char* key;
  // A plain function pointer; the lambdas in the table capture nothing and so convert to it. Each
  // turns its setting, number or switch, into an int.
  int (*read)();
  // Expected when the key is missing, not when it is there without a number.
  int fallback;
  int seven;  // what " 7 " reads as: 7, or 1 for a true/false setting
};

// Runs the same list of values against each setting in the table.
class SystemIniKeys : public ToolFolder, public ::testing::WithParamInterface<KeyCase> {};

// A missing key gives the default; a value gives its leading number, as the integer call reads it.
TEST_P(SystemIniKeys, MissingGivesTheDefaultAValueItsLeadingNumber) {
  const KeyCase& c = GetParam();
  // An unrelated section, so the file is there and only the key is missing.
  Put("System.ini", "[OTHER]\r\nA=1\r\n");
  LoadSystemIni("C:\\Tool\\System.ini");
  EXPECT_EQ(c.read(), c.fallback) << "(missing)";
  const struct {
    const char* value;
    int number;
  } values[] = {{"", 0}, {"x1", 0}, {"0abc", 0}, {"1 ; COM link", 1}, {"1.5", 1}, {" 7 ", 7}};
  for (const auto& v : values) {
    Put("System.ini", std::string("[") + c.section + "]\r\n" + c.key + "=" + v.value + "\r\n");
    LoadSystemIni("C:\\Tool\\System.ini");
    // A true/false setting holds whether the number is not 0.
    const int expected = c.seven == 1 ? (v.number != 0 ? 1 : 0) : v.number;
    EXPECT_EQ(c.read(), expected) << v.value;
  }
}

// The delay can share this table because the values tried, 0 to 7, lie inside its allowed range.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemIniKeys,
    ::testing::Values(
        KeyCase{"AcmPort", "ACM_Port_PARAM", "OPEN_FLAG", [] { return m_iAcmPortOpenFlag; }, 0, 7},
        KeyCase{"ShowPassFail", "Show_Pass_Fail_PARAM", "SHOW_PASS_FAIL_FLAG", [] { return m_iShowPassFailFlag; }, 0, 7},
        KeyCase{"MbimGnssEnv", "MbimGnssDriver_Env_PARAM", "MBIMGNSS_ENV_FLAG", [] { return m_iMbimGnssEnvFlag; }, 0, 7},
        KeyCase{"Debug", "TESSARIDEBUG", "VALUE", [] { return m_iDebugFlag; }, 0, 7},
        KeyCase{"EsimEidOptional", "OPTIONAL_ESIM_EID_FLAG_FOR_K416", "OPTIONAL_VALUE",
                [] { return m_bEsimEidOptional ? 1 : 0; }, 0, 1},
        KeyCase{"TasClearToDefault", "Tas_Clear_To_Default_For_K414", "CLEAR_TO_DEFAULT_FLAG",
                [] { return m_bTasClearToDefault ? 1 : 0; }, 0, 1},
        KeyCase{"DelayAfterOpen", "Delay_Time_After_Open_Com_Port_For_K414_K416", "DELAY_TIME",
                [] { return m_iDelayAfterOpenComPort; }, 3000, 7},
        KeyCase{"SimSlots", "SIM_SLOT_NUMBER", "VALUE", [] { return m_iSimSlotNumber; }, 2, 7},
        KeyCase{"CreateLogFolder", "CREATE_LOG_FOLDER_PARAM", "VALUE", [] { return m_bCreateLogFolder ? 1 : 0; }, 1, 1},
        KeyCase{"GnssPeriodic", "Gnss_Test_PARAM", "PERIODIC_FLAG", [] { return m_iGnssPeriodicFlag; }, 1, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The text has a section header without its bracket, a line with neither key nor value, control
// bytes, an overlong value and an open bracket at the end. Loading must get through all of it.
TEST_F(ConfigFiles, DamagedSystemIniDoesNotCrash) {
  std::string junk = "[ACM_Port_PARAM\r\n=\r\n\x01\x02\xff garbage\r\n[OPERATION_SYSTEM]\r\nVALUE=";
  junk += std::string(2000, 'W');  // longer than the 256-byte buffer
  junk += "\r\n[";
  Put("System.ini", junk);
  LoadSystemIni("C:\\Tool\\System.ini");
  // 255 of the 2000 characters are left, as the last byte of the buffer is for the terminator.
  EXPECT_EQ(m_strOperationSystem.GetLength(), 255);
  // The broken header is followed by no usable key, so the default stands.
  EXPECT_EQ(m_iAcmPortOpenFlag, 0);
}

// For these texts an empty value does count as missing and gives the default, unlike the numbers
// of System.ini, where it reads as 0.
TEST_F(ConfigFiles, SkeletonEmptyValuesTakeTheirStartUpDefaults) {
  Put("Skeleton.ini", "[DEVICE_INFO]\r\nLOG_PATH=\r\nMODEL=\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=\r\n");
  LoadSkeletonIni("C:\\Tool\\Skeleton.ini");
  EXPECT_STREQ(m_szLogDir, "C:\\Tool");
  EXPECT_STREQ(m_szModel, "K414");
  EXPECT_STREQ(m_szCategory, "Velmar");
}

// Blanks inside a value and the case of its letters are kept, so "K416 LTE-A" and "qorv" come back
// unchanged.
TEST_F(ConfigFiles, SkeletonValuesAreKeptAsWritten) {
  Put("Skeleton.ini",
      "[DEVICE_INFO]\r\nLOG_PATH=D:\\Results\r\nMODEL=K416 LTE-A\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=qorv\r\n");
  LoadSkeletonIni("C:\\Tool\\Skeleton.ini");
  EXPECT_STREQ(m_szLogDir, "D:\\Results");
  EXPECT_STREQ(m_szModel, "K416 LTE-A");
  EXPECT_STREQ(m_szCategory, "qorv");
}

// 600 characters go in and 255 remain, followed by the terminator.
TEST_F(ConfigFiles, SkeletonValuesAreCutToTheirBuffer) {
  Put("Skeleton.ini", "[DEVICE_INFO]\r\nMODEL=" + std::string(600, 'K') + "\r\n");
  LoadSkeletonIni("C:\\Tool\\Skeleton.ini");
  EXPECT_EQ(std::strlen(m_szModel), 255u);
}

// The section field holds the text of the whole file, header included; the entries are the ids
// expected from it, in order.
struct ListCase {
  const char* name;
  const char* section;
  std::vector<std::string> entries;
};

// One file text per case, loaded into the global table m_szComVidPid.
class VidPidLists : public ToolFolder, public ::testing::WithParamInterface<ListCase> {};

TEST_P(VidPidLists, EndAtTheFirstMissingOrErrorValue) {
  Put("Skeleton.ini", GetParam().section);
  // Slot 25 lies beyond the 21 entries the loader takes, so finding it empty afterwards shows that
  // the whole table is cleared and not just the slots it fills.
  std::strcpy(m_szComVidPid[25], "stale");
  const int count = LoadVidPidList("C:\\Tool\\Skeleton.ini", "MULTIPLE_IDS", m_szComVidPid);
  // Has to stop the test on a mismatch, because the next loop uses count as an index into the
  // expected entries.
  ASSERT_EQ(count, static_cast<int>(GetParam().entries.size()));
  for (int i = 0; i < count; ++i) EXPECT_EQ(std::string(m_szComVidPid[i]), GetParam().entries[i]) << i;
  for (int i = count; i < kVidPidSlots; ++i) EXPECT_STREQ(m_szComVidPid[i], "") << i;
}

// In Gap, VIDPID_1 is missing, so VIDPID_2 is not reached. A value containing "error" in small
// letters ends the list, while "ERROR" is taken as an id. Quotes are removed first, then the
// blanks and the tab inside them. Numbers 0 to 20 make 21 entries, and VIDPID_21 is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, VidPidLists,
    ::testing::Values(
        ListCase{"Gap", "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\nVIDPID_2=VID_1&PID_2\r\n", {"VID_5A3D&PID_0D28"}},
        ListCase{"LowerCaseErrorEnds", "[MULTIPLE_IDS]\r\nVIDPID_0=a\r\nVIDPID_1=my error\r\nVIDPID_2=b\r\n", {"a"}},
        ListCase{"UpperCaseErrorKept", "[MULTIPLE_IDS]\r\nVIDPID_0=ERROR\r\nVIDPID_1=b\r\n", {"ERROR", "b"}},
        ListCase{"Trimmed", "[MULTIPLE_IDS]\r\nVIDPID_0=\"  VID_1&PID_2\t\"\r\n", {"VID_1&PID_2"}},
        ListCase{"NoSection", "[OTHER]\r\nVIDPID_0=x\r\n", {}},
        ListCase{"TwentyOneAtMost",
                 "[MULTIPLE_IDS]\r\nVIDPID_0=0\r\nVIDPID_1=1\r\nVIDPID_2=2\r\nVIDPID_3=3\r\nVIDPID_4=4\r\nVIDPID_5=5\r\n"
                 "VIDPID_6=6\r\nVIDPID_7=7\r\nVIDPID_8=8\r\nVIDPID_9=9\r\nVIDPID_10=10\r\nVIDPID_11=11\r\n"
                 "VIDPID_12=12\r\nVIDPID_13=13\r\nVIDPID_14=14\r\nVIDPID_15=15\r\nVIDPID_16=16\r\nVIDPID_17=17\r\n"
                 "VIDPID_18=18\r\nVIDPID_19=19\r\nVIDPID_20=20\r\nVIDPID_21=21\r\n",
                 {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
                  "18", "19", "20"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFiles, K412FlagAndDriverIni) {
  Put("bodysar.ini", "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n");
  LoadK412AcmPortFlag("C:\\Tool\\bodysar.ini");
  EXPECT_EQ(m_iK412AcmPortOpenFlag, 1);

  // LoadDriverIni takes its path from this global; with an empty path the id becomes "Error" and
  // not an empty text.
  m_szDriverIni[0] = '\0';
  LoadDriverIni();
  EXPECT_STREQ(m_strRestartDriverVidPid, "Error");

  Put("Driver.ini", "[RESTART_DRIVER_ID]\r\nVIDPID=USB\\VID_5A3D&PID_0D28\r\n");
  // The path must be set before the call, as writing the file alone does not tell the loader where
  // it is.
  CopyText(m_szDriverIni, "C:\\Tool\\Driver.ini");
  LoadDriverIni();
  EXPECT_STREQ(m_strRestartDriverVidPid, "USB\\VID_5A3D&PID_0D28");
  // Clears the path again so that it does not stay set after this test.
  m_szDriverIni[0] = '\0';
}

// Every variable is first given a value other than its start value, so one that neither function
// resets would be noticed.
TEST_F(ConfigFiles, PresetAndResetGiveTheStartValues) {
  m_iSimSlotNumber = 9;
  m_strOperationSystem = "WINPE";
  m_iAcmToolMode = 1;
  m_iScenarioMode = 1;
  m_iTestFailed = 1;
  m_szMsgBuffer[0] = 'x';
  m_bXmlNewFile = true;
  // The checks come after both calls, so they hold for the pair together and do not say which of
  // the two resets which variable.
  ResetRunState();
  PresetSystemSettings();
  EXPECT_EQ(m_iSimSlotNumber, 2);
  EXPECT_STREQ(m_strOperationSystem, "NA");
  EXPECT_EQ(m_iAcmToolMode, 0);
  EXPECT_EQ(m_iScenarioMode, 0);
  EXPECT_EQ(m_iTestFailed, 0);
  EXPECT_EQ(m_szMsgBuffer[0], '\0');
  EXPECT_FALSE(m_bXmlNewFile);
}

}  // namespace
