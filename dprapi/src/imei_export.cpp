// get_ImeiInfo: the module's IMEI from the interface capabilities, or asked with "AT+CGSN".
#include <cstring>
#include <string>

#include "dpr_exports.h"
#include "library_log.h"
#include "module_state.h"
#include "own_channel.h"
#include "trox_parser.h"

using namespace plat;

namespace {

constexpr size_t kImeiDigits = 15;

// An empty string passes, so the caller checks the length first.
bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Answers from the stored id when it fits, otherwise sends the query and cuts the id out of the
// reply. Returns 0 on success, 4 for a reply without OK, 5 for a null buffer or an id of the wrong
// shape; a nonzero result of SendAtCommand is passed on unchanged.
extern "C" INT get_ImeiInfo(char* buffer) {
  IGlobalTools::ILogEx* log = GetDebugLog();
  log->Write(LOG_LEVEL_INFO, "[Information] get_GetImeiInfo enter.");
  if (buffer == nullptr) return 5;
  log->Write(LOG_LEVEL_INFO, "[Information] get_ImeiInfoV2Ex enter.");
  const std::string& stored = g_MoblieBandInfo.strImeiInfo;
  // A stored id longer than the caller's buffer is not taken; the module is asked instead.
  if (!stored.empty() && stored.size() < kImeiBufferSize) {
    // Copies the NUL as well; a size below 16 leaves room for it.
    std::memcpy(buffer, stored.c_str(), stored.size() + 1);
    log->Write(LOG_LEVEL_INFO, "[Information] get_ImeiInfoV2Ex strImeiInfo.length=%d strImeiInfo=%s.",
               static_cast<int>(stored.size()), stored.c_str());
    log->Write(LOG_LEVEL_INFO, "[Information] get_ImeiInfo IsMsSarInterface bRet=%d, pResponseBuffer=%s, nRetV2Ex=%d done.",
               0, buffer, 0);
    return 0;
  }
  log->Write(LOG_LEVEL_INFO, "[Information] get_ImeiInfoV2Ex strImeiInfo=%s.", stored.c_str());
  log->Write(LOG_LEVEL_INFO, "[Information] get_ImeiInfo IsMsSarInterface bRet=%d, pResponseBuffer=%s, nRetV2Ex=%d done.",
             0, "", 2);
  std::string answer;
  int result = SendAtCommand("AT+CGSN\r\n", answer);
  if (result == 0) {
    std::string text = AnswerPayload(answer);
    // Upper case throughout, so that a lower-case "ok" is found by the searches below.
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    log->Write(LOG_LEVEL_INFO, "[Info][get_ImeiInfo] ExecuteCmd Success,Response Data %s", text.c_str());
    if (text.find("OK") == std::string::npos) {
      log->Write(LOG_LEVEL_ERROR, "[Error]get_GetImeiInfo] Execute AT+CGSN? Error.");
      result = 4;
    } else {
      // The id lies between the first line end and the blank line before OK. In
      // "\r\n123456789012345\r\n\r\nOK\r\n" first is 0 and last is 17, so 17 - 0 - 2 = 15
      // characters are taken from offset 2.
      const size_t first = text.find("\r\n");
      const size_t last = text.rfind("\r\n\r\nOK\r\n");
      std::string imei;
      // For "\r\n\r\nOK\r\n" both positions are 0 and the unsigned length would wrap; the check
      // leaves imei empty, which ends in result 5.
      if (first != std::string::npos && last != std::string::npos && last >= first + 2) {
        imei = text.substr(first + 2, last - first - 2);
      }
      if (imei.size() != kImeiDigits) {
        result = 5;
      } else if (!AllDigits(imei)) {
        log->Write(LOG_LEVEL_INFO, "[Info][get_GetImeiInfo] parse return value fail");
        result = 5;
      } else {
        // The module's reply reaches the caller's buffer only after both checks; on the failure
        // paths the buffer is left as it was.
        std::memcpy(buffer, imei.c_str(), kImeiDigits + 1);
        log->Write(LOG_LEVEL_INFO, "[Info][get_GetImeiInfo] get dynamic IMEI code = [%s]", imei.c_str());
      }
    }
  }
  log->Write(LOG_LEVEL_INFO, "[Information] get_GetImeiInfo done. ");
  return result;
}
