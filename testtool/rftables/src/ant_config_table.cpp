/*
 * Reads antenna settings from AntConfigTable.ini into process-wide text arrays, with one loader
 * each for the K414, K414 MIPI, K416 and K412 sections. FormAntConfigTableIni has to run before a
 * loader, because each key is read through the path it forms. A loader walks a fixed key list,
 * stores each value at the index its band maps to, and stops at the first key it refuses, after a
 * message box. Entries stored before that stay in place. The loaders neither clear the arrays nor
 * empty m_strAntConfigKeyValues, to which all but the MIPI loader append, so a caller that needs a
 * fresh start resets them first.
 */
#include "rftables/ant_config_table.h"

#include <cstring>
#include <iterator>

#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/profile.h"
#include "table_item_helpers.h"

using namespace plat;

char m_szAntConfigTableIni[kPathSize] = {};
// Indexed by LUT position, not by band: band 1 is at 162. Positions that belong to no loaded band
// are left untouched by the loader.
char m_szAntDataNewValues[kAntDataWords][kAntValueSize] = {};
char m_szMipiTuner0Values[kMipiSlots][kAntValueSize] = {};
char m_szMipiTuner1Values[kMipiSlots][kAntValueSize] = {};
char m_szTunerUsid[2][kTunerParamSize] = {};
char m_szTunerPmTrigger[2][kTunerParamSize] = {};
char m_szTunerStartUpTime[2][kTunerParamSize] = {};
char m_szGpoValues[kGpoSlots][kAntValueSize] = {};
char m_szK412AntValues[kK412AntEntries][kAntValueSize] = {};
CString m_strAntConfigKeyValues;
CString m_strMipiTable;
CString m_strTunerNumber;
CString m_strAntConfigMode;
CString m_strAntConfigTable;

