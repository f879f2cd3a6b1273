// The location engine of the K412, K414 and K416 modules: its AT commands and the NMEA output of a
// location request (the P270 has no GNSS receiver and answers them ERROR).
//
//   at+gtlcsconfig?            +GTLCSCONFIG: <lcs_config of the script>
//   at+xlcsswitch? / =0|1      +XLCSSWITCH: 1,1,0 (on) or 0,1,0 (off); a K412 1, 1 or 0, 1
//   at+xlgnvram=<n>,<m>        OK
//   AT+CCLK="yy/MM/dd,hh:mm:ss" OK (a malformed time: ERROR)
//   AT+XLCSLSR=<args>          +XLCSLSR: request id <n>, OK, then the NMEA output (engine on only)
//   AT+XLSRSTOP                OK: any running request is stopped
//   at+xlsrstop=0,<id>         +XLSRSTOP: OK and OK for the running request, ERROR for any other id
//
// The fix is scripted by <root>/modem/gnss.ini, read at each location request (see GnssScript).
// Each epoch of the output is a GGA sentence, the GSV sentences of the satellites in view, an RMC
// sentence (status V until the fix, A from the fix on) and a line "OK".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/at_interpreter.h"
#include "modem/module_config.h"
#include "modem/output_stream.h"

namespace testbed::modem {

// [gnss] of <root>/modem/gnss.ini; a missing file or key keeps the default.
struct GnssScript {
  std::string lcsConfig = "1,1,0";   // lcs_config: what at+gtlcsconfig? reports
  uint32_t ttffMs = 20000;           // ttff_ms: platform ms from the request to the fix; 0: no fix
  uint32_t epochMs = 1000;           // epoch_ms: one output epoch per this many platform ms
  std::vector<int> gpsSnr = {46, 41, 39, 45};  // gps_snr: SNR of each GPS satellite in view
  std::vector<int> glonassSnr = {38, 36};      // glonass_snr: the same for GLONASS
  uint32_t splitMs = 0;              // split_ms: > 0 sends each RMC sentence in two parts this far apart
};

std::filesystem::path GnssScriptFile(const std::filesystem::path& root);
GnssScript LoadGnssScript(const std::filesystem::path& root);

// The commands above; nothing for a line of another family.
std::optional<AtOutcome> InterpretGnss(const ModuleConfig& config, ModemState& state, const std::filesystem::path& root,
                                       std::chrono::system_clock::time_point now, std::string_view line);

// Ends the running location request, if any (the module restarts).
void EndGnssRequest(GnssState& gnss);

// The output of one location request, started at `start` (the sentences' UTC time), ending when
// `stopped` is set.
std::shared_ptr<OutputStream> MakeGnssStream(const GnssScript& script, std::chrono::system_clock::time_point start,
                                             std::shared_ptr<std::atomic<bool>> stopped);

// "$" + body + "*" + the two hex digits of the XOR of the body's bytes.
std::string NmeaSentence(std::string_view body);

}  // namespace testbed::modem
