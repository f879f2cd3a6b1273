/*
 * Answers the GNSS commands and plays a scripted receiver. InterpretGnss recognises the command
 * and keeps the switch and the running request in GnssState; AT+XLCSLSR goes to StartRequest,
 * which loads the script and attaches a GnssStream to the outcome. Each Next() of that stream
 * gives a delay and the NMEA text due after it. Request and stream share one atomic stop flag,
 * which EndGnssRequest sets and the stream reads before each chunk.
 */
#include "modem/at_gnss.h"
#include "modem/at_text.h"

#include <cstdio>
#include <ctime>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

// The output ends by itself after this many epochs, should nobody ever stop the request.
constexpr int kMaxEpochs = 3600;

AtOutcome Ok() { return {std::string(kAtOk)}; }
AtOutcome Error() { return {std::string(kAtError)}; }


std::vector<int> NumberList(std::string_view text, const std::vector<int>& fallback) {
  std::vector<int> values;
  text = testbed::Trim(text);
  // An empty text is a valid empty list, not a reason for the fallback.
  if (text.empty()) return values;
  while (true) {
    const size_t comma = text.find(',');
    const long v = Number(text.substr(0, comma));
    // One value outside 0 to 99 discards the whole list in favour of the fallback.
    if (v < 0 || v > 99) return fallback;
    values.push_back(static_cast<int>(v));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return values;
}

// "yy/MM/dd,hh:mm:ss" between double quotes.
bool ValidClock(std::string_view arg) {
  arg = testbed::Trim(arg);
  // 17 characters of clock text and the two quotes.
  if (arg.size() != 19 || arg.front() != '"' || arg.back() != '"') return false;
  const std::string_view t = arg.substr(1, 17);
  static constexpr std::string_view kShape = "dd/dd/dd,dd:dd:dd";
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return false;
  }
  // Reads two digits at an offset, which is sound only after the shape check: in
  // "24/05/17,12:30:45" two(3) is the month 5, two(6) the day 17 and two(9) the hour 12.
  const auto two = [&](size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  return two(3) >= 1 && two(3) <= 12 && two(6) >= 1 && two(6) <= 31 && two(9) <= 23 && two(12) <= 59 &&
         two(15) <= 59;
}

// Makes the text of one request epoch by epoch, with times counted in milliseconds from start_. It
// holds its own copy of the script, so a later change of the file does not reach a running
// request.
class GnssStream : public OutputStream {
 public:
  GnssStream(GnssScript script, std::chrono::system_clock::time_point start, std::shared_ptr<std::atomic<bool>> stopped)
      : script_(std::move(script)), start_(start), stopped_(std::move(stopped)) {
    // With a period of 0 every epoch would fall on time 0.
    if (script_.epochMs == 0) script_.epochMs = 1000;
  }

  std::optional<StreamChunk> Next() override {
    if (!Alive()) return std::nullopt;
    // The held-back part of the last epoch goes out before a new epoch is made, even after the
    // last one.
    if (!tail_.empty()) {
      StreamChunk chunk{script_.splitMs, std::move(tail_)};
      // A moved-from string has no guaranteed content, and the test above relies on an empty one.
      tail_.clear();
      return chunk;
    }
    if (epoch_ >= kMaxEpochs) return std::nullopt;
    // Epochs come every epoch_ms; the fix epoch comes exactly at ttff_ms.
    uint64_t at = static_cast<uint64_t>(epoch_ + 1) * script_.epochMs;
    // With epochs of 1000 ms and a fix at 2500 ms the times are 1000, 2000, 2500, 3000: the fix is
    // put in between without using up an epoch number. A fix at 2000 takes the place of that
    // epoch, so the number moves on and the time is not given twice. With ttffMs 0 there is never
    // a fix.
    if (!fixed_ && script_.ttffMs > 0 && script_.ttffMs <= at) {
      if (script_.ttffMs == at) ++epoch_;
      at = script_.ttffMs;
      fixed_ = true;
    } else {
      ++epoch_;
    }
    const uint64_t since = nextAfter_;
    nextAfter_ = at;
    // The delay is the distance to the epoch before: 500 for 2500 after 2000.
    const uint32_t delay = static_cast<uint32_t>(at - since);
    std::string head;
    std::string rmcTail;
    Epoch(at, fixed_, head, rmcTail);
    if (script_.splitMs > 0) {
      tail_ = std::move(rmcTail);
      return StreamChunk{delay, std::move(head)};
    }
    return StreamChunk{delay, head + rmcTail};
  }

  bool Alive() const override { return !stopped_->load(); }

 private:
  // One epoch's text; the RMC sentence is cut before its status field, so that a split leaves
  // "RMC" in one part and ",A," in the other.
  void Epoch(uint64_t atMs, bool fix, std::string& head, std::string& rmcTail) const {
    const auto when = start_ + std::chrono::milliseconds(atMs);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // The sentences carry UTC, not the host's local time.
    gmtime_r(&seconds, &tm);
    char time[48];
    char date[48];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    const std::string t = time;
    const auto line = [](const std::string& sentence) { return sentence + "\r\n"; };
    if (fix) {
      head += line(NmeaSentence("GPGGA," + t + ",3150.7822,N,11711.9323,E,1,08,1.0,50.0,M,0.0,M,,"));
    } else {
      head += line(NmeaSentence("GPGGA," + t + ",,,,,0,00,99.9,,,,,,"));
    }
    head += Gsv("GPGSV", script_.gpsSnr, 1);
    head += Gsv("GLGSV", script_.glonassSnr, 65);
    const std::string rmcBody = fix ? "GPRMC," + t + ",A,3150.7822,N,11711.9323,E,0.0,0.0," + std::string(date) + ",,,A"
                                    : "GPRMC," + t + ",V,,,,,,," + std::string(date) + ",,,N";
    const std::string rmc = NmeaSentence(rmcBody);
    // "$GPRMC," has 7 characters and the time 9, so the cut is at 16 and the tail begins with the
    // comma before the status. The checksum was made over the whole sentence and stays right once
    // the parts are joined.
    const size_t cut = std::string("$GPRMC,").size() + t.size();
    head += rmc.substr(0, cut);
    rmcTail = rmc.substr(cut) + "\r\nOK\r\n";
  }

  // The GSV sentences of one constellation: four satellites a sentence.
  static std::string Gsv(const char* name, const std::vector<int>& snr, int firstPrn) {
    std::string out;
    const size_t count = snr.size();
    if (count == 0) return out;
    // Rounded up: 9 satellites need (9 + 3) / 4 = 3 sentences, the last with one satellite.
    const size_t sentences = (count + 3) / 4;
    for (size_t s = 0; s < sentences; ++s) {
      char head[96];
      std::snprintf(head, sizeof head, "%s,%zu,%zu,%02zu", name, sentences, s + 1, count);
      std::string body = head;
      for (size_t i = s * 4; i < count && i < s * 4 + 4; ++i) {
        char block[96];
        // Elevation and azimuth are made up from the index but stay in range, 20 to 79 and 0 to
        // 359; for i = 9 they are 23 and 63.
        std::snprintf(block, sizeof block, ",%02zu,%02zu,%03zu,%02d", firstPrn + i, 20 + (i * 7) % 60, (i * 47) % 360,
                      snr[i]);
        body += block;
      }
      out += NmeaSentence(body) + "\r\n";
    }
    return out;
  }

  GnssScript script_;
  std::chrono::system_clock::time_point start_;
  // Shared with GnssState::activeStopped, so the stream can still read it after the state has let
  // go of it.
  std::shared_ptr<std::atomic<bool>> stopped_;
  // Regular epochs given so far; a fix between two of them is not counted.
  int epoch_ = 0;
  bool fixed_ = false;
  uint64_t nextAfter_ = 0;  // platform ms of the chunk given last
  std::string tail_;        // the second part of a split RMC sentence, still to come
};

AtOutcome StartRequest(const ModuleConfig& config, ModemState& state, const std::filesystem::path& root,
                       std::chrono::system_clock::time_point now) {
  (void)config;
  GnssState& g = state.gnss;
  if (g.lcsSwitch == 0) return Error();
  // A new request replaces a running one instead of being refused.
  EndGnssRequest(g);
  g.activeRequestId = g.nextRequestId;
  // Wraps from 999999 to 1, because 0 means that no request is active.
  g.nextRequestId = g.nextRequestId >= 999999 ? 1 : g.nextRequestId + 1;
  // Each request gets a flag of its own; clearing the old one for reuse would let the replaced
  // stream run on.
  g.activeStopped = std::make_shared<std::atomic<bool>>(false);
  AtOutcome out{Info("+XLCSLSR: request id " + std::to_string(g.activeRequestId)), true};
  out.stream = MakeGnssStream(LoadGnssScript(root), now, g.activeStopped);
  return out;
}

}  // namespace

