// The test tool's table files: the input (after a first byte that picks the loaders and the
// station's category) stands as SAR.ini, TxPower.ini, AntConfigTable.ini and bodysar.ini of the
// tool's folder, and the loaders read their tables from it: each either loads or refuses, every
// text it leaves fits its buffer with its NUL, and a loaded SAR table starts with its
// technology's word.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config_files.h"
#include "core/globals.h"
#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "rftables/ant_config_table.h"
#include "rftables/bodysar_slot_item.h"
#include "rftables/sar_band_table.h"
#include "rftables/tx_power_table.h"

namespace {

// N comes from the array type, so the search covers the whole buffer and stops at its end. A
// strlen here would run past a buffer that lacks its NUL.
template <std::size_t N>
void CheckEnded(const char (&szText)[N], const char* what) {
  if (std::memchr(szText, '\0', N) == nullptr) fuzz::Broken(what);
}

// Each slot is searched on its own: over the array as one block, a NUL in a later slot would hide
// a slot without one.
template <std::size_t N, std::size_t M>
void CheckAllEnded(const char (&szSlots)[N][M], const char* what) {
  for (const auto& slot : szSlots) CheckEnded(slot, what);
}

// These globals outlast one input, so a case that relies on them sets them again before it loads.
void SetRanges(int iWcdmaMin, int iWcdmaMax, int iLteMin, int iLteMax) {
  m_iWcdmaMin = iWcdmaMin;
  m_iWcdmaMax = iWcdmaMax;
  m_iLteMin = iLteMin;
  m_iLteMax = iLteMax;
}

void LoadSarTables() {
  static constexpr struct {
    const char* szTable;
    const char* szPrefix;
  } kTables[] = {{"K414_DPR", "WCDMA"},        {"K414_DPR", "LTE"},           {"K414_TAS", "WCDMA"},
                 {"K416_TAS_DOUBLE", "T0_WCDMA"}, {"K416_TAS_DOUBLE", "T1_WCDMA"}, {"K416_DPR_DOUBLE", "T1_LTE"}};
  for (const auto& table : kTables) {
    char szOut[kSarTableTextSize];
    // With every byte set to 'x', a NUL found afterwards can only have been written by the loader.
    std::memset(szOut, 'x', sizeof szOut);
    const int iResult = LoadSarBandTable(table.szTable, table.szPrefix, szOut);
    CheckEnded(szOut, "a SAR table text without its NUL");
    if (iResult == 0 && std::strncmp(szOut, "1,", 2) != 0 && std::strncmp(szOut, "2,", 2) != 0) {
      fuzz::Broken("a loaded SAR table does not start with its technology");
    }
    char szCommand[kSarCommandSize];
    // Only a loaded table goes on to the command. szCommand starts unset, so a refusal has to
    // write the empty text itself.
    if (iResult == 0 && !BuildSarCommand("AT+BODYSAR=", szOut, SAR_LTE, szCommand)) {
      if (szCommand[0] != '\0') fuzz::Broken("a refused command left text");
    }
  }
}

void LoadBodySarRows() {
  // The last name has no slot digit, unlike the first two.
  for (const char* szStep : {"GPRS_1TX-SLOT", "EDGE_4TX-SLOT", "WCDMA", "GPRS_TX-SLOT"}) {
    char szRow[kSlotRowTextSize];
    std::memset(szRow, 'x', sizeof szRow);
    (void)LoadBodySarSlotTable(szStep, szRow);
    CheckEnded(szRow, "a body-SAR row without its NUL");
  }
  LoadK412AcmPortFlag(m_szBodySarIni);
  (void)LoadVidPidList(m_szBodySarIni, "K412_MULTIPLE_IDS_MBIM", m_szMbimVidPid);
}

}  // namespace

// Runs once before the first input; the paths and the model set here hold for the inputs that
// follow.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  std::filesystem::create_directories(folder);
  // The folder must exist before the change into it.
  if (::chdir(folder.c_str()) != 0) std::abort();
  CopyText(m_szCurrentDir, "C:\\TestTool");
  CopyText(m_szBodySarIni, "C:\\TestTool\\bodysar.ini");
  CopyText(m_szTxPowerIni, "C:\\TestTool\\TxPower.ini");
  CopyText(m_szModel, "K414");
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  fuzz::Input in(data, size);
  // The low two bits pick the loaders and the top bit the category, independently: 0x01 and 0x81
  // both run case 1, with "Qorv" and "Velmar".
  const std::uint8_t choice = in.Byte();
  const std::string_view text = in.Rest();
  for (const char* name : {"SAR.ini", "TxPower.ini", "AntConfigTable.ini", "bodysar.ini"}) {
    fuzz::WriteFile(folder / name, text);
  }
  // The category picks the band lists of some tables.
  CopyText(m_szCategory, (choice & 0x80) != 0 ? "Velmar" : "Qorv");

  switch (choice % 4) {
    case 0:
      SetRanges(0, 235, 0, 230);
      EmptySarBandLists();
      LoadSarTables();
      return 0;
    case 1:
      SetRanges(0, 384, 0, 384);
      (void)LoadK414TxPowerTable();
      (void)LoadK416TxPowerTable();
      // Checked after both loaders have run, so this sees what the two leave together.
      CheckAllEnded(m_szWcdmaTxPower, "a TX power value without its NUL");
      CheckAllEnded(m_szLteTxPower, "a TX power value without its NUL");
      return 0;
    // Leaves the switch for the antenna tables below; the other cases return.
    case 2:
      break;
    default:
      LoadBodySarRows();
      return 0;
  }
  if (FormAntConfigTableIni()) {
    // size counts the selector byte too. As 3 and 5 share no factor, all four pairs occur: 15
    // gives TABLE1 with 2TUNER, 9 TABLE1 with 1TUNER, 10 TABLE0 with 2TUNER, 7 TABLE0 with 1TUNER.
    m_strMipiTable = size % 3 == 0 ? "TABLE1" : "TABLE0";
    m_strTunerNumber = size % 5 == 0 ? "2TUNER" : "1TUNER";
    (void)LoadK414AntConfigTable();
    (void)LoadK414MipiAntConfigTable();
    (void)LoadK416AntConfigTable();
    (void)LoadK412AntConfigTable();
    CheckAllEnded(m_szAntDataNewValues, "an antenna value without its NUL");
    CheckAllEnded(m_szMipiTuner0Values, "a tuner value without its NUL");
    CheckAllEnded(m_szMipiTuner1Values, "a tuner value without its NUL");
    CheckAllEnded(m_szTunerUsid, "a tuner parameter without its NUL");
    CheckAllEnded(m_szK412AntValues, "a K412 antenna value without its NUL");
  }
  return 0;
}
