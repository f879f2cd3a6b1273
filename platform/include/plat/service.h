// Service control: the service control manager's calls as a service program and its installer
// use them (open the manager, create, open, delete, start, control and query services, failure
// actions and start triggers), and the service side (the dispatcher, the control handler and
// status reports).
//
// On the testbed the service control manager lives in the laptop's daemon (testbedd). Without a
// running daemon OpenSCManagerA fails with RPC_S_SERVER_UNAVAILABLE and the dispatcher with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, as both fail on Windows outside a running system.
#pragma once

#include "plat/compiler.h"
#include "plat/devices.h"  // GUID_DEVINTERFACE_NET, the network-adapter interface class
#include "plat/errors.h"
#include "plat/types.h"
#include "protocol/win32_codes.h"

// The numbers the testbed speaks too (the `using win32::` names below) are defined once, in
// protocol/win32_codes.h.
namespace plat {

using win32::RPC_S_SERVER_UNAVAILABLE;

using SC_HANDLE = struct SC_HANDLE__*;
using LPSC_HANDLE = SC_HANDLE*;
using SERVICE_STATUS_HANDLE = struct SERVICE_STATUS_HANDLE__*;

// Access rights.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;
inline constexpr DWORD DELETE = 0x00010000;

// Service types, start types and error control.
using win32::SERVICE_KERNEL_DRIVER;
using win32::SERVICE_WIN32_OWN_PROCESS;
using win32::SERVICE_WIN32_SHARE_PROCESS;
using win32::SERVICE_INTERACTIVE_PROCESS;
using win32::SERVICE_BOOT_START;
using win32::SERVICE_SYSTEM_START;
using win32::SERVICE_AUTO_START;
using win32::SERVICE_DEMAND_START;
using win32::SERVICE_DISABLED;
using win32::SERVICE_ERROR_IGNORE;
using win32::SERVICE_ERROR_NORMAL;
using win32::SERVICE_ERROR_SEVERE;
using win32::SERVICE_ERROR_CRITICAL;

// Current states.
using win32::SERVICE_STOPPED;
using win32::SERVICE_START_PENDING;
using win32::SERVICE_STOP_PENDING;
using win32::SERVICE_RUNNING;
using win32::SERVICE_CONTINUE_PENDING;
using win32::SERVICE_PAUSE_PENDING;
using win32::SERVICE_PAUSED;

// Controls.
using win32::SERVICE_CONTROL_STOP;
using win32::SERVICE_CONTROL_PAUSE;
using win32::SERVICE_CONTROL_CONTINUE;
using win32::SERVICE_CONTROL_INTERROGATE;
using win32::SERVICE_CONTROL_SHUTDOWN;
using win32::SERVICE_CONTROL_PARAMCHANGE;
using win32::SERVICE_CONTROL_NETBINDADD;
using win32::SERVICE_CONTROL_NETBINDREMOVE;
using win32::SERVICE_CONTROL_NETBINDENABLE;
using win32::SERVICE_CONTROL_NETBINDDISABLE;
using win32::SERVICE_CONTROL_DEVICEEVENT;
using win32::SERVICE_CONTROL_HARDWAREPROFILECHANGE;
using win32::SERVICE_CONTROL_POWEREVENT;
using win32::SERVICE_CONTROL_SESSIONCHANGE;
using win32::SERVICE_CONTROL_PRESHUTDOWN;
using win32::SERVICE_CONTROL_TIMECHANGE;
using win32::SERVICE_CONTROL_TRIGGEREVENT;

// Controls accepted.
using win32::SERVICE_ACCEPT_STOP;
using win32::SERVICE_ACCEPT_PAUSE_CONTINUE;
using win32::SERVICE_ACCEPT_SHUTDOWN;
using win32::SERVICE_ACCEPT_PARAMCHANGE;
using win32::SERVICE_ACCEPT_NETBINDCHANGE;
using win32::SERVICE_ACCEPT_HARDWAREPROFILECHANGE;
using win32::SERVICE_ACCEPT_POWEREVENT;
using win32::SERVICE_ACCEPT_SESSIONCHANGE;
using win32::SERVICE_ACCEPT_PRESHUTDOWN;
using win32::SERVICE_ACCEPT_TIMECHANGE;
using win32::SERVICE_ACCEPT_TRIGGEREVENT;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

inline constexpr DWORD SERVICE_RUNS_IN_SYSTEM_PROCESS = 0x00000001;
struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS*;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

// Service main routine and control handlers.
using LPSERVICE_MAIN_FUNCTIONA = void (*)(DWORD dwNumServicesArgs, LPSTR* lpServiceArgVectors);
using LPHANDLER_FUNCTION = void (*)(DWORD dwControl);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

struct SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};
using LPSERVICE_TABLE_ENTRYA = SERVICE_TABLE_ENTRYA*;

