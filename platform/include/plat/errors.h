// Win32 error codes and COM result codes with their Windows values, and the per-thread last error.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"
#include "protocol/win32_codes.h"

namespace plat {

// Win32 error codes (their values are defined once in protocol/win32_codes.h, which the testbed
// speaks too).
using win32::ERROR_SUCCESS;
using win32::NO_ERROR;
using win32::ERROR_INVALID_FUNCTION;
using win32::ERROR_FILE_NOT_FOUND;
using win32::ERROR_PATH_NOT_FOUND;
using win32::ERROR_TOO_MANY_OPEN_FILES;
using win32::ERROR_ACCESS_DENIED;
using win32::ERROR_INVALID_HANDLE;
using win32::ERROR_NOT_ENOUGH_MEMORY;
using win32::ERROR_BAD_ENVIRONMENT;
using win32::ERROR_BAD_FORMAT;
using win32::ERROR_INVALID_ACCESS;
using win32::ERROR_INVALID_DATA;
using win32::ERROR_OUTOFMEMORY;
using win32::ERROR_INVALID_DRIVE;
using win32::ERROR_NO_MORE_FILES;
using win32::ERROR_NOT_READY;
using win32::ERROR_BAD_LENGTH;
using win32::ERROR_WRITE_FAULT;
using win32::ERROR_READ_FAULT;
using win32::ERROR_GEN_FAILURE;
using win32::ERROR_SHARING_VIOLATION;
using win32::ERROR_LOCK_VIOLATION;
using win32::ERROR_HANDLE_EOF;
using win32::ERROR_NOT_SUPPORTED;
using win32::ERROR_FILE_EXISTS;
using win32::ERROR_INVALID_PARAMETER;
using win32::ERROR_BROKEN_PIPE;
using win32::ERROR_BUFFER_OVERFLOW;
using win32::ERROR_CALL_NOT_IMPLEMENTED;
using win32::ERROR_SEM_TIMEOUT;
using win32::ERROR_INSUFFICIENT_BUFFER;
using win32::ERROR_INVALID_NAME;
using win32::ERROR_MOD_NOT_FOUND;
using win32::ERROR_PROC_NOT_FOUND;
using win32::ERROR_DIR_NOT_EMPTY;
using win32::ERROR_BAD_PATHNAME;
using win32::ERROR_ALREADY_EXISTS;
using win32::ERROR_BAD_EXE_FORMAT;
using win32::ERROR_ENVVAR_NOT_FOUND;
using win32::ERROR_FILENAME_EXCED_RANGE;
using win32::ERROR_MORE_DATA;
using win32::WAIT_TIMEOUT;
using win32::ERROR_NO_MORE_ITEMS;
using win32::ERROR_DIRECTORY;
using win32::ERROR_NOT_OWNER;
using win32::ERROR_PARTIAL_COPY;
using win32::ERROR_ABANDONED_WAIT_0;
using win32::ERROR_OPERATION_ABORTED;
using win32::ERROR_IO_INCOMPLETE;
using win32::ERROR_IO_PENDING;
using win32::ERROR_NOACCESS;
using win32::ERROR_CANTOPEN;
using win32::ERROR_CANTREAD;
using win32::ERROR_CANTWRITE;
using win32::ERROR_REGISTRY_CORRUPT;
using win32::ERROR_REGISTRY_IO_FAILED;
using win32::ERROR_KEY_DELETED;
using win32::ERROR_KEY_HAS_CHILDREN;
using win32::ERROR_DEPENDENT_SERVICES_RUNNING;
using win32::ERROR_INVALID_SERVICE_CONTROL;
using win32::ERROR_SERVICE_REQUEST_TIMEOUT;
using win32::ERROR_SERVICE_NO_THREAD;
using win32::ERROR_SERVICE_DATABASE_LOCKED;
using win32::ERROR_SERVICE_ALREADY_RUNNING;
using win32::ERROR_INVALID_SERVICE_ACCOUNT;
using win32::ERROR_SERVICE_DISABLED;
using win32::ERROR_SERVICE_DOES_NOT_EXIST;
using win32::ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
using win32::ERROR_SERVICE_NOT_ACTIVE;
using win32::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
using win32::ERROR_EXCEPTION_IN_SERVICE;
using win32::ERROR_SERVICE_SPECIFIC_ERROR;
using win32::ERROR_PROCESS_ABORTED;
using win32::ERROR_SERVICE_MARKED_FOR_DELETE;
using win32::ERROR_SERVICE_EXISTS;
using win32::ERROR_DLL_INIT_FAILED;
using win32::ERROR_SHUTDOWN_IN_PROGRESS;
using win32::ERROR_DEVICE_NOT_CONNECTED;
using win32::ERROR_NOT_FOUND;
using win32::ERROR_INVALID_WINDOW_HANDLE;
using win32::ERROR_TIMEOUT;
using win32::ERROR_INVALID_DATATYPE;

// COM result codes.
using HRESULT = std::int32_t;
// S_OK and S_FALSE are both non-negative, so SUCCEEDED accepts both. A caller that must tell them
// apart has to compare with S_OK itself.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The failure codes have bit 31 set, so the cast from unsigned makes them negative: 0x80004001
// becomes -2147467263. The sign tests below depend on that, and the cast must stay because HRESULT
// is a signed 32-bit type.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// From here to E_INVALIDARG the upper half is 0x8007, the form HRESULT_FROM_WIN32 builds.
// E_ACCESSDENIED is therefore equal to HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), with 5 in the low
// 16 bits, and comparing against either spelling works.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// CoInitializeEx reports this when the thread already runs with the other concurrency model. It
// counts as a failure, so that call must not be balanced with CoUninitialize.
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
// The 0x8004 prefix marks interface-specific codes, whose meaning depends on the interface that
// returned them. These three belong to connection points, where sinks are advised and unadvised.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

// Looks at the sign alone, so any positive result such as S_FALSE is a success too.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Zero and values that already have bit 31 set pass through unchanged, so converting a failed
// HRESULT twice is harmless. A positive code keeps its low 16 bits under the 0x8007 prefix: 50
// (0x32) becomes 0x80070032. Do not pass S_FALSE, because 1 would turn into the failure
// 0x80070001.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                      : static_cast<HRESULT>((x & 0x0000FFFFu) | 0x80070000u);
}
// Drops the severity and facility, so 0x80070005 gives 5. The result is a Win32 error only when
// the upper half was 0x8007; E_NOTIMPL gives 0x4001, which is not one.
inline constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }

// The calling thread's last error, as GetLastError/SetLastError keep it.
PLAT_API DWORD GetLastError();
// Changes the calling thread's value only. A worker thread that fails must therefore hand its code
// over by other means, and code that cleans up after a failure should save the error first and set
// it again afterwards.
PLAT_API void SetLastError(DWORD error);

}  // namespace plat
