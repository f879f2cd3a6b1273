/*
 * Carries the band-5 power that the modem reports into an override of its second power table,
 * around a few fixed set-up lines. A run sends the opening line, then the set-up lines while they
 * are still pending, reads the current values, converts band 5 and writes it, and sends the store
 * line last. One process-wide flag remembers whether the set-up lines were accepted. An exchange
 * that still fails after its tries ends the run with its code, whereas a written line answered
 * without "OK" does not.
 */
#include "band5_sequence.h"

#include <cstdio>
#include <vector>

#include "access_code.h"
#include "host_paths.h"
#include "library_log.h"
#include "own_channel.h"
#include "trox_parser.h"

namespace {

// Cleared after a run that had an access code and got "OK" for each set-up line; nothing sets it
// back, so it then stays false until the library is loaded again.
bool g_bOnceLinesPending = true;

constexpr int kTries = 3;

// Up to `tries` exchanges until one answers "OK". The result is the last exchange's; `gotOk`
// tells whether an answer held "OK".
int SendPlanBCommand(const std::string& line, int tries, bool& gotOk) {
  IGlobalTools::ILogEx* log = GetDebugLog();
  const std::string shown = MaskSecrets(line);
  gotOk = false;
  int result = 0;
  for (int i = 0; i < tries; ++i) {
    std::string answer;
    // A later try overwrites the code: a failure followed by two answers without "OK" returns 0
    // with gotOk false, so a caller that needs the "OK" must test both.
    result = SendAtCommand(line, answer);
    const std::string text = AnswerPayload(answer);
    if (result != 0) {
      log->Write(LOG_LEVEL_ERROR, "[Information]ATGTBAND5WAPlanB-CMD_SET_GTBAND5WA fail, CMD=%s, response=%s, return=%d",
                 shown.c_str(), text.c_str(), result);
      continue;
    }
    if (text.find("OK") == std::string::npos) {
      log->Write(LOG_LEVEL_ERROR,
                 "[Information]ATGTBAND5WAPlanB-SUCESS-CMD_SET_GTBAND5WA-return value fail, CMD=%s, response=%s, "
                 "return=%d",
                 shown.c_str(), text.c_str(), result);
      continue;
    }
    gotOk = true;
    break;
  }
  return result;
}

}  // namespace

bool Band5OnceLinesPending() { return g_bOnceLinesPending; }

bool Band5ValueFromAnswer(const std::string& answer, int& value) {
  const std::string text = AnswerPayload(answer);
  std::vector<size_t> commas;
  for (size_t i = 0; i < text.size() && commas.size() < 8; ++i) {
    if (text[i] == ',') commas.push_back(i);
  }
  if (commas.size() < 8 || commas[6] >= commas[7]) return false;
  const std::string digits = text.substr(commas[6] + 1, commas[7] - commas[6] - 1);
  // Three digits at most keep the sum far from overflow; the range test below then refuses 236 to
  // 999, and value is untouched on each false return.
  if (digits.empty() || digits.size() > 3) return false;
  int read = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    read = read * 10 + (c - '0');
  }
  if (read > 235) return false;
  value = read;
  return true;
}

int ATGTBAND5WAPlanB() {
  IGlobalTools::ILogEx* log = GetDebugLog();
  bool gotOk = false;
  std::string line = "at+GTBAND5WA\r\n";
  int result = SendPlanBCommand(line, kTries, gotOk);
  if (result != 0) {
    log->Write(LOG_LEVEL_ERROR, "[Information] SendCommand error, strATCommandInfo=%s, return=%d", line.c_str(), result);
    return result;
  }

  if (g_bOnceLinesPending) {
    std::vector<std::string> lines;
    const auto code = ReadAccessCode(ConfigFilePath());
    // Without the code the four power lines still go out, but the flag stays up, so a later
    // request sends the set again.
    bool allOk = code.has_value();
    if (!code) {
      log->Write(LOG_LEVEL_ERROR, "[Information] ATGTBAND5WAPlanB security access code missing from the settings");
    } else {
      lines.push_back("at@sec:code_verify(3,{" + *code + "})\r\n");
    }
    lines.push_back("at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.numOverrideElts = 6\r\n");
    lines.push_back("at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.overrideVals[5]={6,0,376,320,368,320}\r\n");
    lines.push_back("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.numOverrideElts = 6\r\n");
    lines.push_back("at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5]={6,0,376,320,368,320}\r\n");
    for (const std::string& once : lines) {
      result = SendPlanBCommand(once, kTries, gotOk);
      if (result != 0) {
        log->Write(LOG_LEVEL_ERROR, "[Information] SendCommand error, strATCommandInfo=%s, return=%d",
                   MaskSecrets(once).c_str(), result);
        return result;
      }
      if (!gotOk) {
        log->Write(LOG_LEVEL_ERROR, "[Information] SendCommand error, strATCommandInfo=%s, no OK",
                   MaskSecrets(once).c_str());
        allOk = false;
      }
    }
    // Done only when every line was taken; otherwise the next request sends them again.
    if (allOk) g_bOnceLinesPending = false;
  }

  std::string answer;
  // One try, after the set-up lines. A failed exchange and a missing "OK" both become 5 here,
  // unlike the retried lines, which pass on the exchange's own code.
  result = SendAtCommand("AT+BODYSAR?\r\n", answer);
  const std::string text = AnswerPayload(answer);
  if (result != 0 || text.find("OK") == std::string::npos) {
    log->Write(LOG_LEVEL_ERROR, "[Information] CMD_GET_BODYSAR_K414 error, response=%s", text.c_str());
    return 5;
  }
  int band5 = 0;
  if (!Band5ValueFromAnswer(answer, band5)) {
    log->Write(LOG_LEVEL_ERROR, "[Information] responseBand5 error, response=%s, nStrIndex7=%d, nStrIndex8=%d",
               text.c_str(), -1, -1);
    return 5;
  }
  // Tenths become sixteenths with the fraction cut: 235 gives 376, and 233 gives 372 rather than
  // 372.8.
  const int value = band5 * 16 / 10;
  log->Write(LOG_LEVEL_INFO, "[Information] responseBand5 Sucess, response=%s, SubresponseBand5=%d", text.c_str(),
             band5);
  char command[256];
  std::snprintf(command, sizeof command,
                "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5].override_portA=%d\r\n", value);
  result = SendPlanBCommand(command, kTries, gotOk);
  if (result != 0) {
    log->Write(LOG_LEVEL_ERROR, "[Information] SendCommand error, strCommand13=%s, return=%d", command, result);
    return result;
  }
  line = "at@nvm:store_nvm_sync(cal_mtpm)\r\n";
  result = SendPlanBCommand(line, kTries, gotOk);
  if (result != 0) {
    log->Write(LOG_LEVEL_ERROR, "[Information] SendCommand error, strCommand14=%s, return=%d", line.c_str(), result);
    return result;
  }
  return 0;
}
