/*
 * Turns a class id into a tool object and hands it back as an untyped interface pointer. A chain
 * of GUID comparisons picks the class: the channel log is one shared counted object, while the
 * other ids give a new object on each call.
 */
#include "global_tools.h"

#include <cstring>
#include <new>

#include "library_log.h"
#include "mbim_channel.h"
#include "serial_channel.h"
#include "thread_pools.h"
#include "thread_queue.h"
#include "trox_parser.h"

namespace {

bool Same(const plat::GUID& a, const plat::GUID& b) { return std::memcmp(&a, &b, sizeof(plat::GUID)) == 0; }

}  // namespace

int CreateGlobalTool(const plat::GUID& clsid, void** object) {
  if (object == nullptr) return 0;
  void* made = nullptr;
  if (Same(clsid, CLSID_TroxSerial)) {
    // The cast to the interface comes before the conversion to void*, because the caller reads the
    // pointer back as that interface and a void* can no longer be adjusted to a base class.
    made = static_cast<IGlobalTools::IDeviceMsg*>(new (std::nothrow) CSerial);
  } else if (Same(clsid, CLSID_TroxLog)) {
    // Acquire has already added a reference, so the caller owes one Release.
    made = static_cast<IGlobalTools::ILog*>(CLog::Acquire());
  } else if (Same(clsid, CLSID_TroxMbimChannel)) {
    made = static_cast<IGlobalTools::IMbimChannel*>(new (std::nothrow) CMbimDeviceEx);
  } else if (Same(clsid, CLSID_TroxParser)) {
    made = static_cast<IGlobalTools::IAtParser*>(new (std::nothrow) CTroxParser);
  } else if (Same(clsid, CLSID_TroxLogEx)) {
    made = static_cast<IGlobalTools::ILogEx*>(new (std::nothrow) CLogEx);
  } else if (Same(clsid, CLSID_TroxThreadQueue)) {
    made = static_cast<IGlobalTools::IThreadQueue*>(new (std::nothrow) CThreadQueue);
  } else if (Same(clsid, CLSID_TroxThreadPools)) {
    made = static_cast<IGlobalTools::IThreadPools*>(new (std::nothrow) CThreadPools);
  } else {
    return 0;
  }
  // The nothrow allocations report exhaustion as null; *object is still untouched here.
  if (made == nullptr) return 0;
  *object = made;
  return 1;
}
