// TESSARI_MT_V1.0.7.1: the production-line test tool. One run carries out the one option of its
// command line (or the scenario of Skeleton.ini) and exits: 255 for a set-up error, else 0.
#include "test_tool_main.h"

int main() { return TestToolMain(); }
