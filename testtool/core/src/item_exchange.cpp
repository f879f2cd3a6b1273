/*
 * Sends one AT command for a test item and sorts the reply into answered, unanswered or error.
 * SendItemAt clears the caller's reply buffer, sends over the COM port if it is open and over MBIM
 * otherwise, then logs the masked reply. Logging also trims the buffer in place, so the text that
 * is classified, and that RecordClass may copy into stTest, is the trimmed one.
 */
#include "core/item_exchange.h"

#include <cstring>

#include "core/access_code_mask.h"
#include "core/com_transport.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

using namespace plat;

namespace {

// With no port the reply stays as SendItemAt cleared it, so the item ends as unanswered. The
// locked path waits for its answer inside SendAtLocked, while the tunnel path needs WaitResponse
// after SendAt.
void SendOverMbim(const char* szCommand, const ItemAtOptions& options) {
  if (m_pMbimPort == nullptr) return;
  bool bLocked = options.mbimPath == ITEM_MBIM_LOCKED;
  if (options.mbimPath == ITEM_MBIM_BY_MODEL) bLocked = std::strstr(m_szModel, "K412") != nullptr;
  if (bLocked) {
    m_pMbimPort->SendAtLocked(szCommand, options.szReply, options.iReplySize, false);
  } else {
    m_pMbimPort->SendAt(szCommand);
    m_pMbimPort->WaitResponse(options.szReply, options.iReplySize, options.iMbimWaitMs);
  }
}

void LogAnswer(const char* szCommand, const ItemAtOptions& options) {
  const char* szLabel = options.szLogLabel;
  switch (options.logForm) {
    case ITEM_LOG_RECV:
    case ITEM_LOG_RETSOURCE: {
      if (szLabel == nullptr) szLabel = options.logForm == ITEM_LOG_RECV ? "Recv:" : "RetSource:";
      const CString strAnswer = StripEcho(szCommand, options.szReply);
      WriteLog("%s%s", szLabel, MaskAccessCode(strAnswer).GetString());
      Trim(options.szReply);
      break;
    }
    case ITEM_LOG_RAW:
      if (szLabel == nullptr) szLabel = "RetSource:";
      Trim(options.szReply);
      WriteLog("%s%s", szLabel, MaskAccessCode(options.szReply).GetString());
      break;
    case ITEM_LOG_NONE:
      Trim(options.szReply);
      break;
  }
}

void RecordClass(ItemAnswerClass answerClass, const ItemAtOptions& options) {
  switch (options.answerForm) {
    case ITEM_ANSWER_CODED:
    case ITEM_ANSWER_UNCODED:
      // A real answer leaves szTestValue and szErrorCode untouched. Only a failure overwrites
      // them, with code 1 for silence and 2 for an ERROR reply.
      if (answerClass == ITEM_ANSWER) return;
      CopyText(stTest.szTestValue, answerClass == ITEM_NO_ANSWER ? "No Response" : "ERROR");
      if (options.answerForm == ITEM_ANSWER_CODED) {
        CopyText(stTest.szErrorCode, answerClass == ITEM_NO_ANSWER ? "1" : "2");
      }
      return;
    case ITEM_ANSWER_AS_VALUE:
      // No answer leaves the value empty, also where the reply held only the echo or the
      // transport's own text.
      CopyText(stTest.szTestValue, answerClass == ITEM_ANSWER         ? "OK"
                                   : answerClass == ITEM_NO_ANSWER ? ""
                                                                    : options.szReply);
      return;
    case ITEM_ANSWER_UNRECORDED:
      return;
  }
}

}  // namespace

bool IsEmptyAnswer(const char* szCommand, const char* szAnswer) {
  if (szAnswer == nullptr) return true;
  CString strRest = szAnswer;
  strRest.Trim(" \t\r\n\x7f");
  const std::size_t echoLength = szCommand != nullptr ? std::strlen(szCommand) : 0;
  // The reply may begin with an echo of the command: for AT+X, a reply of just AT+X and a line end
  // leaves nothing and counts as empty, while AT+X followed by 1 leaves 1 and does not.
  if (echoLength > 0 && std::strncmp(strRest.GetString(), szCommand, echoLength) == 0) {
    strRest = strRest.Mid(static_cast<int>(echoLength));
    strRest.Trim(" \t\r\n\x7f");
  }
  // CMbimPort writes these two texts when a completion carries no reply text, so they must match
  // its strings exactly, odd spelling included.
  return strRest.IsEmpty() || strRest == "Mbin respnse but no buffer" || strRest == "+OK";
}

ItemAnswerClass SendItemAt(const char* szCommand, int iComTimeoutMs, const ItemAtOptions& options) {
  if (options.szReply == nullptr || options.iReplySize <= 0) return ITEM_NO_ANSWER;
  std::memset(options.szReply, 0, static_cast<std::size_t>(options.iReplySize));
  if (szCommand != nullptr) {
    if (m_bComPortOpen) {
      ComSendAt(szCommand, options.szCheck, options.szReply, options.iReplySize, iComTimeoutMs);
    } else {
      SendOverMbim(szCommand, options);
    }
  }
  LogAnswer(szCommand != nullptr ? szCommand : "", options);

  ItemAnswerClass answerClass = ITEM_ANSWER;
  if (IsEmptyAnswer(szCommand != nullptr ? szCommand : "", options.szReply)) {
    answerClass = ITEM_NO_ANSWER;
  } else if (std::strstr(options.szReply, "ERROR") != nullptr) {
    answerClass = ITEM_ERROR_ANSWER;
  }
  RecordClass(answerClass, options);
  return answerClass;
}
