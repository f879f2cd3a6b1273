// The class library's text-file class CStdioFile over the platform's C-runtime files: text mode
// (the default) writes CR LF for "\n" and reads CR LF back as "\n", as the Windows C runtime does.
#pragma once

#include <cstdio>

#include "plat/afx_string.h"
#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

class PLAT_API CFileException {
 public:
  enum { none = 0, genericException = 1, fileNotFound = 2, badPath = 3, accessDenied = 5, endOfFile = 14 };
  int m_cause = none;
  LONG m_lOsError = 0;  // the C runtime's errno of the failed call
  // The failure as text, cut to the buffer; FALSE when there is no failure to describe.
  BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
};

class PLAT_API CStdioFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CStdioFile() = default;
  CStdioFile(const CStdioFile&) = delete;
  CStdioFile& operator=(const CStdioFile&) = delete;
  ~CStdioFile();

  // As the class library opens a file: modeCreate creates it (and empties it unless
  // modeNoTruncate is given, in which case every write goes to the end); without modeCreate
  // the file must exist; modeWrite alone appends. FALSE on failure, with the cause in `error`.
  BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  void Close();
  // Closes without reporting anything.
  void Abort();
  bool IsOpen() const { return m_pStream != nullptr; }

  // One line without its line end; FALSE at the end of the file.
  BOOL ReadString(CString& rString);
  // At most nMax - 1 characters of one line, its "\n" kept; null at the end of the file.
  LPSTR ReadString(LPSTR lpsz, UINT nMax);
  // The text as it stands ("\n" becomes CR LF in text mode); FALSE when it could not be written.
  BOOL WriteString(LPCSTR lpsz);
  UINT Read(void* lpBuf, UINT nCount);
  BOOL Write(const void* lpBuf, UINT nCount);

  // The new position, or -1 when the file is not open or the seek failed.
  LONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  LONGLONG SeekToEnd() { return Seek(0, end); }
  LONGLONG GetPosition() const;
  LONGLONG GetLength() const;
  void Flush();
  const CString& GetFilePath() const { return m_strFileName; }

  std::FILE* m_pStream = nullptr;

 private:
  CString m_strFileName;
};

}  // namespace plat
