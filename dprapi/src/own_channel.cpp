/*
 * Carries one AT line to the module and brings back the raw answer, using a new channel object for
 * each call. After a pause of one second the channel is created, opened, given the bare command
 * and closed, and the outcome is reduced to a number from 0 to 4.
 */
#include "own_channel.h"

#include <cstdio>

#include "access_code.h"
#include "library_log.h"
#include "mbim_channel.h"
#include "plat/clock.h"

using namespace plat;

namespace {

std::string HexPairs(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  }
  return out;
}

}  // namespace

std::string BareCommand(const std::string& line) {
  std::string command = line;
  while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.pop_back();
  return command;
}

int SendAtCommand(const std::string& line, std::string& answer) {
  IGlobalTools::ILogEx* log = GetDebugLog();
  log->Write(LOG_LEVEL_INFO, "[Information] SendAtCommand ==========================================================enter.");
  Sleep(1000);
  std::string response;
  int result = 0;
  IGlobalTools::IMbimChannel* channel = nullptr;
  // Unlike the HRESULT calls below, this creator reports failure with 0.
  if (CreateGlobalTool(CLSID_TroxMbimChannel, reinterpret_cast<void**>(&channel)) == 0 || channel == nullptr) {
    answer.clear();
    return 1;
  }
  if (channel->Open() != S_OK) {
    log->Write(LOG_LEVEL_ERROR, "[ErrorInfo][SendAtCommand] OpenMbimChannel Fail.");
    result = 2;
  } else {
    // The masked text is for the log only; the command sent is built from the original line.
    const std::string shown = MaskSecrets(line);
    log->Write(LOG_LEVEL_INFO, "[Information][SendAtCommand] OpenMbimChannel Success.");
    log->Write(LOG_LEVEL_INFO, "[Information][SendAtCommand] AT= %s, len = %d.", shown.c_str(),
               static_cast<int>(line.size()));
    // The module maker's service takes the bare command: the CR LF the callers' lines end with
    // stays out of the request.
    const std::string command = BareCommand(line);
    const HRESULT hr = channel->ExecuteCmd(reinterpret_cast<const BYTE*>(command.data()),
                                           static_cast<DWORD>(command.size()), response, nullptr, kMakerAtServiceId,
                                           kMakerAtCommand);
    if (hr != S_OK) {
      log->Write(LOG_LEVEL_ERROR, "[Information][SendAtCommand] Execute %s Error*******************.", shown.c_str());
      result = 3;
    } else if (response.empty()) {
      result = 4;
    } else {
      log->Write(LOG_LEVEL_INFO, "[Information][SendAtCommand] ExecuteCmd Success,Response Data=%s, ParseData=%s",
                 response.c_str(), HexPairs(response).c_str());
    }
  }
  // Needed after a failed Open too, since Close deletes the channel. The pointer must not be used
  // afterwards, while response is a local copy and stays valid.
  channel->Close();
  answer = response;
  log->Write(LOG_LEVEL_INFO, "[Information] SendAtCommand ==========================================================done. ");
  return result;
}