std::filesystem::path GnssScriptFile(const std::filesystem::path& root) { return layout::ModemStateDir(root) / "gnss.ini"; }

GnssScript LoadGnssScript(const std::filesystem::path& root) {
  GnssScript script;
  const auto ini = IniFile::Load(GnssScriptFile(root));
  // Without a readable file the defaults of GnssScript apply.
  if (!ini) return script;
  const auto number = [&](std::string_view key, uint32_t fallback, long long max) {
    const long long v = ini->GetInt("gnss", key, fallback);
    // A number out of range takes the default and is not cut to the limit; the limits used below
    // all fit uint32_t.
    return v < 0 || v > max ? fallback : static_cast<uint32_t>(v);
  };
  script.lcsConfig = std::string(testbed::Trim(ini->GetOr("gnss", "lcs_config", script.lcsConfig)));
  script.ttffMs = number("ttff_ms", script.ttffMs, 24ll * 3600 * 1000);
  script.epochMs = number("epoch_ms", script.epochMs, 60000);
  if (script.epochMs == 0) script.epochMs = 1000;
  script.splitMs = number("split_ms", script.splitMs, 60000);
  // A key that is present but empty gives an empty list, and Gsv then writes no sentence for that
  // constellation.
  if (const auto v = ini->Get("gnss", "gps_snr")) script.gpsSnr = NumberList(*v, script.gpsSnr);
  if (const auto v = ini->Get("gnss", "glonass_snr")) script.glonassSnr = NumberList(*v, script.glonassSnr);
  return script;
}

