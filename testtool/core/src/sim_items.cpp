// The SIM sub-items of TEST_CHECK: card state, answer to reset, card number, subscriber
// identity, both slots, the kind of card, the default slot, the eSIM identifier and the NVM
// switch dyn_mbip.nvm_enable.
#include <cstring>
#include <string>

#include "check_frame.h"
#include "core/globals.h"
#include "core/text_helpers.h"
#include "plat/clock.h"

namespace {

constexpr const char* kOpenIsdR = "AT+CCHO=\"A0000005591010FFFFFFFF8900000100\"";
constexpr int kEsimAttempts = 10;
constexpr int kEidSkip = 10;
constexpr int kEidLength = 32;

bool ModelIs(const char* szModel) { return std::strstr(m_szModel, szModel) != nullptr; }

bool CategoryHasNoCase(const char* szWord) {
  plat::CString category = m_szCategory;
  plat::CString word = szWord;
  return category.MakeLower().Find(word.MakeLower().GetString()) >= 0;
}

// Before a SIM sub-item on a WinPE station of the Qorv category: the card initialised.
void PrepareSim(CheckCall& call) {
  if (m_strOperationSystem.Compare("WINPE") != 0 || !CategoryHasNoCase("Qorv")) return;
  if (ModelIs("K414")) {
    CheckSendAtClassified(call, "AT+GTSIMINIT?");
    if (ReplyHas("+GTSIMINIT: 0") || ReplyHas("+GTSIMINIT:0")) CheckSendAtClassified(call, "AT+GTSIMINIT=1");
  } else if (ModelIs("K416")) {
    CheckSendAtClassified(call, "AT+GTSIMINIT?");
    if (ReplyHas("OK") && !ReplyHas("1,1")) {
      CheckSendAtClassified(call, "AT+GTSIMINIT=1");
      if (m_iSimSlotNumber == 2) CheckSendAtClassified(call, "AT+GTSIMINIT=2");
    }
  }
}

// ICCID and IMSI: the number after "<tag>: " up to "OK" (COM) or to the end of the reply (MBIM).
void CheckSimNumber(CheckCall& call, const char* szCommand, const char* szTag) {
  PrepareSim(call);
  const ItemAnswerClass answerClass = CheckSendAtClassified(call, szCommand);
  const std::string tag = szTag;
  const bool bTagged = ReplyHas((tag + ":").c_str());
  if (answerClass == ITEM_ANSWER) {
    if (bTagged) {
      char* szField = call.szField;
      CheckField(call, (tag + ": ").c_str(), m_bComPortOpen ? "OK" : "");
      if (std::strstr(szField, "OK") != nullptr) szField[std::strcspn(szField, "\r\n\t")] = '\0';
      Trim(szField);
      // A tag without a number after it tells nothing of the card.
      if (szField[0] == '\0') {
        CheckFail(call, "ERROR", "2");
      } else {
        CheckSetValue(call, szField);
      }
    } else {
      CheckFail(call, "ERROR", "2");
    }
  }
  if (bTagged && !(answerClass == ITEM_ANSWER && call.szField[0] == '\0')) {
    FormatText(call.szCsvValue, sizeof call.szCsvValue, "'%s", answerClass == ITEM_ANSWER ? call.szField : "");
  } else {
    CopyText(call.szCsvValue, call.rec.szTestValue);
  }
}

// The retry rule of the eSIM steps for a reply that is not a success: what it records.
void EsimAttemptFailed(CheckCall& call, ItemAnswerClass answerClass, int iAttempt) {
  if (answerClass == ITEM_NO_ANSWER) {
    if (!m_bUseComPort) {
      if (iAttempt == kEsimAttempts) {
        CheckFail(call, "No Response", "1");
      } else {
        plat::Sleep(1000);
      }
    } else {
      CheckFail(call, "No Response", "1");
    }
    return;
  }
  CheckFail(call, "ERROR", "2");
}

// The channel of a "+CCHO:" reply: the first such line, after its first colon up to a second one.
void TakeChannel(CheckCall& call) {
  std::string reply = m_szAtResponse;
  std::size_t pos = 0;
  while (pos <= reply.size()) {
    const std::size_t end = reply.find('\n', pos);
    std::string line = reply.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.find("+CCHO:") != std::string::npos) {
      std::string channel = line.substr(line.find(':') + 1);
      const std::size_t second = channel.find(':');
      if (second != std::string::npos) channel.resize(second);
      char szChannel[sizeof call.szChannel] = {};
      CopyText(szChannel, channel.c_str());
      Trim(szChannel);
      CopyText(call.szChannel, szChannel);
      return;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
}

// The card state the reply names: the rest of its "+CPIN:" line, trimmed ("READY", "SIM PIN",
// "SIM PIN2", "NOT READY" ...); empty without such a line.
std::string CpinState() {
  const char* pTag = std::strstr(m_szAtResponse, "+CPIN:");
  if (pTag == nullptr) return {};
  const char* pState = pTag + std::strlen("+CPIN:");
  std::string state(pState, std::strcspn(pState, "\r\n"));
  const std::size_t first = state.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  state = state.substr(first);
  state.erase(state.find_last_not_of(" \t") + 1);
  return state;
}

}  // namespace

void CheckSimCard(CheckCall& call) {
  PrepareSim(call);
  const ItemAnswerClass answerClass = CheckSendAt(call, "AT+CPIN?");
  if (answerClass == ITEM_NO_ANSWER) {
    CheckFail(call, "No Response", "1");
  } else if (ReplyHas("SIM PUK")) {
    CheckFail(call, "SIM PUK", nullptr);
  } else if (answerClass == ITEM_ERROR_ANSWER) {
    CheckFail(call, "ERROR", "2");
  } else if (CpinState() == "READY") {
    CheckSetValue(call, "READY");
  } else if (CpinState() == "SIM PIN") {
    CheckSetValue(call, "CPIN:SIM PIN");
  } else {
    // The state word is matched whole: "NOT READY" is not ready and "SIM PIN2" asks for another
    // code. A reply that names none of the card states above says nothing of the card.
    CheckFail(call, "ERROR", "2");
  }
}

void CheckAtr(CheckCall& call) {
  PrepareSim(call);
  if (CheckSendAtClassified(call, "AT+XGATR") != ITEM_ANSWER) return;
  if (!ReplyHas("+XGATR:")) {
    CheckFail(call, "ERROR", "2");
    return;
  }
  CheckSetValue(call, CheckField(call, "+XGATR: \"", "\""));
}

void CheckIccid(CheckCall& call) { CheckSimNumber(call, "AT+CCID", "+CCID"); }

void CheckImsi(CheckCall& call) { CheckSimNumber(call, "AT+CIMI?", "+CIMI"); }

void CheckDualSimStatus(CheckCall& call) {
  PrepareSim(call);
  if (CheckSendAtClassified(call, "at@uicc:get_card_state()") == ITEM_ANSWER) {
    const bool bSlot1 = ReplyHas("SLOT 1 CARD PRESENT");
    const bool bSlot2 = ReplyHas("SLOT 2 CARD PRESENT");
    if (!bSlot1) CheckFail(call, "SIM SLOT 1 CARD ABSENT", nullptr);
    if (!bSlot2) CheckFail(call, "SIM SLOT 2 CARD ABSENT", nullptr);
    if (!bSlot1 && !bSlot2) CheckFail(call, "SIM SLOT 1 & 2 CARD ABSENT", nullptr);
    if (bSlot1 && bSlot2) CheckSetValue(call, "SIM SLOT 1 & 2 CARD PRESENT");
  }
  constexpr const char* kNoCard = "Card may not be present or failed";
  CheckSendAtClassified(call, "at@uicc:get_cardprofile_primary()");
  const bool bPrimaryFailed = ReplyHas(kNoCard);
  if (bPrimaryFailed) CheckFail(call, "SIM SLOT 1 CARD may not be present or failed", nullptr);
  CheckSendAtClassified(call, "at@uicc:get_cardprofile_secondary()");
  const bool bSecondaryFailed = ReplyHas(kNoCard);
  if (bSecondaryFailed) CheckFail(call, "SIM SLOT 2 CARD may not be present or failed", nullptr);
  if (bPrimaryFailed && bSecondaryFailed) CheckSetValue(call, "SIM SLOT 1 & 2 CARD may not be present or failed");
}

void CheckSimType(CheckCall& call) {
  PrepareSim(call);
  const ItemAnswerClass atrClass = CheckSendAt(call, "AT+XGATR");
  if (atrClass == ITEM_NO_ANSWER) {
    CheckFail(call, "No Response", "1");
    return;
  }
  if (atrClass == ITEM_ERROR_ANSWER) {
    CheckFail(call, "No SIM Card", "2");
    return;
  }
  // The kind of card is read from its answer to reset: a reply without one tells no kind.
  if (!ReplyHas("+XGATR:")) {
    CheckFail(call, "ERROR", "2");
    return;
  }
  if (!ReplyHas("8031E073")) {
    CheckSetValue(call, "SIM");
    // A plain SIM is neither of the other kinds a station may ask for.
    if (std::strcmp("USIM", call.szExpectedType) == 0 || std::strcmp("ESIM", call.szExpectedType) == 0) {
      call.iFail = 1;
    }
    return;
  }
  if (CheckSendAt(call, kOpenIsdR) == ITEM_NO_ANSWER) {
    CheckFail(call, "No Response", "1");
  } else if (!ReplyHas("+CCHO:") || ReplyHas("ERROR")) {
    CheckSetValue(call, "USIM");
    if (std::strcmp("USIM", call.szExpectedType) != 0) call.iFail = 1;
    return;
  } else {
    char szChannel[sizeof call.szChannel] = {};
    CopyText(szChannel, CheckField(call, "+CCHO: ", "\n"));
    CopyText(call.szChannel, Trim(szChannel));
  }
  const std::string close = std::string("AT+CCHC=") + call.szChannel;
  const ItemAnswerClass closeClass = CheckSendAt(call, close.c_str());
  if (closeClass == ITEM_NO_ANSWER) {
    CheckFail(call, "No Response", "1");
  } else if (closeClass == ITEM_ERROR_ANSWER) {
    CheckFail(call, "ERROR", "2");
  } else if (ReplyHas("OK")) {
    CheckSetValue(call, "ESIM");
    if (std::strcmp("ESIM", call.szExpectedType) != 0) call.iFail = 1;
  }
}

void CheckDefaultSimSlot(CheckCall& call) {
  PrepareSim(call);
  if (CheckSendAtClassified(call, "AT+XCMSCSC?") != ITEM_ANSWER) return;
  // The third comma-separated part of the reply.
  const std::string reply = m_szAtResponse;
  std::string part;
  const std::size_t first = reply.find(',');
  const std::size_t second = first == std::string::npos ? first : reply.find(',', first + 1);
  if (second != std::string::npos) {
    const std::size_t third = reply.find(',', second + 1);
    part = reply.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  }
  if (std::strchr(call.szExpectedSlot, '1') != nullptr) {
    if (part == "0") {
      CheckSetValue(call, "SLOT1");
      return;
    }
  } else if (std::strchr(call.szExpectedSlot, '2') != nullptr) {
    if (part == "1") {
      CheckSetValue(call, "SLOT2");
      return;
    }
  }
  CheckFail(call, "ERROR", "2");
}

void CheckEsimEid(CheckCall& call) {
  PrepareSim(call);
  if (ModelIs("K416") && m_bEsimEidOptional) {
    const ItemAnswerClass answerClass = CheckSendAt(call, "AT+CGLA=1,20,\"80AA000005A903830107\"");
    if (answerClass == ITEM_NO_ANSWER) {
      CheckFail(call, "No Response", "1");
    } else if (answerClass == ITEM_ERROR_ANSWER || !ReplyHas("OK")) {
      CheckFail(call, "ERROR", "2");
    }
  }

  bool bOpened = false;
  for (int attempt = 1; attempt <= kEsimAttempts; ++attempt) {
    const ItemAnswerClass answerClass = CheckSendAt(call, kOpenIsdR);
    if (answerClass == ITEM_ANSWER && ReplyHas("+CCHO:")) {
      TakeChannel(call);
      bOpened = true;
      break;
    }
    EsimAttemptFailed(call, answerClass, attempt);
  }

  bool bRead = false;
  const std::string read = std::string("AT+CGLA=") + call.szChannel + ",24, \"80e2910006BF3E035C015A00\"";
  for (int attempt = 1; attempt <= kEsimAttempts; ++attempt) {
    const ItemAnswerClass answerClass = CheckSendAt(call, read.c_str());
    if (answerClass == ITEM_ANSWER && ReplyHas("+CGLA:")) {
      // The response data: the EID stands after the ten characters of its tags and lengths. Data
      // without all of its characters (a status word alone, the request's own bytes) is no
      // identifier.
      const char* szData = CheckField(call, ",\"", "\"");
      if (std::strlen(szData) >= static_cast<std::size_t>(kEidSkip + kEidLength)) {
        char szEid[kEidLength + 1] = {};
        CopyText(szEid, szData + kEidSkip);
        CheckSetValue(call, szEid);
        bRead = true;
      } else {
        CheckFail(call, "", "2");
      }
      break;
    }
    EsimAttemptFailed(call, answerClass, attempt);
  }

  bool bClosed = false;
  const std::string close = std::string("AT+CCHC=") + call.szChannel;
  for (int attempt = 1; attempt <= kEsimAttempts; ++attempt) {
    const ItemAnswerClass answerClass = CheckSendAt(call, close.c_str());
    if (answerClass == ITEM_ANSWER) {
      if (!ReplyHas("OK")) continue;
      bClosed = true;
      break;
    }
    EsimAttemptFailed(call, answerClass, attempt);
  }

  if (!bOpened || !bRead || !bClosed) call.iFail = 1;
}

void CheckVzmBip(CheckCall& call, bool bEnable) {
  const char* szSet = bEnable ? "at@nvm:dyn_mbip.nvm_enable[0]=1" : "at@nvm:dyn_mbip.nvm_enable[0]=0";
  const char* szQuery = "at@nvm:dyn_mbip.nvm_enable[0]?";
  const char* szWanted = bEnable ? "1" : "0";
  auto set = [&](const char* szCommand) {
    const ItemAnswerClass answerClass = CheckSendAt(call, szCommand);
    if (answerClass == ITEM_NO_ANSWER) {
      CheckFail(call, "No Response", "1");
    } else if (answerClass == ITEM_ERROR_ANSWER || !ReplyHas("OK")) {
      CheckFail(call, "ERROR", "2");
    }
  };
  auto query = [&]() {
    CheckSendAtClassified(call, szQuery);
    if (StripEcho(szQuery, m_szAtResponse).Find(szWanted) < 0) CheckFail(call, "ERROR", "2");
  };
  set(szSet);
  plat::Sleep(200);
  query();
  plat::Sleep(200);
  set("at@nvm:store_nvm(dyn_mbip)");
  plat::Sleep(500);
  query();
}
