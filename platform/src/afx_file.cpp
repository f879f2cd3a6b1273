// CStdioFile over the platform's C-runtime streams.
#include "plat/afx_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/crt.h"
#include "plat/text.h"

namespace plat {

namespace {

// Open also passes EINVAL itself for a null or empty name, which therefore reports badPath.
int CauseOf(int error) {
  switch (error) {
    case ENOENT:
      return CFileException::fileNotFound;
    case EACCES:
      return CFileException::accessDenied;
    case EINVAL:
    case ENAMETOOLONG:
      return CFileException::badPath;
    default:
      return CFileException::genericException;
  }
}

// The error object is optional. m_lOsError receives the errno value as it is, not a Windows error
// code.
void Fail(CFileException* pError, int error) {
  if (pError == nullptr) return;
  pError->m_cause = CauseOf(error);
  pError->m_lOsError = error;
}

}  // namespace

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  if (lpszError == nullptr || nMaxError == 0) return FALSE;
  // The buffer is emptied first, so the caller has a valid string even when there is no error to
  // describe and the result is FALSE.
  lpszError[0] = '\0';
  if (m_cause == none) return FALSE;
  const char* text = "A file error occurred.";
  switch (m_cause) {
    case fileNotFound:
      text = "The file could not be found.";
      break;
    case badPath:
      text = "The path is not valid.";
      break;
    case accessDenied:
      text = "Access to the file was denied.";
      break;
    case endOfFile:
      text = "An attempt was made to access beyond the end of the file.";
      break;
    default:
      break;
  }
  // _TRUNCATE cuts the message to fit a small buffer, and the call still reports TRUE.
  strncpy_s(lpszError, nMaxError, text, _TRUNCATE);
  return TRUE;
}

CStdioFile::~CStdioFile() { Abort(); }

// Any stream already open is closed first, so a failed Open leaves the object closed, not on its
// former file.
BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  Abort();
  if (lpszFileName == nullptr || *lpszFileName == '\0') {
    Fail(pError, EINVAL);
    return FALSE;
  }
  // The class library creates the file first (so a missing file fails without modeCreate),
  // then opens a stream on it whose mode follows from the flags.
  const bool create = (nOpenFlags & modeCreate) != 0;
  const bool keep = (nOpenFlags & modeNoTruncate) != 0;
  const bool write = (nOpenFlags & modeWrite) != 0;
  const bool readWrite = (nOpenFlags & modeReadWrite) != 0;
  // Mode 0 asks only whether the file exists. The check matters for modeWrite, whose append mode
  // below would otherwise create a missing file.
  if (!create && plat::_access(lpszFileName, 0) != 0) {
    Fail(pError, errno);
    return FALSE;
  }
  std::string mode;
  // The first letter settles truncation: "w" empties the file, "a" keeps its contents and puts
  // writes at the end, and "r" needs an existing file.
  if (create) {
    mode = keep ? "a" : "w";
  } else if (write) {
    mode = "a";
  } else {
    mode = "r";
  }
  // The plus sign adds the missing direction. modeCreate with modeWrite gives "wt", and modeCreate
  // without the modeWrite bit gives "w+t". An existing file opened with modeReadWrite and
  // typeBinary, and the modeWrite bit clear, gives "r+b".
  if ((mode[0] == 'r' && readWrite) || (mode[0] != 'r' && !write)) mode += '+';
  mode += (nOpenFlags & typeBinary) != 0 ? 'b' : 't';
  m_pStream = plat::fopen(lpszFileName, mode.c_str());
  if (m_pStream == nullptr) {
    Fail(pError, errno);
    return FALSE;
  }
  m_strFileName = lpszFileName;
  return TRUE;
}

// Clearing the pointer makes a second call harmless, so the destructor and Open can call Abort
// whether or not a stream is open.
void CStdioFile::Close() {
  if (m_pStream != nullptr) std::fclose(m_pStream);
  m_pStream = nullptr;
  m_strFileName.Empty();
}

void CStdioFile::Abort() { Close(); }

// Reads one line of any length and drops its newline. A blank line gives TRUE with an empty
// string, and so a caller must test the result, not the text, for the end of the file.
BOOL CStdioFile::ReadString(CString& rString) {
  rString.Empty();
  if (m_pStream == nullptr) return FALSE;
  char chunk[256];
  bool any = false;
  // Each round takes up to 255 characters, so a line of 600 arrives as 255, 255 and 90 plus the
  // newline that ends the loop.
  while (std::fgets(chunk, sizeof chunk, m_pStream) != nullptr) {
    any = true;
    const std::size_t n = std::strlen(chunk);
    if (n > 0 && chunk[n - 1] == '\n') {
      chunk[n - 1] = '\0';
      rString += chunk;
      return TRUE;
    }
    rString += chunk;
  }
  // A last line without a newline still counts as read.
  return any ? TRUE : FALSE;
}

// Unlike the CString overload this keeps the newline, and it stops after nMax - 1 characters,
// leaving the rest of a long line for the next call.
LPSTR CStdioFile::ReadString(LPSTR lpsz, UINT nMax) {
  if (m_pStream == nullptr || lpsz == nullptr || nMax == 0) return nullptr;
  // fgets takes an int, so a larger count would turn negative in the cast.
  if (nMax > static_cast<UINT>(INT32_MAX)) nMax = INT32_MAX;
  return std::fgets(lpsz, static_cast<int>(nMax), m_pStream);
}

BOOL CStdioFile::WriteString(LPCSTR lpsz) {
  if (m_pStream == nullptr || lpsz == nullptr) return FALSE;
  if (std::fputs(lpsz, m_pStream) < 0) return FALSE;
  return TRUE;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  if (m_pStream == nullptr || lpBuf == nullptr) return 0;
  return static_cast<UINT>(std::fread(lpBuf, 1, nCount, m_pStream));
}

// A partial write also returns FALSE, though some of the bytes may already have gone out. A null
// buffer is accepted when the count is 0.
BOOL CStdioFile::Write(const void* lpBuf, UINT nCount) {
  if (m_pStream == nullptr || (lpBuf == nullptr && nCount != 0)) return FALSE;
  return std::fwrite(lpBuf, 1, nCount, m_pStream) == nCount ? TRUE : FALSE;
}

LONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (m_pStream == nullptr) return -1;
  // Any origin other than begin and current is taken as the end of the file.
  const int whence = nFrom == begin ? SEEK_SET : (nFrom == current ? SEEK_CUR : SEEK_END);
  if (std::fseek(m_pStream, static_cast<long>(lOff), whence) != 0) return -1;
  return std::ftell(m_pStream);
}

LONGLONG CStdioFile::GetPosition() const {
  if (m_pStream == nullptr) return -1;
  return std::ftell(m_pStream);
}

// Measures by seeking to the end and back. The seek also writes out buffered output, so the length
// includes it; the stream position moves meanwhile even though the method is const.
LONGLONG CStdioFile::GetLength() const {
  if (m_pStream == nullptr) return -1;
  const long here = std::ftell(m_pStream);
  if (here < 0 || std::fseek(m_pStream, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(m_pStream);
  std::fseek(m_pStream, here, SEEK_SET);
  return length;
}

void CStdioFile::Flush() {
  if (m_pStream != nullptr) std::fflush(m_pStream);
}

}  // namespace plat
