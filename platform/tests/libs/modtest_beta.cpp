// A second library for the module tests, told apart from the first by its name.
#include "modtest_exports.h"

MODTEST_LIBRARY("beta")