// Failure actions.
enum SC_ACTION_TYPE {
  SC_ACTION_NONE = win32::SC_ACTION_NONE,
  SC_ACTION_RESTART = win32::SC_ACTION_RESTART,
  SC_ACTION_REBOOT = win32::SC_ACTION_REBOOT,
  SC_ACTION_RUN_COMMAND = win32::SC_ACTION_RUN_COMMAND
};
struct SC_ACTION {
  SC_ACTION_TYPE Type;
  DWORD Delay;  // milliseconds
};
using LPSC_ACTION = SC_ACTION*;
using win32::INFINITE_RESET_PERIOD;
struct SERVICE_FAILURE_ACTIONSA {
  DWORD dwResetPeriod;  // seconds without failure after which the failure count returns to 0
  LPSTR lpRebootMsg;
  LPSTR lpCommand;
  DWORD cActions;
  SC_ACTION* lpsaActions;
};
using LPSERVICE_FAILURE_ACTIONSA = SERVICE_FAILURE_ACTIONSA*;

// Start triggers.
using win32::SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL;
using win32::SERVICE_TRIGGER_TYPE_IP_ADDRESS_AVAILABILITY;
using win32::SERVICE_TRIGGER_TYPE_DOMAIN_JOIN;
using win32::SERVICE_TRIGGER_TYPE_FIREWALL_PORT_EVENT;
using win32::SERVICE_TRIGGER_TYPE_GROUP_POLICY;
using win32::SERVICE_TRIGGER_TYPE_CUSTOM;
using win32::SERVICE_TRIGGER_ACTION_SERVICE_START;
using win32::SERVICE_TRIGGER_ACTION_SERVICE_STOP;
using win32::SERVICE_TRIGGER_DATA_TYPE_BINARY;
using win32::SERVICE_TRIGGER_DATA_TYPE_STRING;

struct SERVICE_TRIGGER_SPECIFIC_DATA_ITEM {
  DWORD dwDataType;
  DWORD cbData;
  PBYTE pData;
};
using PSERVICE_TRIGGER_SPECIFIC_DATA_ITEM = SERVICE_TRIGGER_SPECIFIC_DATA_ITEM*;
struct SERVICE_TRIGGER {
  DWORD dwTriggerType;
  DWORD dwAction;
  GUID* pTriggerSubtype;
  DWORD cDataItems;
  PSERVICE_TRIGGER_SPECIFIC_DATA_ITEM pDataItems;
};
using PSERVICE_TRIGGER = SERVICE_TRIGGER*;
struct SERVICE_TRIGGER_INFO {
  DWORD cTriggers;
  PSERVICE_TRIGGER pTriggers;
  PBYTE pReserved;
};
using PSERVICE_TRIGGER_INFO = SERVICE_TRIGGER_INFO*;

// ChangeServiceConfig2A / QueryServiceConfig2A information levels.
inline constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
inline constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;
inline constexpr DWORD SERVICE_CONFIG_TRIGGER_INFO = 8;

// --- The manager's calls ---------------------------------------------------------------------

