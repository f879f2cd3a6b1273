// Events, mutexes within the process, and waits on any waitable object.
#include "internal/kobject.h"

namespace plat::detail {

void OnThreadEnding() {}

}  // namespace plat::detail
