// The LTE non-signalling transmit item: switches the module's LTE transmitter on, on one band and
// channel at an output power, or off again. It measures nothing and writes no result record.
#pragma once

#include "core/test_record.h"

// Parameter text "<antenna word>,<band>,<channel>,<power dBm>,<tolerance>,<ON|OFF>", e.g.
// POWER_MAIN,3,1300,23,2,ON. 0 done, 1 a refused power setting or a last field neither "ON" nor
// "OFF", 1101 an empty text; fewer than six fields return 0 with nothing sent. The record is not
// used. The first ON call of a run initialises the module's calibration mode, unless a receive
// item of the run already did.
int TEST_LTE_TX(const char* szParam, TEST_RECORD* pTest);
