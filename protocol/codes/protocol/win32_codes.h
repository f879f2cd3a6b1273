// The numbers of the Windows interfaces that the platform layer and the testbed both speak: Win32
// error codes (the status of every reply on the daemon's socket), the service control manager's
// service types, start types, states, controls and accepted controls, start triggers and failure
// actions, power events, and the registry's value types, change-notification filter and name
// limits.
//
// Each value is defined here once. The platform layer's public headers declare them under their
// Windows names in namespace plat (plat/errors.h, plat/service.h, plat/power.h, plat/registry.h);
// the testbed's daemon and command use them from here. Plain integer constants only: this header
// is seen by every program that includes those platform headers, and adds no code to any.
#pragma once

#include <cstdint>

namespace win32 {

// ---- Win32 error codes ----
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
// The same number as ERROR_SUCCESS. The two are interchangeable in comparisons, but a switch
// cannot list both as cases.
inline constexpr std::uint32_t NO_ERROR = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
// Differs from ERROR_FILE_NOT_FOUND (2) in what is absent: a folder on the way rather than the
// last name. Code that asks whether a file is absent has to check both.
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_BAD_ENVIRONMENT = 10;
inline constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
inline constexpr std::uint32_t ERROR_INVALID_ACCESS = 12;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
// The normal end of a file enumeration, so a loop takes it as completion and other codes as
// failure.
inline constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_BAD_LENGTH = 24;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t ERROR_BUFFER_OVERFLOW = 111;
inline constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
// Distinct from ERROR_BUFFER_OVERFLOW (111) and ERROR_MORE_DATA (234), with which other interfaces
// report a similar shortage. A check for one of the three does not catch the others.
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
// Creating a named event or mutex that already exists still yields a usable handle and leaves this
// as the last error, so it does not by itself mean failure. ERROR_FILE_EXISTS (80) is a separate
// code.
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr std::uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
// Doubles as a result of the wait functions, where it is compared directly and not fetched with
// GetLastError. ERROR_SEM_TIMEOUT (121) and ERROR_TIMEOUT (1460) are other numbers, so a timeout
// check has to name the one its call yields.
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
// Marks the normal end of a registry enumeration. The number equals STILL_ACTIVE, so the same 259
// read as a thread's exit code means something else.
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_NOT_OWNER = 288;
inline constexpr std::uint32_t ERROR_PARTIAL_COPY = 299;
inline constexpr std::uint32_t ERROR_ABANDONED_WAIT_0 = 735;
inline constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::uint32_t ERROR_IO_INCOMPLETE = 996;
// Not a failure: an overlapped operation has started and will finish later. ERROR_IO_INCOMPLETE
// (996) answers a poll made before that, and ERROR_OPERATION_ABORTED (995) reports a cancelled
// operation.
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_NOACCESS = 998;
inline constexpr std::uint32_t ERROR_CANTOPEN = 1011;
inline constexpr std::uint32_t ERROR_CANTREAD = 1012;
inline constexpr std::uint32_t ERROR_CANTWRITE = 1013;
inline constexpr std::uint32_t ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr std::uint32_t ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
inline constexpr std::uint32_t ERROR_KEY_HAS_CHILDREN = 1020;
inline constexpr std::uint32_t ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
inline constexpr std::uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr std::uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr std::uint32_t ERROR_SERVICE_NO_THREAD = 1054;
inline constexpr std::uint32_t ERROR_SERVICE_DATABASE_LOCKED = 1055;
inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr std::uint32_t ERROR_SERVICE_DISABLED = 1058;
inline constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr std::uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr std::uint32_t ERROR_EXCEPTION_IN_SERVICE = 1064;
// Says that the service's own code is in a separate field of its status, so this number alone does
// not tell the cause.
inline constexpr std::uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr std::uint32_t ERROR_PROCESS_ABORTED = 1067;
inline constexpr std::uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr std::uint32_t ERROR_SERVICE_EXISTS = 1073;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_IN_EXE = 1083;
inline constexpr std::uint32_t ERROR_DLL_INIT_FAILED = 1114;
inline constexpr std::uint32_t ERROR_SHUTDOWN_IN_PROGRESS = 1115;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t ERROR_TIMEOUT = 1460;
inline constexpr std::uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr std::uint32_t ERROR_INVALID_DATATYPE = 1804;
inline constexpr std::uint32_t ERROR_INVALID_STATE = 5023;

// ---- Services ----

// Service types, start types and error control.
inline constexpr std::uint32_t SERVICE_KERNEL_DRIVER = 0x00000001;
// Service types are bits and can be combined: own process with interactive gives 0x110. Test them
// with a mask, not for equality.
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 0x00000100;
// Start types are plain numbers and 0 is a real one, so a zeroed field reads as boot start and not
// as unset.
inline constexpr std::uint32_t SERVICE_BOOT_START = 0;
inline constexpr std::uint32_t SERVICE_SYSTEM_START = 1;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
// A start type, not to be confused with ERROR_SERVICE_DISABLED (1058), the error that an attempt
// to start such a service returns.
inline constexpr std::uint32_t SERVICE_DISABLED = 4;
inline constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;
inline constexpr std::uint32_t SERVICE_ERROR_SEVERE = 2;
inline constexpr std::uint32_t SERVICE_ERROR_CRITICAL = 3;
// ChangeServiceConfig: a number that keeps its setting.
inline constexpr std::uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Current states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
// States count from 1, so a zeroed status holds none of them. The pending states are not in one
// block: 2, 3, 5 and 6, with running at 4 between them.
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// Controls.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
// Controls are plain numbers that overlap the states: 4 is SERVICE_CONTROL_INTERROGATE as a
// control but SERVICE_RUNNING as a state. Both have the same C++ type, so the compiler does not
// notice a mix-up.
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr std::uint32_t SERVICE_CONTROL_PARAMCHANGE = 6;
inline constexpr std::uint32_t SERVICE_CONTROL_NETBINDADD = 7;
inline constexpr std::uint32_t SERVICE_CONTROL_NETBINDREMOVE = 8;
inline constexpr std::uint32_t SERVICE_CONTROL_NETBINDENABLE = 9;
inline constexpr std::uint32_t SERVICE_CONTROL_NETBINDDISABLE = 10;
inline constexpr std::uint32_t SERVICE_CONTROL_DEVICEEVENT = 11;
inline constexpr std::uint32_t SERVICE_CONTROL_HARDWAREPROFILECHANGE = 12;
inline constexpr std::uint32_t SERVICE_CONTROL_POWEREVENT = 13;
inline constexpr std::uint32_t SERVICE_CONTROL_SESSIONCHANGE = 14;
inline constexpr std::uint32_t SERVICE_CONTROL_PRESHUTDOWN = 15;
inline constexpr std::uint32_t SERVICE_CONTROL_TIMECHANGE = 16;
// Breaks the run that ends at 16. As a number, 32 equals 0x20, the bit of
// SERVICE_ACCEPT_HARDWAREPROFILECHANGE, while the accept bit for this control is 0x400.
inline constexpr std::uint32_t SERVICE_CONTROL_TRIGGEREVENT = 32;

// Controls accepted.
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 0x00000001;
inline constexpr std::uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002;
inline constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x00000004;
inline constexpr std::uint32_t SERVICE_ACCEPT_PARAMCHANGE = 0x00000008;
// One bit stands for the four controls 7 to 10. An accept bit therefore cannot be computed by
// shifting the control number: shutdown is control 5 with bit 0x4, while 1 << (5 - 1) would give
// 0x10, the bit defined here.
inline constexpr std::uint32_t SERVICE_ACCEPT_NETBINDCHANGE = 0x00000010;
inline constexpr std::uint32_t SERVICE_ACCEPT_HARDWAREPROFILECHANGE = 0x00000020;
inline constexpr std::uint32_t SERVICE_ACCEPT_POWEREVENT = 0x00000040;
inline constexpr std::uint32_t SERVICE_ACCEPT_SESSIONCHANGE = 0x00000080;
inline constexpr std::uint32_t SERVICE_ACCEPT_PRESHUTDOWN = 0x00000100;
inline constexpr std::uint32_t SERVICE_ACCEPT_TIMECHANGE = 0x00000200;
inline constexpr std::uint32_t SERVICE_ACCEPT_TRIGGEREVENT = 0x00000400;

// Failure actions (the values of SC_ACTION_TYPE).
inline constexpr std::uint32_t SC_ACTION_NONE = 0;
inline constexpr std::uint32_t SC_ACTION_RESTART = 1;
inline constexpr std::uint32_t SC_ACTION_REBOOT = 2;
inline constexpr std::uint32_t SC_ACTION_RUN_COMMAND = 3;
// A reset period that never sets the failure count back to 0.
inline constexpr std::uint32_t INFINITE_RESET_PERIOD = 0xFFFFFFFF;

// Start triggers.
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL = 1;
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_IP_ADDRESS_AVAILABILITY = 2;
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_DOMAIN_JOIN = 3;
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_FIREWALL_PORT_EVENT = 4;
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_GROUP_POLICY = 5;
// The types jump from 5 to 20, so a range check from 1 to 20 would let numbers through that are
// not defined here.
inline constexpr std::uint32_t SERVICE_TRIGGER_TYPE_CUSTOM = 20;
inline constexpr std::uint32_t SERVICE_TRIGGER_ACTION_SERVICE_START = 1;
inline constexpr std::uint32_t SERVICE_TRIGGER_ACTION_SERVICE_STOP = 2;
inline constexpr std::uint32_t SERVICE_TRIGGER_DATA_TYPE_BINARY = 1;
inline constexpr std::uint32_t SERVICE_TRIGGER_DATA_TYPE_STRING = 2;

// ---- Power events (the event type of SERVICE_CONTROL_POWEREVENT) ----
inline constexpr std::uint32_t PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr std::uint32_t PBT_APMSUSPEND = 0x0004;
inline constexpr std::uint32_t PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr std::uint32_t PBT_APMPOWERSTATUSCHANGE = 0x000A;
// Sent on resume whether or not a user is present; PBT_APMRESUMESUSPEND (7) can follow when one
// is. A handler that acts on both has to expect two events for one wake-up.
inline constexpr std::uint32_t PBT_APMRESUMEAUTOMATIC = 0x0012;
inline constexpr std::uint32_t PBT_POWERSETTINGCHANGE = 0x8013;

// ---- Registry ----

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
// The same number as REG_DWORD, so a switch can list just one of them. The value 0x12345678 is
// stored as bytes 78 56 34 12 here, and as 12 34 56 78 under REG_DWORD_BIG_ENDIAN.
inline constexpr std::uint32_t REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
// Strings in a row, each ended by a NUL, with one more NUL closing the list: the strings a and b
// take five characters, a NUL b NUL NUL.
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;
inline constexpr std::uint32_t REG_QWORD_LITTLE_ENDIAN = 11;

// Change notification filter.
inline constexpr std::uint32_t REG_NOTIFY_CHANGE_NAME = 0x00000001;
inline constexpr std::uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES = 0x00000002;
// Filter bits are combined with OR: watching subkey names and values together is 0x1 | 0x4 = 0x5.
inline constexpr std::uint32_t REG_NOTIFY_CHANGE_LAST_SET = 0x00000004;
inline constexpr std::uint32_t REG_NOTIFY_CHANGE_SECURITY = 0x00000008;
// A modifier and not a kind of change: it keeps the notification from being tied to the life of
// the thread that asked for it.
inline constexpr std::uint32_t REG_NOTIFY_THREAD_AGNOSTIC = 0x10000000;

// Limits of names, in characters without the terminating NUL.
inline constexpr std::uint32_t MAX_REG_KEY_NAME = 255;
// With the NUL, a UTF-16 buffer for the longest value name takes 16384 characters, or 32768 bytes;
// the longest key name takes 256 characters.
inline constexpr std::uint32_t MAX_REG_VALUE_NAME = 16383;

}  // namespace win32
