// CString and CStringArray over std::string and std::vector.
#include "plat/afx_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/text.h"

namespace plat {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// strcmp promises only the sign of its result, so compares are brought to -1, 0 or 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// strchr would match the set's own terminator for a NUL character. Excluding it means a NUL inside
// the text is never trimmed.
bool InSet(char c, LPCSTR set) { return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr; }

// Formats twice: once without a buffer to learn the length, then into a string of that size. A
// null format, a formatting error and an empty result all give an empty string.
std::string Formatted(LPCSTR format, va_list args) {
  if (format == nullptr) return {};
  va_list measure;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and the second
  // pass still finds the arguments.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  // The extra byte lets vsnprintf put its NUL on the string's own terminator.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

}  // namespace

CString::CString(LPCSTR text) : m_text(text != nullptr ? text : "") {}

// Copies exactly `length` bytes without stopping at a NUL, so the source must hold that many.
CString::CString(LPCSTR text, int length) {
  if (text != nullptr && length > 0) m_text.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) m_text.assign(static_cast<std::size_t>(repeat), ch);
}

CString& CString::operator=(LPCSTR text) {
  m_text = text != nullptr ? text : "";
  return *this;
}

CString& CString::operator=(char ch) {
  m_text.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const CString& text) {
  m_text += text.m_text;
  return *this;
}

CString& CString::operator+=(LPCSTR text) {
  if (text != nullptr) m_text += text;
  return *this;
}

CString& CString::operator+=(char ch) {
  m_text += ch;
  return *this;
}

// An index outside the text reads as NUL, and SetAt ignores one.
char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return '\0';
  return m_text[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) return;
  m_text[static_cast<std::size_t>(index)] = ch;
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

// The new text is complete before the old is replaced, so an argument may point into this string's
// own characters.
void CString::FormatV(LPCSTR format, va_list args) { m_text = Formatted(format, args); }