namespace {

// Serves as the default for an absent key, so a key that literally holds "Error" counts as absent
// too. An empty value differs from it and passes as present.
constexpr const char* kMissingKey = "Error";
constexpr const char* kK414Section = "K414_ANT_CONFIG_TABLE_PARAM";
constexpr const char* kMipiSection = "K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM";
constexpr const char* kK416Section = "K416_ANT_CONFIG_TABLE_PARAM";
constexpr const char* kK412Section = "K412_ANT_CONFIG_TABLE_PARAM";

// The bands here and in kK414Bands have to agree with the band codes in ant_data_lut_item.cpp:
// that item demands a usable word at the position of each code before it sends anything.
constexpr AntBand kK414VelmarBands[] = {{1, ""},   {2, ""},   {3, ""},  {4, ""},  {5, ""},  {7, ""},  {8, ""},
                                        {12, ""},  {13, ""},  {17, ""}, {18, ""}, {19, ""}, {20, ""}, {26, ""},
                                        {28, "B"}, {28, "A"}, {29, ""}, {30, ""}, {41, ""}, {66, ""}};
constexpr AntBand kK414Bands[] = {{1, ""},  {2, ""},  {3, ""},   {4, ""},   {5, ""},  {7, ""},  {8, ""},
                                  {11, ""}, {12, ""}, {13, ""},  {17, ""},  {18, ""}, {19, ""}, {20, ""},
                                  {21, ""}, {26, ""}, {28, "B"}, {28, "A"}, {29, ""}, {30, ""}, {38, ""},
                                  {39, ""}, {40, ""}, {41, ""},  {66, ""}};
// The MIPI section has the full K414 set for each tuner.
constexpr const AntBand (&kMipiBands)[std::size(kK414Bands)] = kK414Bands;
// The order matters: an entry's index decides its slots in m_szGpoValues, so moving a band moves
// its values. The 26 entries also fit the offsets in LoadK416AntConfigTable exactly.
constexpr AntBand kK416Bands[] = {{1, ""},  {2, ""},  {3, ""},  {4, ""},   {5, ""},   {7, ""},  {8, ""},
                                  {12, ""}, {13, ""}, {14, ""}, {17, ""},  {18, ""},  {19, ""}, {20, ""},
                                  {21, ""}, {25, ""}, {26, ""}, {28, "A"}, {28, "B"}, {30, ""}, {38, ""},
                                  {39, ""}, {40, ""}, {41, ""}, {42, ""},  {66, ""}};

struct LutPosition {
  int iBand;
  const char* szSub;
  int iPosition;
};
// Each entry of both K414 band lists needs a row here, since LoadK414AntConfigTable uses the
// position as an array index without testing for -1.
constexpr LutPosition kK414LutPositions[] = {
    {1, "", 162},  {2, "", 150},  {3, "", 144},  {4, "", 138},   {5, "", 102}, {7, "", 180},  {8, "", 114},
    {11, "", 120}, {12, "", 60},  {13, "", 54},  {17, "", 48},   {18, "", 72}, {19, "", 78},  {20, "", 96},
    {21, "", 126}, {26, "", 84},  {28, "B", 90}, {28, "A", 198}, {29, "", 66}, {30, "", 168}, {38, "", 192},
    {39, "", 156}, {40, "", 174}, {41, "", 186}, {66, "", 132},
};

// The K412 keys, their entries, the band of their load message and the name in their value box.
struct K412Key {
  const char* szKey;
  int iEntry;
  int iMessageBand;
  const char* szName;
};
// Band 28 has two keys but one number, so B28A is kept in entry 29 while its load message still
// says B28. Bands 5 and 20 share one key and entry 5.
constexpr K412Key kK412Keys[] = {
    {"B1", 1, 1, "Band1"}, {"B3", 3, 3, "Band3"},       {"B5&B20", 5, 5, "Band5 & Band20"}, {"B7", 7, 7, "Band7"},
    {"B8", 8, 8, "Band8"}, {"B28B", 28, 28, "Band28B"}, {"B28A", 29, 28, "Band28A"},
};

// The value of the key; false when the key is missing (its value is "Error").
bool ReadKey(const char* szSection, const char* szKey, char (&szValue)[kAntValueSize]) {
  GetPrivateProfileStringA(szSection, szKey, kMissingKey, szValue, sizeof szValue, m_szAntConfigTableIni);
  return std::strcmp(szValue, kMissingKey) != 0;
}

void ShowLoadError(const char* szKeyWord, const char* szSection) {
  char szMessage[160] = {};
  FormatText(szMessage, sizeof szMessage, "Load %s %s Error", szKeyWord, szSection);
  ShowTableMessage(szMessage);
}

// The message carries the band number only, so a failure of 28A and one of 28B both read "B28".
void ShowBandLoadError(int iBand, const char* szSection) {
  char szWord[16] = {};
  FormatText(szWord, sizeof szWord, "B%d", iBand);
  ShowLoadError(szWord, szSection);
}

int MipiSlot(const AntBand& band) {
  // Band 28 needs two slots, and 27 is free because the band list has no band 27: 28A goes to 27
  // and 28B to 28.
  if (band.iBand != 28) return band.iBand;
  return band.szSub[0] == 'A' ? 27 : 28;
}

bool LoadMipiTuner(int iTuner, const char* szTable, char (&szSlots)[kMipiSlots][kAntValueSize]) {
  for (const AntBand& band : kMipiBands) {
    char szKey[32] = {};
    // For table "TA1", tuner 0 and band 28A the key is "TA1_TU0_B28A", and its value lands in slot
    // 27.
    FormatText(szKey, sizeof szKey, "%s_TU%d_B%d%s", szTable, iTuner, band.iBand, band.szSub);
    char szValue[kAntValueSize] = {};
    if (!ReadKey(kMipiSection, szKey, szValue)) {
      ShowBandLoadError(band.iBand, kMipiSection);
      return false;
    }
    CopyText(szSlots[MipiSlot(band)], szValue);
  }
  return true;
}

// One tuner parameter; a value that is no tuner parameter (it would not stay one field of the
// tuner's command) is refused like a missing key.
bool LoadTunerParam(const char* szKey, char (&szParam)[kTunerParamSize]) {
  char szValue[kAntValueSize] = {};
  // The length limit in IsTunerParam also ensures that the value fits szParam when it is copied
  // below.
  if (!ReadKey(kMipiSection, szKey, szValue) || !IsTunerParam(szValue)) {
    ShowLoadError(szKey, kMipiSection);
    return false;
  }
  CopyText(szParam, szValue);
  return true;
}

}  // namespace

