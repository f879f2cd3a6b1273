// The class library's string classes: CString (8-bit text, as in an ANSI build) and
// CStringArray. Text is bytes; case changes and case-insensitive compares fold ASCII letters
// only. Index arguments out of range are clipped, never read or written past the text.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;

class PLAT_API CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  // A null pointer gives an empty text.
  CString(LPCSTR text);  // NOLINT: implicit, as the class library's
  CString(LPCSTR text, int length);
  explicit CString(char ch, int repeat = 1);
  explicit CString(const std::string& text) : m_text(text) {}

  CString& operator=(LPCSTR text);
  CString& operator=(char ch);
  CString& operator+=(const CString& text);
  CString& operator+=(LPCSTR text);
  CString& operator+=(char ch);

  operator LPCSTR() const { return m_text.c_str(); }  // NOLINT
  LPCSTR GetString() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  // The character at `index`; 0 outside the text.
  char GetAt(int index) const;
  char operator[](int index) const { return GetAt(index); }
  // Ignored outside the text.
  void SetAt(int index, char ch);

  // printf-style; the previous text is replaced (Format) or extended (AppendFormat).
  void Format(LPCSTR format, ...) PLAT_PRINTF_FORMAT(2, 3);
  void AppendFormat(LPCSTR format, ...) PLAT_PRINTF_FORMAT(2, 3);
  void FormatV(LPCSTR format, va_list args);
  void AppendFormatV(LPCSTR format, va_list args);

  // Index of the first match at or after `start`, -1 when there is none (or for an empty or
  // null needle).
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR charSet) const;

  // Parts of the text; a negative first index counts as 0, a count beyond the end is cut.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(LPCSTR charSet) const;
  CString SpanExcluding(LPCSTR charSet) const;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();

  // Without an argument the white-space characters (blank, tab, LF, VT, FF, CR) are trimmed.
  CString& Trim();
  CString& Trim(char target);
  CString& Trim(LPCSTR targets);
  CString& TrimLeft();
  CString& TrimLeft(char target);
  CString& TrimLeft(LPCSTR targets);
  CString& TrimRight();
  CString& TrimRight(char target);
  CString& TrimRight(LPCSTR targets);

  // <0, 0 or >0 as the texts compare byte by byte; CompareNoCase folds both to lower case.
  int Compare(LPCSTR other) const;
  int CompareNoCase(LPCSTR other) const;

  // Every non-overlapping occurrence, left to right; returns the number replaced (0 for an
  // empty or null `oldText`; a null `newText` removes).
  int Replace(LPCSTR oldText, LPCSTR newText);
  int Replace(char oldCh, char newCh);
  int Remove(char ch);
  // Index clipped to the text; returns the new length.
  int Insert(int index, char ch);
  int Insert(int index, LPCSTR text);
  int Delete(int index, int count = 1);

  // The next token after `start` separated by any character of `tokens`; `start` is moved
  // behind it, and set to -1 (with an empty result) when none is left.
  CString Tokenize(LPCSTR tokens, int& start) const;

  // A writable buffer of at least minLength characters and a NUL, holding the text; the text
  // may be changed through it until ReleaseBuffer, which takes the length given or, for -1,
  // the length up to the first NUL (never beyond the buffer).
  LPSTR GetBuffer();
  LPSTR GetBuffer(int minLength);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  friend PLAT_API CString operator+(const CString& a, const CString& b);
  friend PLAT_API CString operator+(const CString& a, LPCSTR b);
  friend PLAT_API CString operator+(LPCSTR a, const CString& b);
  friend PLAT_API CString operator+(const CString& a, char b);
  friend PLAT_API CString operator+(char a, const CString& b);
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
  friend bool operator!=(LPCSTR a, const CString& b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

 private:
  std::string m_text;
};

class PLAT_API CStringArray {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  bool IsEmpty() const { return m_items.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // Grows with empty texts or shrinks to `newSize` (negative: 0).
  void SetSize(INT_PTR newSize);

  // Outside the array the getters give an empty text and the setters do nothing.
  const CString& GetAt(INT_PTR index) const;
  CString& ElementAt(INT_PTR index);
  void SetAt(INT_PTR index, LPCSTR text);
  const CString& operator[](INT_PTR index) const { return GetAt(index); }
  CString& operator[](INT_PTR index) { return ElementAt(index); }

  // Returns the index of the new element.
  INT_PTR Add(const CString& text);
  INT_PTR Add(LPCSTR text) { return Add(CString(text)); }
  // Sets the element, growing the array as needed (negative index: ignored).
  void SetAtGrow(INT_PTR index, LPCSTR text);
  void InsertAt(INT_PTR index, LPCSTR text, INT_PTR count = 1);
  void RemoveAt(INT_PTR index, INT_PTR count = 1);
  void RemoveAll() { m_items.clear(); }

 private:
  std::vector<CString> m_items;
  CString m_outside;  // handed out for an index outside the array, emptied each time
};

}  // namespace plat