// Opens the manager of this machine (lpMachineName null or empty; the database name null or
// "ServicesActive"). Null with RPC_S_SERVER_UNAVAILABLE when no daemon runs.
PLAT_API SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
// Creates a service: ERROR_SERVICE_EXISTS for a name in use, ERROR_SERVICE_MARKED_FOR_DELETE while
// the old one of that name awaits deletion, ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER for types
// this manager does not run (only own- and shared-process programs).
PLAT_API SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                                  DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                                  LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                                  LPCSTR lpServiceStartName, LPCSTR lpPassword);
// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name (names are matched without regard to case).
PLAT_API SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
PLAT_API BOOL CloseServiceHandle(SC_HANDLE hSCObject);
// Marks the service for deletion; it goes when it has stopped. ERROR_SERVICE_MARKED_FOR_DELETE
// the second time.
PLAT_API BOOL DeleteService(SC_HANDLE hService);
// Starts the program and returns once its dispatcher has connected (ERROR_SERVICE_ALREADY_RUNNING
// when it is not stopped, ERROR_SERVICE_REQUEST_TIMEOUT when the program never connects,
// ERROR_SERVICE_DISABLED, ERROR_FILE_NOT_FOUND for a missing program).
PLAT_API BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
// Sends a control and returns once the handler has answered; fills the status also on
// ERROR_INVALID_SERVICE_CONTROL and ERROR_SERVICE_CANNOT_ACCEPT_CTRL. ERROR_SERVICE_NOT_ACTIVE for
// a stopped service; ERROR_INVALID_PARAMETER for controls only the system sends.
PLAT_API BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
PLAT_API BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// InfoLevel SC_STATUS_PROCESS_INFO; ERROR_INSUFFICIENT_BUFFER (with the size needed) for a short
// buffer.
PLAT_API BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                   LPDWORD pcbBytesNeeded);
// Changes a service's configuration. SERVICE_NO_CHANGE (for the numbers) and null (for the texts)
// keep a setting. The start types are automatic, on demand and disabled; boot and system start
// are for drivers, which this manager does not run (ERROR_INVALID_PARAMETER). The load-order
// group, tag, dependencies and password are not kept: the laptop's services run as LocalSystem.
// ERROR_SERVICE_MARKED_FOR_DELETE for a service awaiting deletion. A new start type applies from
// the next start: a running service goes on running when it becomes disabled.
using win32::SERVICE_NO_CHANGE;
PLAT_API BOOL ChangeServiceConfigA(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                   LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                   LPCSTR lpDependencies, LPCSTR lpServiceStartName, LPCSTR lpPassword,
                                   LPCSTR lpDisplayName);
// SERVICE_CONFIG_FAILURE_ACTIONS (SERVICE_FAILURE_ACTIONSA) and SERVICE_CONFIG_TRIGGER_INFO
// (SERVICE_TRIGGER_INFO). Other levels: ERROR_INVALID_LEVEL-like ERROR_INVALID_PARAMETER.
PLAT_API BOOL ChangeServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo);

// --- The service's side ------------------------------------------------------------------------

// Connects the process to the manager and runs the control dispatcher on the calling thread until
// every service of the table has reported SERVICE_STOPPED. Each service's main routine runs on a
// thread of its own; its control handler runs here, on the calling thread.
// FALSE with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not started by the
// manager as a service (run from a console), ERROR_INVALID_PARAMETER for an empty table and
// ERROR_SERVICE_ALREADY_RUNNING when the dispatcher already runs.
PLAT_API BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable);
// Registers the control handler of the process's service while the dispatcher runs
// (ERROR_SERVICE_NOT_IN_EXE otherwise, ERROR_INVALID_PARAMETER for a null handler). As for an
// own-process service on Windows, the name is not checked. The handle needs no closing.
PLAT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                             LPVOID lpContext);
// Reports the service's status; ERROR_INVALID_HANDLE for an unknown handle, ERROR_INVALID_DATA for
// a state outside 1..7.
PLAT_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);

using win32::ERROR_SERVICE_NOT_IN_EXE;

}  // namespace plat
