// Text pieces every AT command family of the module uses: the information answer, comma lists and
// small decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::modem {

// An information answer: "\r\n<text>\r\n\r\nOK\r\n".
std::string Info(std::string_view text);

// The fields of `s` between commas, each trimmed; one empty field for an empty text.
std::vector<std::string_view> SplitCommas(std::string_view s);

// True when `s` is one or more of the digits 0-9 and nothing else.
bool AllDigits(std::string_view s);

// A decimal number of at most 9 digits, blanks around it allowed; -1 when it is not one.
long Number(std::string_view s);

// The pieces of `text` between `separator`s, as they stand; one empty piece for an empty text.
std::vector<std::string_view> SplitOn(std::string_view text, char separator);

// A number of digits only (no sign, no blanks) not above `max`; nothing when it is not one. Used
// for what the module stores.
std::optional<uint32_t> NumberUpTo(std::string_view text, uint32_t max);

}  // namespace testbed::modem
