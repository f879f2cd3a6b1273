// The exchanges and the verdict that the two TX power items share.
#pragma once

#include "core/item_exchange.h"
#include "core/test_record.h"

// "at+xact?" and the K414 read-backs: 10000 ms, tunnel, no log line.
ItemAnswerClass SendTxPowerQuery(const char* szCommand);
// Table and NVM writes and stores: 10000 ms, tunnel, "RetSource:" line.
ItemAnswerClass SendTxPowerWrite(const char* szCommand);
// The NVM reads: as a write, with their own log label.
ItemAnswerClass SendTxPowerNvmRead(const char* szCommand, const char* szLabel);

// Records the verdict in the TX power variant: "OK" after a pass (the value and code of the
// failing step otherwise). Returns the status.
int RecordTxPowerVerdict(int iStatus, TEST_RECORD* pTest);
