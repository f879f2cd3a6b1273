// The testbed laptop and clock scale a process runs on.
//
// The platform layer reads TESTBED_ROOT and TESTBED_TIME_SCALE from the environment once, when it
// first needs them. A test program that moves to another laptop folder or clock scale while the
// platform's threads run says so here instead of changing its environment (which those threads
// read): the platform uses the new values from then on, and the processes it starts get them.
#pragma once

#include "plat/compiler.h"

namespace plat {

// nullptr: the variable is unset.
PLAT_API void SetTestbedEnvironment(const char* root, const char* timeScale);

}  // namespace plat