bool FormAntConfigTableIni() {
  return FormTableFilePath(m_szAntConfigTableIni, sizeof m_szAntConfigTableIni, "AntConfigTable.ini");
}

// The sub-band has to match exactly: (28, "A") gives 198, (28, "B") gives 90, and (28, "") gives
// -1.
int K414AntLutPosition(int iBand, const char* szSub) {
  for (const LutPosition& p : kK414LutPositions) {
    if (p.iBand == iBand && std::strcmp(p.szSub, szSub) == 0) return p.iPosition;
  }
  return -1;
}

bool LoadK414AntConfigTable() {
  CString strCategory(m_szCategory);
  strCategory.MakeLower();
  const bool bVelmar = strCategory.Find("velmar") >= 0;
  const AntBand* pBands = bVelmar ? kK414VelmarBands : kK414Bands;
  const std::size_t count = bVelmar ? std::size(kK414VelmarBands) : std::size(kK414Bands);
  for (std::size_t i = 0; i < count; ++i) {
    const AntBand& band = pBands[i];
    char szKey[16] = {};
    FormatText(szKey, sizeof szKey, "B%d%s", band.iBand, band.szSub);
    // The key is added before it is read, so after a failure the text ends with the key that
    // failed.
    m_strAntConfigKeyValues += szKey;
    m_strAntConfigKeyValues += ",";
    char szValue[kAntValueSize] = {};
    if (!ReadKey(kK414Section, szKey, szValue)) {
      ShowBandLoadError(band.iBand, kK414Section);
      return false;
    }
    // The value is stored without a format check; TEST_K414_ANT_CONFIG_TABLE tests the words
    // afterwards with FileWordsUsable.
    CopyText(m_szAntDataNewValues[K414AntLutPosition(band.iBand, band.szSub)], szValue);
    m_strAntConfigKeyValues += szValue;
    if (i + 1 < count) m_strAntConfigKeyValues += ",";
  }
  return true;
}

bool LoadK414MipiAntConfigTable() {
  // Anything other than exactly "TABLE1" selects TA0, and anything other than "2TUNER" below means
  // one tuner.
  const char* szTable = m_strMipiTable == "TABLE1" ? "TA1" : "TA0";
  const bool bTwoTuners = m_strTunerNumber == "2TUNER";
  if (!LoadMipiTuner(0, szTable, m_szMipiTuner0Values)) return false;
  // With one tuner the second tuner's keys are not read, so they may be absent from the file, and
  // its arrays keep their earlier content.
  if (bTwoTuners && !LoadMipiTuner(1, szTable, m_szMipiTuner1Values)) return false;
  if (!LoadTunerParam("TUNER_USID_TU0", m_szTunerUsid[0])) return false;
  if (bTwoTuners && !LoadTunerParam("TUNER_USID_TU1", m_szTunerUsid[1])) return false;
  if (!LoadTunerParam("PM_TRIGGER_TU0", m_szTunerPmTrigger[0])) return false;
  if (bTwoTuners && !LoadTunerParam("PM_TRIGGER_TU1", m_szTunerPmTrigger[1])) return false;
  if (!LoadTunerParam("START_UP_TIME_TU0", m_szTunerStartUpTime[0])) return false;
  if (bTwoTuners && !LoadTunerParam("START_UP_TIME_TU1", m_szTunerStartUpTime[1])) return false;
  return true;
}

