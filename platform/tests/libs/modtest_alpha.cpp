// A library for the module tests: names itself, counts its process attach and detach calls.
#include "modtest_exports.h"

MODTEST_LIBRARY("alpha")