void EndGnssRequest(GnssState& gnss) {
  // The flag must be set before the pointer is dropped, or the stream would never learn of the
  // end. Without a request the call does no harm.
  if (gnss.activeStopped) gnss.activeStopped->store(true);
  gnss.activeStopped.reset();
  gnss.activeRequestId = 0;
}

std::shared_ptr<OutputStream> MakeGnssStream(const GnssScript& script, std::chrono::system_clock::time_point start,
                                             std::shared_ptr<std::atomic<bool>> stopped) {
  return std::make_shared<GnssStream>(script, start, std::move(stopped));
}

std::string NmeaSentence(std::string_view body) {
  unsigned sum = 0;
  // The checksum is the XOR of the characters between "$" and "*": "AB" gives 0x41 ^ 0x42 = 0x03,
  // so "$AB*03".
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum & 0xFF);
  return "$" + std::string(body) + tail;
}

std::optional<AtOutcome> InterpretGnss(const ModuleConfig& config, ModemState& state, const std::filesystem::path& root,
                                       std::chrono::system_clock::time_point now, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  line = testbed::Trim(line);
  const std::string upper = testbed::ToUpperAscii(line);
  static constexpr std::string_view kNames[] = {"AT+GTLCSCONFIG", "AT+XLCSSWITCH", "AT+XLGNVRAM", "AT+CCLK",
                                                "AT+XLCSLSR",     "AT+XLSRSTOP"};
  std::string_view name;
  for (std::string_view n : kNames) {
    if (upper.compare(0, n.size(), n) != 0) continue;
    // The name must end here, so "AT+CCLKX" is not taken for AT+CCLK.
    const char after = upper.size() > n.size() ? upper[n.size()] : '\0';
    if (after == '\0' || after == '=' || after == '?' || after == ' ') name = n;
  }
  if (name.empty()) return std::nullopt;
  // Comes after the name check, so a P270 refuses only these commands and passes others on.
  if (config.model == ModelKind::P270) return Error();

  std::string_view rest = testbed::Trim(std::string_view(line).substr(name.size()));
  const bool query = rest == "?";
  const bool set = !rest.empty() && rest.front() == '=';
  const std::string_view arg = set ? testbed::Trim(rest.substr(1)) : std::string_view{};
  if (!query && !set && !rest.empty()) return Error();
  GnssState& g = state.gnss;

  if (name == "AT+GTLCSCONFIG") {
    if (!query) return Error();
    // The file is read again for each query, so an edit shows at once.
    return AtOutcome{Info("+GTLCSCONFIG: " + LoadGnssScript(root).lcsConfig)};
  }
  if (name == "AT+XLCSSWITCH") {
    if (query) {
      const std::string on = std::to_string(g.lcsSwitch);
      return AtOutcome{Info("+XLCSSWITCH: " + (config.model == ModelKind::K412 ? on + ", 1" : on + ",1,0"))};
    }
    if (!set || (arg != "0" && arg != "1")) return Error();
    const int value = arg == "1" ? 1 : 0;
    // Setting the value already in force changes nothing and leaves a running request alone.
    if (value == g.lcsSwitch) return Ok();
    g.lcsSwitch = value;
    if (value == 0) EndGnssRequest(g);
    return AtOutcome{std::string(kAtOk), true};
  }
  if (name == "AT+XLGNVRAM") {
    // Both parts must be numbers from 0 up; they are checked but not stored.
    const size_t comma = arg.find(',');
    if (!set || comma == std::string_view::npos || Number(arg.substr(0, comma)) < 0 ||
        Number(arg.substr(comma + 1)) < 0) {
      return Error();
    }
    return Ok();
  }
  if (name == "AT+CCLK") {
    // The clock is only checked; the stream's times start from the now given to StartRequest.
    if (!set || !ValidClock(arg)) return Error();
    return Ok();
  }
  if (name == "AT+XLCSLSR") {
    // What stands after the "=" is not looked at, as long as there is something.
    if (!set || arg.empty()) return Error();
    return StartRequest(config, state, root, now);
  }
  // AT+XLSRSTOP: without an id only a K416 takes it (its test tool's set-up sends it); the K414
  // and the K412 answer ERROR and their request goes on.
  if (rest.empty()) {
    if (config.model != ModelKind::K416) return Error();
    EndGnssRequest(g);
    return Ok();
  }
  const size_t comma = arg.find(',');
  if (!set || comma == std::string_view::npos || Number(arg.substr(0, comma)) != 0) return Error();
  const long id = Number(arg.substr(comma + 1));
  // The test for 0 is needed because "0,0" would otherwise match when no request is active.
  if (g.activeRequestId == 0 || id != g.activeRequestId) return Error();
  EndGnssRequest(g);
  return AtOutcome{"\r\n+XLSRSTOP: OK\r\n" + std::string(kAtOk)};
}

}  // namespace testbed::modem
