// What every item does with the module: the exchange of one AT command (SendItemAt) and the
// recording of one step's verdict (RecordItemVerdict).
#pragma once

#include "core/globals.h"

// Over MBIM: model-dependent (the module maker's service when m_szModel holds "K412", else the
// AT tunnel), always the tunnel, or always the module maker's service.
enum ItemMbimPath { ITEM_MBIM_BY_MODEL, ITEM_MBIM_PLAIN, ITEM_MBIM_LOCKED };

// The run-log line of the answer: "<label><answer less the echo>" then trim (RECV, RETSOURCE);
// trim then "<label><trimmed answer>" (RAW); trim, no line (NONE).
enum ItemLogForm { ITEM_LOG_RECV, ITEM_LOG_RETSOURCE, ITEM_LOG_RAW, ITEM_LOG_NONE };

// How the class is put into stTest:
// CODED: no answer -> "No Response"/"1", error answer -> "ERROR"/"2";
// UNCODED: the same values, szErrorCode unchanged;
// AS_VALUE: no or error answer -> the trimmed answer as value, szErrorCode unchanged;
//           an answer -> "OK";
// UNRECORDED: stTest is left alone.
enum ItemAnswerForm { ITEM_ANSWER_CODED, ITEM_ANSWER_UNCODED, ITEM_ANSWER_AS_VALUE, ITEM_ANSWER_UNRECORDED };

// The class of the trimmed answer.
enum ItemAnswerClass { ITEM_NO_ANSWER = 0, ITEM_ERROR_ANSWER = 1, ITEM_ANSWER = 2 };

struct ItemAtOptions {
  const char* szCheck = "OK";          // what ComSendAt waits for on the COM port
  int iMbimWaitMs = 5000;              // WaitResponse's time-out on the tunnel
  char* szReply = m_szAtResponse;      // the reply buffer and its size
  int iReplySize = kAtResponseSize;
  ItemMbimPath mbimPath = ITEM_MBIM_BY_MODEL;
  ItemLogForm logForm = ITEM_LOG_RECV;
  const char* szLogLabel = nullptr;    // null: "Recv:" (RECV) or "RetSource:" (RETSOURCE, RAW)
  ItemAnswerForm answerForm = ITEM_ANSWER_CODED;
};

// Empties the reply, sends the command over the open link (COM: ComSendAt with szCheck and
// iComTimeoutMs; MBIM: per mbimPath), logs the answer per logForm (codes of
// "at@sec:code_verify(...)" masked), trims the reply in place and classifies it: empty, or
// nothing of the module's own (IsEmptyAnswer) -> no answer, holding "ERROR" -> error answer,
// else an answer. The class goes into stTest per answerForm and is returned.
ItemAnswerClass SendItemAt(const char* szCommand, int iComTimeoutMs, const ItemAtOptions& options = {});

// True when the answer holds nothing the module said: nothing but the echo of the command (the
// COM port echoes what it is sent, also to a module that stays silent), or only the text an MBIM
// transport puts in place of an empty completion ("Mbin respnse but no buffer", "+OK"). Such an
// answer never lets a step pass.
bool IsEmptyAnswer(const char* szCommand, const char* szAnswer);

// The recording of a step's verdict by item family. The RX, GNSS and LTE TX items record in
// their own ways (info lines, CN and TTFF records, banner only) and do not come here.
enum ItemVerdictVariant {
  VERDICT_STANDARD,      // CSV form 1, run-log copy always (TX power, antenna, K412 set-up items)
  VERDICT_TABLE,         // form 1, no run-log copy for a name holding "WCDMA" or "LTE" (DPR, TAS)
  VERDICT_P270_BODYSAR,  // form 2, also the run-log and console line; szTestResult untouched, no
                         // scenario line, no run-log copy
  VERDICT_ACM,           // form 3 with "N/A" limits; no scenario line, no run-log copy
};

// Sets szTestResult, iTestStatus and (on a failure, in every variant) m_iTestFailed from iStatus
// (0 pass, 1 fail), writes the CSV
// line, the XML element, the run-log and console line, the banner, the scenario-log line and
// the run-log copy as the variant says. Every value goes in as text, never as a format.
// Returns iStatus.
int RecordItemVerdict(int iStatus, ItemVerdictVariant variant = VERDICT_STANDARD);
