/*
 * Answers what level and signal-to-noise ratio the module receives, and tracks its test modes.
 * Textual entries go through RadioLevels::Set, where ParseKey and ParseNumber check them before
 * they reach a map keyed by RadioKey; ReceiveLevel and Snr then search that map from the most
 * specific key to the most general and fall back to a default. KeyText and NumberText turn entries
 * back into text that Set accepts. RadioSession is separate from the levels: a set of flags and
 * values that its methods reset and Describe prints.
 */
#include "modem/radio_model.h"
#include "modem/at_text.h"

#include <charconv>
#include <cstdio>

#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr double kLowestLevel = -150.0, kHighestLevel = 50.0;
constexpr double kLowestSnr = -30.0, kHighestSnr = 60.0;


// Returns at least one part, even for empty text, so callers may read the first without a check.
// The parts are views and must not outlive the string behind them.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::optional<RadioTech> TechOf(std::string_view word) {
  if (word == "gsm") return RadioTech::Gsm;
  if (word == "wcdma") return RadioTech::Wcdma;
  if (word == "lte") return RadioTech::Lte;
  return std::nullopt;
}

std::optional<RadioAntenna> AntennaOf(std::string_view word) {
  if (word == "main") return RadioAntenna::Main;
  if (word == "div") return RadioAntenna::Div;
  if (word == "m1") return RadioAntenna::M1;
  if (word == "m2") return RadioAntenna::M2;
  return std::nullopt;
}

// Parses into a local key and assigns it only at the end, so a refused text leaves the caller's
// key unchanged. "snr.lte.3.main" becomes snr = true, LTE, band 3, Main.
bool ParseKey(std::string_view text, RadioKey& key, std::string& error) {
  // The parts below are views into this string, so it has to stay alive until the function
  // returns.
  const std::string lower = ToLowerAscii(Trim(text));
  if (lower == "level" || lower == "snr") {
    key = RadioKey{lower == "snr", std::nullopt, 0, std::nullopt};
    return true;
  }
  std::vector<std::string_view> parts = SplitDots(lower);
  RadioKey k;
  if (parts.size() > 1 && parts[0] == "snr") {
    k.snr = true;
    parts.erase(parts.begin());
  }
  if (parts.size() > 3 || !(k.tech = TechOf(parts[0]))) {
    error = "'" + std::string(Trim(text)) + "' is not level, snr or [snr.]gsm|wcdma|lte[.<band>[.<antenna>]]";
    return false;
  }
  if (parts.size() >= 2) {
    const std::string_view band = parts[1];
    // The length limit keeps stoi in range; -1 stands for unusable text and fails both band
    // checks. Zero is refused as well, since band 0 in a key means every band.
    const int number = AllDigits(band) && band.size() <= 4 ? std::stoi(std::string(band)) : -1;
    const bool ok = *k.tech == RadioTech::Gsm ? (number == 850 || number == 900 || number == 1800 || number == 1900)
                                              : (number >= 1 && number <= 255);
    if (!ok) {
      error = "band '" + std::string(band) + "' is not " +
              (*k.tech == RadioTech::Gsm ? "850, 900, 1800 or 1900" : "a band number from 1 to 255");
      return false;
    }
    k.band = number;
  }
  if (parts.size() == 3) {
    k.antenna = AntennaOf(parts[2]);
    // LTE takes all four antennas, WCDMA main and div, GSM main alone.
    const bool ok = k.antenna && (*k.tech == RadioTech::Lte || *k.antenna == RadioAntenna::Main ||
                                  (*k.tech == RadioTech::Wcdma && *k.antenna == RadioAntenna::Div));
    if (!ok) {
      error = "antenna '" + std::string(parts[2]) + "' is not " +
              (*k.tech == RadioTech::Gsm     ? "main"
               : *k.tech == RadioTech::Wcdma ? "main or div"
                                             : "main, div, m1 or m2");
      return false;
    }
  }
  key = k;
  return true;
}

