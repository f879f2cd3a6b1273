// The service's band-specific power-reduction answer (command 0x2000001 of the device service):
// any answer is either refused, leaving the table as it was, or read into at most eight entries,
// the wanted bands first.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "wwan_dovoviri_dorvan8.h"

using Backend = CWWANDovoviriDorvan8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Backend::BandEntry wanted[Backend::kBandCount];
  for (std::size_t i = 0; i < Backend::kBandCount; ++i) {
    wanted[i] = {Backend::kBandTable[i].code, Backend::kBandTable[i].value};
  }
  Backend::BandEntry table[Backend::kBandCount];
  std::memset(table, 0xA5, sizeof table);
  Backend::BandEntry untouched[Backend::kBandCount];
  std::memcpy(untouched, table, sizeof table);
  plat::DWORD count = 0xFFFFFFFF;

  // The answer in a buffer of exactly its size, so a read past it is caught.
  std::vector<plat::BYTE> answer(data, data + size);
  if (!Backend::ParseBandAnswer(answer.data(), answer.size(), wanted, table, count)) {
    if (std::memcmp(table, untouched, sizeof table) != 0 || count != 0xFFFFFFFF) {
      fuzz::Broken("a refused answer changed the table");
    }
    return 0;
  }
  if (count > Backend::kBandCount) fuzz::Broken("more entries than the table holds");
  // The payload the service writes for such a table has its fixed size.
  if (Backend::BuildBandPayload(table).size() != Backend::kBandPayloadBytes) fuzz::Broken("a payload of the wrong size");
  return 0;
}
