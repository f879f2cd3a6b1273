// The power-table lines: "at+bodysar=" writes the caller's BodySarPowerTable into the selected
// profile's table in NVM item 0x103d0000, "at+bodysar?" reads it back into the record.
#include <array>
#include <cstring>

#include "body_sar_handlers.h"
#include "dll_log.h"
#include "mbim_payloads.h"
#include "mbn_session.h"
#include "plat/errors.h"
#include "sar_registry.h"

using namespace plat;

namespace sarmbim {
namespace {

// The record holds bytes 6 to 1453 as the image; inside the image each field lies 6 bytes before
// its record offset.
constexpr std::size_t kImageInRecord = 6;
constexpr std::size_t kRowBytes = sizeof(BodySarPowerRow);
constexpr std::size_t k3gCount = offsetof(BodySarPowerTable, max_tx_pwr_3g.numOverrideElts) - kImageInRecord;
constexpr std::size_t k3gRows = offsetof(BodySarPowerTable, max_tx_pwr_3g.overrideVals) - kImageInRecord;
constexpr std::size_t k4gCount = offsetof(BodySarPowerTable, max_tx_pwr_4g.numOverrideElts) - kImageInRecord;
constexpr std::size_t k4gRows = offsetof(BodySarPowerTable, max_tx_pwr_4g.overrideVals) - kImageInRecord;
constexpr std::size_t kMax3gRows = 30;
constexpr std::size_t kMax4gRows = 90;
// The image offsets are the stored format, so a record layout that moves them stops the build
// here. For example, the 3G count sits at record byte 8, which is image byte 8 - 6 = 2.
static_assert(k3gCount == 2 && k3gRows == 4 && k4gCount == 366 && k4gRows == 368);

using Image = std::array<BYTE, kPowerTableImageSize>;

// Reads the profile's whole image; a short read counts as a failure.
LONG ReadImage(DWORD offset, Image* image) {
  NvmReadResult result{0, 0, image->data(), kPowerTableImageSize};
  const LONG hr = Query_MBIM_NVM_READ(NvmReadRequest{kBodySarNvmItem, offset, kPowerTableImageSize}, &result);
  if (hr != 0) return hr;
  // The read succeeds with any non-empty answer, so a partial image has to be caught here;
  // otherwise SetTable would write the missing bytes back as zeros.
  if (result.size != kPowerTableImageSize) {
    LogMessage("%s: table read returned %u of %u bytes\n", "ApiHandleBodySarValue", static_cast<unsigned>(result.size),
               static_cast<unsigned>(kPowerTableImageSize));
    return E_FAIL;
  }
  return S_OK;
}

// Reads, changes and writes back: the modem's current image is the base, and just the two counts
// and the rows they cover are replaced. The rat and pOverrideFlag fields and the rows past each
// count go back as they were read, so the caller's values for them have no effect.
LONG SetTable(DWORD offset, const BodySarPowerTable& table) {
  static const char* const kName = "ApiHandleBodySarValue";
  const WORD count3g = table.max_tx_pwr_3g.numOverrideElts;
  const WORD count4g = table.max_tx_pwr_4g.numOverrideElts;
  // The counts come from the caller and set the copy lengths below; a 31st 3G row would run on
  // into the 4G part of the image.
  if (count3g > kMax3gRows || count4g > kMax4gRows) {
    // More rows than the table holds: refused before anything reaches the modem.
    LogMessage("%s: row counts %u and %u exceed the table\n", kName, static_cast<unsigned>(count3g),
               static_cast<unsigned>(count4g));
    return E_INVALIDARG;
  }
  Image image{};
  LONG hr = ReadImage(offset, &image);
  if (hr != 0) return hr;
  const BYTE* record = reinterpret_cast<const BYTE*>(&table);
  // Adding kImageInRecord to an image offset gives back the record offset, so both sides of the
  // copy name the same field. A count of 0 is stored as such and copies no rows.
  std::memcpy(&image[k3gCount], record + kImageInRecord + k3gCount, sizeof(WORD));
  LogMessage("max_tx_pwr_3g.numOverrideElts: %d\n", count3g);
  std::memcpy(&image[k3gRows], record + kImageInRecord + k3gRows, count3g * kRowBytes);
  std::memcpy(&image[k4gCount], record + kImageInRecord + k4gCount, sizeof(WORD));
  LogMessage("max_tx_pwr_4g.numOverrideElts: %d\n", count4g);
  std::memcpy(&image[k4gRows], record + kImageInRecord + k4gRows, count4g * kRowBytes);
  return Set_MBIM_NVM_WRITE(NvmWriteRequest{kBodySarNvmItem, offset, kPowerTableImageSize, image.data()});
}

// The prints show the caller's record whatever the result, so after a failed read they show its
// earlier values and only the return value tells the two cases apart.
LONG QueryTable(DWORD offset, BodySarPowerTable* table) {
  Image image{};
  const LONG hr = ReadImage(offset, &image);
  // The record is filled only from a whole image; after a failure it keeps what it held.
  if (hr == 0) std::memcpy(reinterpret_cast<BYTE*>(table) + kImageInRecord, image.data(), image.size());
  DirectPrint("max_tx_pwr_3g.rat: %d\n", table->max_tx_pwr_3g.rat);
  DirectPrint("max_tx_pwr_3g.pOverrideFlag: %d\n", table->max_tx_pwr_3g.pOverrideFlag);
  DirectPrint("max_tx_pwr_3g.numOverrideElts: %d\n", table->max_tx_pwr_3g.numOverrideElts);
  DirectPrint("max_tx_pwr_4g.rat: %d\n", table->max_tx_pwr_4g.rat);
  DirectPrint("max_tx_pwr_4g.pOverrideFlag: %d\n", table->max_tx_pwr_4g.pOverrideFlag);
  DirectPrint("max_tx_pwr_4g.numOverrideElts: %d\n", table->max_tx_pwr_4g.numOverrideElts);
  return hr;
}

}  // namespace

// The kind of line is checked first, then the table pointer, then the connection, so a refused
// line never opens the interface. The answer starts as OK and each failing path replaces it with
// ERROR. A failed connection is returned as E_FAIL, while the codes of SetTable and QueryTable are
// passed on unchanged.
LONG ApiHandleBodySarValue(const std::u16string& line, WCHAR* answer, BodySarPowerTable* table) {
  static const char* const kName = "ApiHandleBodySarValue";
  SetAnswer(answer, u"OK");
  const DWORD profile = ReadBodySarSetting(kBodySarProfileValue);
  LogMessage("%s: working on profile table --> ( %d )\n", kName, static_cast<int>(profile));
  const DWORD offset = PowerTableNvmOffset(profile);
  LogMessage("nvm_read_data.nvm_offset %d\n", static_cast<int>(offset));

  // The text may stand anywhere in the line and wins over the question mark, so "at+bodysar=?" is
  // handled as a write.
  const bool set = line.find(u"at+bodysar=") != std::u16string::npos;
  if (!set && line.find(u'?') == std::u16string::npos) {
    LogMessage("%s: ERROR: UNKNOWN COMMAND: %s\n", kName, Narrow(line).c_str());
    SetAnswer(answer, u"ERROR");
    return E_FAIL;
  }
  if (table == nullptr) {
    LogMessage("%s: no power table given\n", kName);
    SetAnswer(answer, u"ERROR");
    return E_POINTER;
  }
  LogMessage(set ? "%s: Handle set_BodySarValue()\n" : "%s: Handle get_BodySarValue\n", kName);
  if (FAILED(ConnectMbInterface())) {
    SetAnswer(answer, u"ERROR");
    return E_FAIL;
  }
  const LONG hr = set ? SetTable(offset, *table) : QueryTable(offset, table);
  // Runs after success and failure alike, so each connection made above is closed again.
  DisconnectMbInterface();
  if (hr != 0) SetAnswer(answer, u"ERROR");
  return hr;
}

}  // namespace sarmbim