// A decimal number with at most three digits before and four after the point, in [low, high].
std::optional<double> ParseNumber(std::string_view text, double low, double high) {
  std::string_view s = Trim(text);
  std::string_view body = s;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  const size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
  // Checking the digits first keeps out forms that from_chars would take, such as "1e2" or "inf".
  if (!AllDigits(whole) || whole.size() > 3) return std::nullopt;
  if (point != std::string_view::npos && (!AllDigits(fraction) || fraction.size() > 4)) return std::nullopt;
  // from_chars accepts a leading minus but not a plus.
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Tries four keys, from exact antenna to the bare default, and returns the first entry found. For
// LTE band 3 on main these are lte.3.main, lte.3, lte and level. A null result means no key
// matched, which differs from a pointer to an empty level: that is an explicit "none" and ends the
// search, so lte.3=none hides lte=-70.
template <class Value>
const Value* Lookup(const std::map<RadioKey, Value>& entries, bool snr, RadioTech tech, int band,
                    RadioAntenna antenna) {
  const RadioKey keys[] = {{snr, tech, band, antenna}, {snr, tech, band, std::nullopt},
                           {snr, tech, 0, std::nullopt}, {snr, std::nullopt, 0, std::nullopt}};
  for (const RadioKey& key : keys) {
    if (auto it = entries.find(key); it != entries.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

std::string_view TechName(RadioTech tech) {
  switch (tech) {
    case RadioTech::Gsm: return "GSM";
    case RadioTech::Wcdma: return "WCDMA";
    case RadioTech::Lte: return "LTE";
  }
  return "LTE";
}

std::string_view AntennaName(RadioAntenna antenna) {
  switch (antenna) {
    case RadioAntenna::Main: return "main";
    case RadioAntenna::Div: return "div";
    case RadioAntenna::M1: return "m1";
    case RadioAntenna::M2: return "m2";
  }
  return "main";
}

// The reverse of ParseKey. An antenna comes only with a band in parsed keys, so the parts stay in
// the order ParseKey expects.
std::string KeyText(const RadioKey& key) {
  if (!key.tech) return key.snr ? "snr" : "level";
  std::string text = key.snr ? "snr." : "";
  text += ToLowerAscii(TechName(*key.tech));
  if (key.band != 0) text += "." + std::to_string(key.band);
  if (key.antenna) text += "." + std::string(AntennaName(*key.antenna));
  return text;
}

std::string NumberText(double value) {
  char buf[32];
  // Four decimals match what ParseNumber accepts, so an entry survives being written and read
  // again. The point that is always printed stops the zero stripping: 100 becomes "100.0000", then
  // "100.", then "100".
  std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // Zero with a minus sign prints as "-0.0000" and would otherwise keep the sign.
  if (text == "-0") text = "0";
  return text;
}

// Stores nothing on failure; a key set twice keeps the later value.
bool RadioLevels::Set(std::string_view key, std::string_view value, std::string& error) {
  RadioKey k;
  if (!ParseKey(key, k, error)) return false;
  const std::string_view v = Trim(value);
  // Only levels can be "none". For an SNR the word falls through to ParseNumber and is refused.
  if (!k.snr && EqualsNoCase(v, "none")) {
    entries_[k] = std::nullopt;
    return true;
  }
  const auto number = k.snr ? ParseNumber(v, kLowestSnr, kHighestSnr) : ParseNumber(v, kLowestLevel, kHighestLevel);
  if (!number) {
    error = "'" + std::string(v) + "' is not " +
            (k.snr ? "an SNR from -30 to 60 dB" : "a level from -150 to 50 dBm or none") +
            " (at most four decimals)";
    return false;
  }
  entries_[k] = *number;
  return true;
}

RxLevel RadioLevels::ReceiveLevel(RadioTech tech, int band, RadioAntenna antenna) const {
  const RxLevel* found = Lookup(entries_, false, tech, band, antenna);
  // An entry holding "none" is returned as no signal; the default applies only when no key
  // matched.
  return found ? *found : RxLevel(kDefaultLevel);
}

double RadioLevels::Snr(RadioTech tech, int band, RadioAntenna antenna) const {
  const RxLevel* found = Lookup(entries_, true, tech, band, antenna);
  return found && *found ? **found : kDefaultSnr;
}

// Merges key by key and leaves both operands as they are. Specificity still decides afterwards: an
// lte=-90 in `over` does not beat an lte.3=-70 from this object on band 3.
RadioLevels RadioLevels::With(const RadioLevels& over) const {
  RadioLevels merged = *this;
  for (const auto& [key, value] : over.entries_) merged.entries_[key] = value;
  return merged;
}

std::vector<std::pair<std::string, std::string>> RadioLevels::Entries() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : entries_) out.emplace_back(KeyText(key), value ? NumberText(*value) : "none");
  return out;
}

std::vector<std::string> RadioLevels::Lines() const {
  std::vector<std::string> out;
  for (const auto& [key, value] : Entries()) out.push_back(key + " = " + value);
  return out;
}

RadioLevels ReadRadioSection(const IniFile& ini, std::vector<std::string>& problems) {
  RadioLevels levels;
  for (const IniFile::Section& section : ini.Sections()) {
    if (!EqualsNoCase(section.name, "signal")) continue;
    for (const auto& [key, value] : section.entries) {
      std::string error;
      // Bad lines are reported and skipped, so one mistake does not cost the rest of the section.
      if (!levels.Set(key, value, error)) {
        problems.push_back("[signal] " + key + "=" + value + ": " + error + "; line ignored");
      }
    }
    break;  // the first [signal] section, as every lookup of the description takes the first
  }
  return levels;
}

std::optional<int> GsmBandOfChannel(long channel) {
  // The 32768 on top separates PCS 1900 from DCS 1800, whose channel numbers overlap: 33280 is
  // 1900 while plain 512 is 1800.
  if (channel >= 32768 + 512 && channel <= 32768 + 810) return 1900;
  if ((channel >= 0 && channel <= 124) || (channel >= 975 && channel <= 1023)) return 900;
  if (channel >= 128 && channel <= 251) return 850;
  if (channel >= 512 && channel <= 885) return 1800;
  return std::nullopt;
}

// Clears the running flags but not the band, channel and antenna values, which Describe shows only
// while their flag is set. The power is dropped, so a transmitter started later reads "not set"
// until it is given one.
void RadioSession::StartNonSig() {
  nonSig = true;
  configured = false;
  rxOn = false;
  txOn = false;
  txPower.reset();
}

// Leaves nonSig and the LTE transmitter fields alone; those belong to the other command sets.
void RadioSession::LeaveTestMode() {
  testMode = false;
  gsmNonSig = false;
  ucalReady = false;
  ecalReady = false;
  ucalAntenna = 0;
  gsmRxOn = false;
  gsmMonitorOn = false;
  rxOn = false;
}

std::string RadioSession::Describe() const {
  std::string text;
  auto line = [&](const std::string& l) { text += l + "\n"; };
  if (nonSig) line("non-signalling mode (at@xns/at@xcal): on");
  if (configured) line("receiver configured, antenna number " + std::to_string(mimo));
  if (rxOn) {
    line("receiver on: " + std::string(TechName(rxTech)) + " band " + std::to_string(rxBand) + ", channel " +
         std::to_string(rxChannel) + ", antenna number " + std::to_string(rxAntenna));
  }
  if (txOn) {
    // The power is held in sixteenths of a dBm: 368 prints as 23 dBm.
    line("LTE transmitter on: band " + std::to_string(txBand) + ", channel " + std::to_string(txChannel) +
         ", power " + (txPower ? NumberText(static_cast<double>(*txPower) / 16.0) + " dBm" : std::string("not set")));
  }
  if (testMode) line("production test mode (pmode_ptest)");
  if (gsmNonSig) line("GSM non-signalling (at@gcal:set_non_sig)");
  if (ucalReady) line("WCDMA calibration initialised (ucal_init)");
  if (ecalReady) line("LTE calibration initialised (ecal_init)");
  // The monitor is mentioned only as part of a running GSM receiver.
  if (gsmRxOn) line("GSM receiver on: channel " + std::to_string(gsmChannel) + (gsmMonitorOn ? ", monitor on" : ""));
  if (text.empty()) text = "no test mode: the module works normally\n";
  return text;
}

}  // namespace testbed::modem
