// VELMAR.DARUVI: the power-reduction service. Run with -install, -remove, -start or -stop it
// carries out that command; started by the service control manager it runs as the service.
#include <exception>

#include "service_host.h"
#include "service_log.h"

int main(int argc, char** argv) {
  const char* argument = argc >= 2 ? argv[1] : nullptr;
  int exitCode = 1;
  try {
    InitLogging();
    LogMessage("main", "************* VELMAR.DARUVI START ***********", LOG_INFO);
    CService service(argument);
    exitCode = service.Execute();
  } catch (const std::exception& e) {
    LogMessage("main", e.what(), LOG_ERROR);
    exitCode = 1;
  }
  LogMessage("main", "************* VELMAR.DARUVI EXIT ***********", LOG_INFO);
  return exitCode;
}