void CString::AppendFormatV(LPCSTR format, va_list args) { m_text += Formatted(format, args); }

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const auto at = m_text.find(ch, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR sub, int start) const {
  // A start equal to the length is allowed here, but since the sought text is not empty the search
  // then finds nothing.
  if (sub == nullptr || *sub == '\0' || start < 0 || start > GetLength()) return -1;
  const auto at = m_text.find(sub, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  const auto at = m_text.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCSTR charSet) const {
  if (charSet == nullptr || *charSet == '\0') return -1;
  const auto at = m_text.find_first_of(charSet);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Bounds are clamped, not rejected: on "hello", Mid(3, 10) gives "lo". A negative start becomes 0
// without shortening the count, so Mid(-2, 3) gives "hel". Left, Right and the one-argument Mid
// rely on this.
CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

// Returns the leading run made of the set's characters: "123abc" with the digits gives "123". A
// null set gives an empty string, whereas SpanExcluding then returns the whole text.
CString CString::SpanIncluding(LPCSTR charSet) const {
  if (charSet == nullptr) return CString();
  return Left(static_cast<int>(std::strspn(m_text.c_str(), charSet)));
}

CString CString::SpanExcluding(LPCSTR charSet) const {
  if (charSet == nullptr) return *this;
  return Left(static_cast<int>(std::strcspn(m_text.c_str(), charSet)));
}

CString& CString::MakeUpper() {
  for (char& c : m_text) c = testbed::ToUpperAscii(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_text) c = testbed::ToLowerAscii(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_text.begin(), m_text.end());
  return *this;
}

// Trimming the right end first leaves fewer characters for TrimLeft to shift down.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(LPCSTR targets) { return TrimRight(targets).TrimLeft(targets); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }

// A NUL target makes an empty set, which trims nothing.
CString& CString::TrimLeft(char target) {
  const char set[2] = {target, '\0'};
  return TrimLeft(set);
}

CString& CString::TrimRight(char target) {
  const char set[2] = {target, '\0'};
  return TrimRight(set);
}

// With null targets InSet is false for every character, and the string stays as it is.
CString& CString::TrimLeft(LPCSTR targets) {
  std::size_t n = 0;
  while (n < m_text.size() && InSet(m_text[n], targets)) ++n;
  m_text.erase(0, n);
  return *this;
}

CString& CString::TrimRight(LPCSTR targets) {
  std::size_t n = m_text.size();
  while (n > 0 && InSet(m_text[n - 1], targets)) --n;
  m_text.resize(n);
  return *this;
}

// Compares up to the first NUL, and null counts as empty.
int CString::Compare(LPCSTR other) const { return Sign(std::strcmp(m_text.c_str(), other != nullptr ? other : "")); }

// Folding to lower case decides the order of characters between Z and a: an underscore sorts
// before "A" here but after it in Compare.
int CString::CompareNoCase(LPCSTR other) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(m_text.c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(other != nullptr ? other : "");
  for (;; ++a, ++b) {
    // The unsigned value puts bytes above 0x7F after the ASCII ones, whether or not char is
    // signed.
    const int ca = static_cast<unsigned char>(testbed::ToLowerAscii(static_cast<char>(*a)));
    const int cb = static_cast<unsigned char>(testbed::ToLowerAscii(static_cast<char>(*b)));
    // Equal zeros mean both strings ended together. If only one ended, the bytes differ and the
    // shorter string sorts first.
    if (ca != cb || ca == 0) return Sign(ca - cb);
  }
}

// Searches the old text and builds the result apart, so inserted text is never searched again and
// replacing "a" with "aa" ends. Matches do not overlap: in "aaa", replacing "aa" with "b" gives
// "ba" and returns 1.
int CString::Replace(LPCSTR oldText, LPCSTR newText) {
  if (oldText == nullptr || *oldText == '\0') return 0;
  const std::string from(oldText);
  const std::string to(newText != nullptr ? newText : "");
  std::string out;
  int count = 0;
  std::size_t pos = 0;
  for (;;) {
    const auto at = m_text.find(from, pos);
    if (at == std::string::npos) break;
    out.append(m_text, pos, at - pos);
    out += to;
    pos = at + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(m_text, pos, std::string::npos);
  m_text = std::move(out);
  return count;
}

int CString::Replace(char oldCh, char newCh) {
  int count = 0;
  for (char& c : m_text) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

int CString::Remove(char ch) {
  const auto before = m_text.size();
  // std::remove moves the kept characters to the front, and erase cuts the leftover tail. The drop
  // in size is the number removed.
  m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
  return static_cast<int>(before - m_text.size());
}

// A NUL character becomes an empty text here, so nothing is inserted.
int CString::Insert(int index, char ch) {
  const char text[2] = {ch, '\0'};
  return Insert(index, text);
}

// An index past the end appends and a negative one inserts at the front. Returns the new length,
// unchanged for null text.
int CString::Insert(int index, LPCSTR text) {
  index = std::clamp(index, 0, GetLength());
  if (text != nullptr) m_text.insert(static_cast<std::size_t>(index), text);
  return GetLength();
}

// A negative index becomes 0 with the count kept. The count is cut to what remains: Delete(3, 10)
// on "hello" leaves "hel" and returns 3.
int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (index < GetLength() && count > 0) {
    m_text.erase(static_cast<std::size_t>(index),
                 static_cast<std::size_t>(std::min(count, GetLength() - index)));
  }
  return GetLength();
}

// Call repeatedly with the same `start` until it becomes -1. For "a,,b" and a comma, the calls
// give "a" with start 2, "b" with start 4, then an empty string with start -1. Runs of separators
// count as one, so no empty token appears between them.
CString CString::Tokenize(LPCSTR tokens, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  if (tokens == nullptr || *tokens == '\0') {
    CString rest = Mid(start);
    start = GetLength();
    return rest;
  }
  std::size_t from = static_cast<std::size_t>(start);
  from = m_text.find_first_not_of(tokens, from);
  if (from == std::string::npos) {
    start = -1;
    return CString();
  }
  std::size_t to = m_text.find_first_of(tokens, from);
  if (to == std::string::npos) to = m_text.size();
  // Steps over the separator but never past the length. A last token therefore still returns a
  // start of 0 or more, and the end is reported by the next call.
  start = static_cast<int>(std::min(to + 1, m_text.size()));
  return CString(m_text.substr(from, to - from));
}

LPSTR CString::GetBuffer() { return m_text.data(); }

// Only grows the string. The added NULs count towards its length until ReleaseBuffer sets the real
// one, and the pointer holds only until the string next changes.
LPSTR CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_text.resize(static_cast<std::size_t>(minLength), '\0');
  return m_text.data();
}

// Unlike GetBuffer this also shortens the text when `length` is smaller.
LPSTR CString::GetBufferSetLength(int length) {
  m_text.resize(static_cast<std::size_t>(std::max(length, 0)), '\0');
  return m_text.data();
}

// A negative length means up to the first NUL: after GetBuffer(260) and writing "abc", the string
// is cut to 3. A given length can shorten the text but not extend it.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    newLength = static_cast<int>(::strnlen(m_text.c_str(), m_text.size()));
  }
  m_text.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
CString operator+(const CString& a, LPCSTR b) {
  CString out(a);
  out += b;
  return out;
}
CString operator+(LPCSTR a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}
CString operator+(const CString& a, char b) {
  CString out(a);
  out += b;
  return out;
}
CString operator+(char a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

// New items are empty strings, a smaller size drops the items at the end, and a negative size
// counts as 0.
void CStringArray::SetSize(INT_PTR newSize) { m_items.resize(static_cast<std::size_t>(std::max<INT_PTR>(newSize, 0))); }

const CString& CStringArray::GetAt(INT_PTR index) const {
  static const CString empty;
  if (index < 0 || index >= GetSize()) return empty;
  return m_items[static_cast<std::size_t>(index)];
}

// An index outside the array gives a spare string, emptied on each such call, so what is written
// there never reaches the items. A reference to a real item may dangle once the array grows.
CString& CStringArray::ElementAt(INT_PTR index) {
  if (index < 0 || index >= GetSize()) {
    m_outside.Empty();
    return m_outside;
  }
  return m_items[static_cast<std::size_t>(index)];
}

void CStringArray::SetAt(INT_PTR index, LPCSTR text) {
  if (index < 0 || index >= GetSize()) return;
  m_items[static_cast<std::size_t>(index)] = text;
}

INT_PTR CStringArray::Add(const CString& text) {
  m_items.push_back(text);
  return GetSize() - 1;
}

// Fills any gap with empty strings: with 2 items, setting index 5 makes the size 6 and leaves 2 to
// 4 empty. SetAt ignores such an index instead.
void CStringArray::SetAtGrow(INT_PTR index, LPCSTR text) {
  if (index < 0) return;
  if (index >= GetSize()) SetSize(index + 1);
  m_items[static_cast<std::size_t>(index)] = text;
}

void CStringArray::InsertAt(INT_PTR index, LPCSTR text, INT_PTR count) {
  if (index < 0 || count <= 0) return;
  // An index past the end first pads the array: with 2 items, inserting 2 copies at 4 gives a size
  // of 6.
  if (index > GetSize()) SetSize(index);
  m_items.insert(m_items.begin() + index, static_cast<std::size_t>(count), CString(text));
}

void CStringArray::RemoveAt(INT_PTR index, INT_PTR count) {
  if (index < 0 || index >= GetSize() || count <= 0) return;
  // The range is cut at the end of the array: with 5 items, RemoveAt(3, 10) removes items 3 and 4.
  const INT_PTR end = std::min(GetSize(), index + count);
  m_items.erase(m_items.begin() + index, m_items.begin() + end);
}

}  // namespace plat