bool LoadK416AntConfigTable() {
  // The four tables in order, each with the slot of band entry p at 2p + offset.
  struct Table {
    const char* szName;
    int iOffset;
  };
  // With 26 bands, p runs from 0 to 25: T0_GD fills the odd slots 1 to 51, T0_GE the even slots 2
  // to 52, T1_GD 53 to 103 and T1_GE 54 to 104. Slot 0 stays unused. A 27th band would put T0_GD
  // at 2 * 26 + 1 = 53, on top of the first T1_GD value, so the T1 offsets have to grow with the
  // list.
  constexpr Table kTables[] = {{"T0_GD", 1}, {"T0_GE", 2}, {"T1_GD", 53}, {"T1_GE", 54}};
  for (const Table& table : kTables) {
    for (std::size_t p = 0; p < std::size(kK416Bands); ++p) {
      const AntBand& band = kK416Bands[p];
      char szKey[32] = {};
      FormatText(szKey, sizeof szKey, "%s_B%d%s", table.szName, band.iBand, band.szSub);
      m_strAntConfigKeyValues += szKey;
      m_strAntConfigKeyValues += ",";
      char szValue[kAntValueSize] = {};
      if (!ReadKey(kK416Section, szKey, szValue)) {
        ShowBandLoadError(band.iBand, kK416Section);
        return false;
      }
      // Tested before the copy, so a refused value never reaches m_szGpoValues.
      if (!IsGpoValue(szValue)) {
        char szMessage[160] = {};
        FormatText(szMessage, sizeof szMessage,
                   "Please Check Band%d%s Value From AntConfigTable.ini.\nThe Value Should Be 0~15", band.iBand,
                   band.szSub);
        ShowTableMessage(szMessage);
        return false;
      }
      CopyText(m_szGpoValues[2 * static_cast<int>(p) + table.iOffset], szValue);
      m_strAntConfigKeyValues += szValue;
      m_strAntConfigKeyValues += ",";
    }
  }
  WriteLog("Get Ant Config Table Value From AntConfigTable.ini:\n%s", m_strAntConfigKeyValues.GetString());
  return true;
}

bool LoadK412AntConfigTable() {
  for (const K412Key& key : kK412Keys) {
    m_strAntConfigKeyValues += key.szKey;
    m_strAntConfigKeyValues += ",";
    char szValue[kAntValueSize] = {};
    if (!ReadKey(kK412Section, key.szKey, szValue)) {
      ShowBandLoadError(key.iMessageBand, kK412Section);
      return false;
    }
    if (!IsAntConfigValue(szValue)) {
      char szMessage[200] = {};
      FormatText(szMessage, sizeof szMessage,
                 "Please Check %s Value From AntConfigTable.ini.\nThe Value Should Be One Of The Following "
                 "Values:\n0\n4096\n8192\n12288",
                 key.szName);
      ShowTableMessage(szMessage);
      return false;
    }
    CopyText(m_szK412AntValues[key.iEntry], szValue);
    m_strAntConfigKeyValues += szValue;
    // Unlike in the K414 text, a comma also follows the last value here and in the K416 text.
    m_strAntConfigKeyValues += ",";
  }
  WriteLog("Get Ant Config Table Value From AntConfigTable.ini:\n%s", m_strAntConfigKeyValues.GetString());
  return true;
}

// Compares text, not numbers, so "00" or "04096" is refused.
bool IsAntConfigValue(const char* szText) {
  for (const char* szAllowed : {"0", "4096", "8192", "12288"}) {
    if (std::strcmp(szText, szAllowed) == 0) return true;
  }
  return false;
}

bool IsGpoValue(const char* szText) {
  if (szText == nullptr) return false;
  const std::size_t length = std::strlen(szText);
  // Only the plain form of 0 to 15 passes: "7" and "15" do, while "07", "16" and an empty text do
  // not.
  if (length == 1) return szText[0] >= '0' && szText[0] <= '9';
  return length == 2 && szText[0] == '1' && szText[1] >= '0' && szText[1] <= '5';
}

bool IsTunerParam(const char* szText) {
  if (szText == nullptr) return false;
  const std::size_t length = std::strlen(szText);
  // The strict "less than" leaves room for the terminating null in a kTunerParamSize buffer.
  return length >= 1 && length < static_cast<std::size_t>(kTunerParamSize) && IsAllDigits(szText);
}
