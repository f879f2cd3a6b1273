// The DPR API library's body-SAR table text: a caller's table text applied to the power table the
// modem gave (the factory table, or any 1456 bytes the modem may have sent), and the table written
// back as text. The text always comes out framed as "+BODYSAR:" ... "OK".
#include <cstdint>
#include <cstring>
#include <string>

#include "body_sar_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  BodySarPowerTable table{};
  if (in.Byte() & 1) {
    const std::string_view image = in.Bytes(sizeof table);
    std::memcpy(&table, image.data(), image.size());
  } else {
    FillDefaultBodySarTable(table);
  }
  const std::string text(in.Rest());

  (void)SplitBodySarValue(text);
  const std::string before = FormatBodySarTable(table);
  ApplyBodySarText(text, table);
  const std::string after = FormatBodySarTable(table);
  for (const std::string* t : {&before, &after}) {
    if (t->rfind("+BODYSAR:\r\n", 0) != 0 || t->size() < 17 || t->compare(t->size() - 6, 6, "\r\nOK\r\n") != 0) {
      fuzz::Broken("a table's text is not framed as +BODYSAR: ... OK");
    }
  }
  return 0;
}
