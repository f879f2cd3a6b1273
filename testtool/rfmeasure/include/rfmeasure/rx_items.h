// The receive-level items: each puts the module into its non-signalling receive mode on one band
// and channel, reads the level (K414 also the signal-to-noise ratio) of one antenna, judges it
// against the window around the expected level and records the verdict.
//
// Parameter text, fields separated by commas, blanks, tabs, CR or LF:
//   K414, K412, P270 WCDMA: item word, band, channel, limit value, limit offset
//   K416:                   item word, sim, band, channel, bandwidth, bas, limit value, limit offset
//   P270 GSM:               item word, band name, frequency, limit value, limit offset
// The item word is RSSI_MAIN, RSSI_DIV, RSSI_CA1, SNR_MAIN, SNR_DIV or, for LTE, RSSI_M1 and RSSI_M2.
//
// Each returns 0 pass, 1 fail, 1101 for an empty parameter text (nothing sent or recorded); a
// text that ends before the last field returns 0 with nothing sent or recorded. The record is the
// tool's one record stTest. A first-antenna step (MAIN, and M1 on K416 LTE) of the K414, K416 and
// K412 items writes its section of the XML info file instead of an XML element; the
// second-antenna step's XML element then carries both.
#pragma once

#include "core/test_record.h"

int TEST_K414_WCDMA_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_K414_LTE_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_K416_WCDMA_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_K416_LTE_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_K412_WCDMA_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_K412_LTE_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_P270_GSM_RX(const char* szParam, TEST_RECORD* pTest);
int TEST_P270_WCDMA_RX(const char* szParam, TEST_RECORD* pTest);
