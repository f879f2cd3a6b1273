/*
 * Checks that Win32 codes map to the Windows HRESULT values and that threads do not share a last
 * error.
 */
#include <gtest/gtest.h>

#include <thread>

#include "plat/errors.h"

using namespace plat;

// WAIT_TIMEOUT is 258, or 0x102, and gives 0x80070102; ERROR_SUCCESS stays S_OK without the 0x8007
// prefix.
TEST(Errors, HresultFromWin32KeepsWindowsValues) {
  struct Case {
    DWORD win32;
    HRESULT expected;
  } cases[] = {
      {ERROR_SUCCESS, S_OK},
      {WAIT_TIMEOUT, static_cast<HRESULT>(0x80070102u)},
      {ERROR_FILE_NOT_FOUND, static_cast<HRESULT>(0x80070002u)},
      {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
      {ERROR_INVALID_PARAMETER, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HRESULT_FROM_WIN32(c.win32), c.expected) << c.win32;
  }
  EXPECT_TRUE(FAILED(E_ABORT));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<std::uint32_t>(RPC_E_CHANGED_MODE), 0x80010106u);
}

TEST(Errors, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Preset to another value than ERROR_SUCCESS, so the check proves that the thread read its own
  // code.
  DWORD seenByOther = 1234;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}
