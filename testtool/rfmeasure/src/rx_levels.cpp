// Levels read from the module's answers, written into value texts and judged by their window.
#include "rfmeasure/rx_levels.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "plat/text.h"

namespace {

// Compared directly because std::isdigit is undefined for a negative char, which a byte above 127
// can be.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// The characters Trim removes.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 127; }

// Tokens as strtok makes them, without changing the text: separators before a token are
// skipped, the token runs to the next separator, and that separator is used up.
class Tokens {
 public:
  // Keeps only a view of the text, so the characters must outlive this object and the tokens it
  // hands out.
  explicit Tokens(std::string_view text) : text_(text) {}
  // The separators may change from call to call, which lets a caller cut at a comma first and at a
  // bracket next. Empty fields never come out as tokens.
  std::optional<std::string_view> Next(std::string_view separators) {
    const std::size_t start = text_.find_first_not_of(separators, pos_);
    if (start == std::string_view::npos) {
      pos_ = text_.size();
      return std::nullopt;
    }
    const std::size_t end = text_.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      pos_ = text_.size();
      return text_.substr(start);
    }
    pos_ = end + 1;
    return text_.substr(start, end - start);
  }
  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A token trimmed and read as a decimal number.
RxRead ReadToken(std::string_view token, double* pLevel) {
  while (!token.empty() && IsTrimmed(token.front())) token.remove_prefix(1);
  while (!token.empty() && IsTrimmed(token.back())) token.remove_suffix(1);
  // The copy supplies the closing NUL that a view lacks and ReadLeadingDecimal needs.
  const std::string text(token);
  return ReadLeadingDecimal(text.c_str(), pLevel) ? RX_READ_OK : RX_READ_UNREADABLE;
}

double NumberOrZero(const char* szText) {
  double value = 0;
  return ReadLeadingDecimal(szText, &value) ? value : 0;
}

// An empty limit is not "no limit": it is read as 0 and judged.
bool IsNoLimit(const char* szLimit) { return szLimit == nullptr || plat::_stricmp(szLimit, "N/A") == 0; }

}  // namespace

// Takes the longest decimal number at the start and ignores what follows, so "-93.5 dBm" gives
// -93.5. On failure *pValue keeps its old value.
bool ReadLeadingDecimal(const char* szText, double* pValue) {
  if (szText == nullptr || pValue == nullptr) return false;
  const char* p = szText;
  while (IsSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  const char* whole = p;
  while (IsDigit(*p)) ++p;
  // One digit on either side of the point is enough: "5." and ".5" are numbers, "-" and "." are
  // not.
  bool bDigits = p > whole;
  if (*p == '.') {
    const char* fraction = ++p;
    while (IsDigit(*p)) ++p;
    bDigits = bDigits || p > fraction;
  }
  if (!bDigits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    // An exponent counts only with a digit behind it; "12e" is read as 12.
    if (IsDigit(*exponent)) {
      while (IsDigit(*exponent)) ++exponent;
      p = exponent;
    }
  }
  // Only the scanned characters reach strtod, which would otherwise also take hexadecimal: "0x1A"
  // is read as 0.
  const std::string number(start, p);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(number.c_str(), &end);
  // Fails when strtod stops early, as under a locale with a decimal comma, or when the number
  // overflows, as "1e999" does.
  if (end != number.c_str() + number.size() || !std::isfinite(value)) return false;
  *pValue = value;
  return true;
}

// Null or a text without leading digits gives 0, and larger numbers are held at the ends of the
// int range.
long long ReadLeadingInteger(const char* szText) {
  if (szText == nullptr) return 0;
  const char* p = szText;
  while (IsSpace(*p)) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Stopping here keeps long digit runs from overflowing. The one extra step past INT_MAX lets
    // INT_MIN, whose magnitude is INT_MAX + 1, still be read exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (bNegative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return value;
}

bool WriteLevel(double dLevel, bool bMagnitude, char (&szValue)[kRxValueSize]) {
  szValue[0] = '\0';
  if (!std::isfinite(dLevel)) return false;
  const int n = bMagnitude ? std::snprintf(szValue, sizeof szValue, "-%.2f", dLevel)
                           : std::snprintf(szValue, sizeof szValue, "%.2f", dLevel);
  // A cut number would read as a different level, so the text is emptied instead.
  if (n < 0 || n >= static_cast<int>(sizeof szValue)) {
    szValue[0] = '\0';
    return false;
  }
  return true;
}

// The limits belong to the window, and the 0.0001 absorbs binary rounding. With limits "-95" and
// "-90", "-90.00" is inside and "-89.99" outside. A value without a number is judged as 0.
bool IsOutsideWindow(const char* szValue, const char* szLowLimit, const char* szUpLimit) {
  const double value = NumberOrZero(szValue);
  if (!IsNoLimit(szUpLimit) && value - NumberOrZero(szUpLimit) > 0.0001) return true;
  if (!IsNoLimit(szLowLimit) && NumberOrZero(szLowLimit) - value > 0.0001) return true;
  return false;
}

std::string AnswerLine(const char* szAnswer, const char* szWord) {
  const std::string_view text(szAnswer != nullptr ? szAnswer : "");
  const std::string_view word(szWord != nullptr ? szWord : "");
  // An empty word would match the first line whatever it holds.
  if (word.empty()) return {};
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, word.size()) == word) return std::string(line);
    pos = end + 1;
  }
  return {};
}

