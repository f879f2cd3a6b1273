// Stands in for the chip maker's GNSS command-line tool "OrvikGNSS.exe": it opens the receiver,
// runs one session as its arguments ask ("startmode=cold", "session=single:..." or
// "session=periodic:...") and prints what the session gave, as gnss_standins/orvikgnss.ini says:
//
//   [run]
//   device=1          0: the receiver cannot be opened (no "Successfully" in the output)
//   result=fix        fix or timeout (a cold start that gets no fix prints "Timeout")
//   ttff=32.51        the time to first fix printed as "TTFF = <ttff> s"; one later than the
//                     session's limit (session=single:<n>:<limit>) ends in "Timeout" instead
//   snr=38,44         one "SV nn SNR:<value>" line each (cold start)
//   run_ms=1000       how long a single session takes (platform milliseconds)
//   epoch_ms=1000     periodic mode: one round of GSV sentences per this many milliseconds
//   periodic_ms=0     periodic mode: 0 runs until the tool is ended, else it ends after this long
//   [gsv]
//   line1=$GPGSV,...  the GSV sentences of a session that is not a cold start, in key order
//                     (default: one GPS and one GLONASS sentence)
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/process.h"
#include "standin_script.h"

namespace {

using gnss_standins::Say;

std::vector<std::string> GsvLines(const testbed::IniFile& script) {
  std::vector<std::string> lines;
  for (const auto& section : script.Sections()) {
    if (section.name != "gsv") continue;
    for (const auto& entry : section.entries) lines.push_back(entry.second);
  }
  if (lines.empty()) {
    lines = {"$GPGSV,1,1,04,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75",
             "$GLGSV,1,1,02,65,30,120,38,66,45,200,36*6E"};
  }
  return lines;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text + ",") {
    if (c != ',') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

}  // namespace

int main() {
  const std::string line = plat::GetCommandLineA();
  gnss_standins::RecordRun("OrvikGNSS.exe", line);
  const testbed::IniFile script = gnss_standins::LoadScript("orvikgnss");
  Say("OrvikGNSS command line tool 2.3.1");
  if (script.GetInt("run", "device", 1) == 0) {
    Say("Open GNSS device failed: no receiver found");
    return 1;
  }
  Say("Open GNSS device Successfully");
  const long long runMs = script.GetInt("run", "run_ms", 1000);
  if (line.find("periodic") != std::string::npos) {
    const long long epochMs = script.GetInt("run", "epoch_ms", 1000);
    const long long periodicMs = script.GetInt("run", "periodic_ms", 0);
    const std::vector<std::string> gsv = GsvLines(script);
    Say("Periodic session started");
    for (long long elapsed = 0; periodicMs <= 0 || elapsed < periodicMs; elapsed += epochMs) {
      plat::Sleep(static_cast<plat::DWORD>(epochMs > 0 ? epochMs : 1000));
      for (const auto& sentence : gsv) Say(sentence);
    }
    Say("Periodic session ended");
    return 0;
  }
  if (line.find("startmode=cold") != std::string::npos) {
    Say("Cold start, waiting for the first fix");
    plat::Sleep(static_cast<plat::DWORD>(runMs > 0 ? runMs : 0));
    // A fix later than the session's limit (session=single:<n>:<limit>) is no fix either.
    const std::string ttff = script.GetOr("run", "ttff", "32.51");
    bool late = false;
    if (const std::size_t session = line.find("session="); session != std::string::npos) {
      const std::string value = line.substr(session + 8, line.find(' ', session) - session - 8);
      const std::size_t second = value.find(':', value.find(':') + 1);
      if (value.find(':') != std::string::npos && second != std::string::npos) {
        late = std::atof(ttff.c_str()) > std::atof(value.c_str() + second + 1);
      }
    }
    if (late || script.GetOr("run", "result", "fix") == "timeout") {
      Say("Timeout: no fix within the session time");
      return 2;
    }
    int sv = 1;
    for (const auto& snr : Split(script.GetOr("run", "snr", "38,44"))) {
      Say("SV " + std::string(sv < 10 ? "0" : "") + std::to_string(sv) + " SNR:" + snr);
      ++sv;
    }
    Say("TTFF = " + ttff + " s");
    Say("Session done");
    return 0;
  }
  plat::Sleep(static_cast<plat::DWORD>(runMs > 0 ? runMs : 0));
  for (const auto& sentence : GsvLines(script)) Say(sentence);
  Say("Session done");
  return 0;
}
