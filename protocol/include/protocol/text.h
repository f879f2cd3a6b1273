// Text helpers for everything the testbed and the platform layer read and compare: ASCII case
// folding (letters A-Z only, whatever the locale; other bytes and UTF-16 units stay as they are)
// and trimming. The platform layer offers the same to the programs in plat/text.h.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace testbed {

// One character: char, char16_t (UTF-16) or another character type.
template <class C>
  requires std::is_integral_v<C>
constexpr C ToLowerAscii(C c) {
  return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c;
}
template <class C>
  requires std::is_integral_v<C>
constexpr C ToUpperAscii(C c) {
  return (c >= C('a') && c <= C('z')) ? static_cast<C>(c - C('a') + C('A')) : c;
}

std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// Equal but for the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Blanks (space and tab: what Windows trims around INI names and values, and around command
// words), and all ASCII white space (what a line read from a text file may also end with).
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhitespace = " \t\r\n\v\f";

// `text` without the given characters at either end.
std::string_view Trim(std::string_view text, std::string_view characters = kBlanks);

}  // namespace testbed