// Skips the first word, so a minus inside it is not taken, and reads from the first minus after
// it: "RSSI: -93.5,-95" gives 93.5, without the sign.
RxRead ReadMagnitudeAfterMinus(const char* szAnswer, bool bDiversity, double* pMagnitude) {
  Tokens words(szAnswer != nullptr ? szAnswer : "");
  if (!words.Next(" \t\r\n")) return RX_READ_NO_TOKEN;
  std::string_view rest = words.Rest();
  const std::size_t minus = rest.find('-');
  if (minus == std::string_view::npos) return RX_READ_NO_TOKEN;
  Tokens level(rest.substr(minus + 1));
  const auto token = level.Next(bDiversity ? "}" : ",");
  if (!token) return RX_READ_NO_TOKEN;
  return ReadToken(*token, pMagnitude);
}

// Works on the first line holding both braces. From "0 {-93.5,-95.2}" the first part is -93.5 and
// the second -95.2. Without such a line the status is missing too, hence RX_READ_BAD_STATUS.
RxRead ReadBraceLevel(const char* szAnswer, RxBracePart part, double* pLevel) {
  const std::string_view text(szAnswer != nullptr ? szAnswer : "");
  std::string_view line;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t end = text.find('\n', pos);
    const std::string_view candidate = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (candidate.find('{') != std::string_view::npos && candidate.find('}') != std::string_view::npos) {
      line = candidate;
      break;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  Tokens words(line);
  const auto status = words.Next(" ");
  if (!status || *status != "0") return RX_READ_BAD_STATUS;
  if (part == RX_BRACE_NONE) {
    *pLevel = 0;
    return RX_READ_OK;
  }
  // The pair ends at the next blank, so both numbers must stand together without one between them.
  const auto pair = words.Next(" ");
  if (!pair) return RX_READ_UNREADABLE;
  Tokens parts(*pair);
  auto number = parts.Next(",");
  if (part == RX_BRACE_SECOND) number = number ? parts.Next(",") : std::nullopt;
  if (!number) return RX_READ_UNREADABLE;
  std::string_view szPart = *number;
  // The opening brace has to go, since a number is only read from the start of the text.
  if (part == RX_BRACE_FIRST) {
    while (!szPart.empty() && szPart.front() == '{') szPart.remove_prefix(1);
  } else {
    while (!szPart.empty() && std::strchr("\n\r}", szPart.back()) != nullptr) szPart.remove_suffix(1);
  }
  return ReadToken(szPart, pLevel);
}

RxRead ReadSecondToken(const char* szAnswer, const char* szSeparators, double* pLevel) {
  Tokens tokens(szAnswer != nullptr ? szAnswer : "");
  if (!tokens.Next(szSeparators)) return RX_READ_NO_TOKEN;
  const auto second = tokens.Next(szSeparators);
  if (!second) return RX_READ_NO_TOKEN;
  return ReadToken(*second, pLevel);
}

// iIndex counts from 0 over the non-empty fields only: in "1,,3" index 1 is 3.
RxRead ReadListToken(const char* szAnswer, int iIndex, double* pLevel) {
  if (iIndex < 0) return RX_READ_NO_TOKEN;
  Tokens tokens(szAnswer != nullptr ? szAnswer : "");
  std::optional<std::string_view> token;
  for (int i = 0; i <= iIndex; ++i) {
    token = tokens.Next(", \t\r\n");
    if (!token) return RX_READ_NO_TOKEN;
  }
  return ReadToken(*token, pLevel);
}

// Drops the text up to the first comma and reads up to the bracket: "0,-93.5[x]" gives -93.5.
// Without a bracket the token runs to the end of the text.
RxRead ReadTokenBeforeBracket(const char* szAnswer, double* pLevel) {
  Tokens tokens(szAnswer != nullptr ? szAnswer : "");
  if (!tokens.Next(",")) return RX_READ_NO_TOKEN;
  const auto second = tokens.Next("[");
  if (!second) return RX_READ_NO_TOKEN;
  return ReadToken(*second, pLevel);
}
