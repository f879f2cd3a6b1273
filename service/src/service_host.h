// CService: the service program's four commands (install, remove, start, stop) and its life as a
// Windows service (service main routine, control handler, status reports, failure actions and
// start trigger).
#pragma once

#include <string>

#include "plat/service.h"

inline constexpr char kServiceName[] = "VELMAR.DARUVI";
inline constexpr char kServiceDisplayName[] = "Velmar Zizuzad Odozo Devezorir Uvudezi";

class CDPRApplication;

class CService {
 public:
  // `argument` is the program's first argument, or null when it was started without one.
  explicit CService(const char* argument);

  // Runs the command given, then always enters the service control dispatcher. Returns the exit
  // code: 0 after a successful command or none, 1 after a failed one, or the dispatcher's error.
  int Execute();

  // Each returns 1 on success, 0 on failure.
  int CmdInstall();
  int CmdRemove();
  int CmdStart();
  int CmdStop();

  static void ServiceMain(plat::DWORD argc, plat::LPSTR* argv);
  static plat::DWORD ServiceHandler(plat::DWORD control, plat::DWORD eventType, plat::LPVOID eventData,
                                    plat::LPVOID context);
  static plat::BOOL SetStatus(plat::DWORD state, plat::DWORD exitCode, plat::DWORD checkPoint);
  static plat::BOOL SetFailureActions();
  static void SetStartTrigger(plat::SC_HANDLE service);

  // Makes the application the service main routine runs; tests put their own in its place.
  using ApplicationMaker = CDPRApplication* (*)();
  static void SetApplicationMaker(ApplicationMaker maker);

 private:
  std::string m_strArgument;
  bool m_bHasArgument;
};
