/*
 * Read, write, control and flush on a plain IoObject all fail alike: each sets
 * ERROR_INVALID_FUNCTION and returns FALSE without touching the caller's byte count, buffers or
 * OVERLAPPED.
 */
#include "internal/io_object.h"

namespace plat::detail {

BOOL IoObject::Read(void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL IoObject::Write(const void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL IoObject::Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL IoObject::Flush() {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

}  // namespace plat::detail
