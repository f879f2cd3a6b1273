// The signal around the module on the test line: the level the signal generator puts on each
// technology, band and antenna, and the signal-to-noise ratio the receiver sees; and what the
// module's non-signalling test modes are doing right now (receiver, transmitter, test mode).
//
// Levels come from the [signal] section of the laptop description and from `testbed signal set`,
// one `key = value` each:
//   level                      default receive level, dBm (-60 when not given)
//   snr                        default SNR, dB (20 when not given)
//   <tech>[.<band>[.<antenna>]]         receive level, dBm, or `none` (no signal)
//   snr.<tech>[.<band>[.<antenna>]]     SNR, dB
// <tech> is gsm, wcdma or lte; <band> a GSM band (850, 900, 1800, 1900) or a WCDMA/LTE band
// number (1 to 255); <antenna> main, div (not GSM), m1 or m2 (LTE only). The most specific key
// that matches applies. A number has at most three digits before and four after the point.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ini.h"

namespace testbed::modem {

enum class RadioTech { Gsm, Wcdma, Lte };
enum class RadioAntenna { Main, Div, M1, M2 };

std::string_view TechName(RadioTech tech);        // "GSM", "WCDMA", "LTE"
std::string_view AntennaName(RadioAntenna antenna);  // "main", "div", "m1", "m2"

inline constexpr double kDefaultLevel = -60.0;  // dBm
inline constexpr double kDefaultSnr = 20.0;     // dB

// A receive level in dBm; nothing: no signal on that band and antenna.
using RxLevel = std::optional<double>;

struct RadioKey {
  bool snr = false;
  std::optional<RadioTech> tech;  // none: every technology (the keys `level` and `snr`)
  int band = 0;              // 0: every band
  std::optional<RadioAntenna> antenna;
  auto operator<=>(const RadioKey&) const = default;
};

class RadioLevels {
 public:
  // Takes one `key = value`; false, with `error` saying why, when either cannot be used.
  bool Set(std::string_view key, std::string_view value, std::string& error);

  RxLevel ReceiveLevel(RadioTech tech, int band, RadioAntenna antenna) const;
  double Snr(RadioTech tech, int band, RadioAntenna antenna) const;

  // These entries with those of `over` replacing or added.
  RadioLevels With(const RadioLevels& over) const;
  bool Empty() const { return entries_.empty(); }
  // "key = value" per entry, in key order.
  std::vector<std::string> Lines() const;
  // The entries as `key`, `value` pairs, as Set takes them.
  std::vector<std::pair<std::string, std::string>> Entries() const;

 private:
  const RxLevel* Find(const RadioKey& key) const;
  std::map<RadioKey, RxLevel> entries_;
};

std::string KeyText(const RadioKey& key);
// A level or SNR as the entries write it: up to four decimals, no trailing zeros ("-70.5").
std::string NumberText(double value);

// Reads the entries of the [signal] section; each entry that cannot be used is left out and named
// in `problems` ("[signal] lte.3.main=abc: ...").
RadioLevels ReadRadioSection(const IniFile& ini, std::vector<std::string>& problems);

// The GSM band of an absolute channel number as the calibration receiver takes it (PCS 1900
// channels carry 32768 on top); nothing for a number outside every band.
std::optional<int> GsmBandOfChannel(long channel);

// What the module's test modes are doing; lost when the module restarts.
struct RadioSession {
  // Non-signalling mode of the K414 and K416 (at@xns:init() or at@xcal:init()).
  bool nonSig = false;
  // K416: the receiver configuration of at@xns:rx_cfg.
  bool configured = false;
  int mimo = 0;
  // The receiver: technology, band, channel and the model's antenna number.
  bool rxOn = false;
  RadioTech rxTech = RadioTech::Lte;
  int rxBand = 0;
  long rxChannel = 0;
  int rxAntenna = 0;
  // The LTE transmitter (at@xcal:), power in 1/16 dBm once set.
  bool txOn = false;
  int txBand = 0;
  long txChannel = 0;
  std::optional<long> txPower;
  // K412 and P270 calibration: production test mode, the command sets initialised.
  bool testMode = false;
  bool gsmNonSig = false;
  bool ucalReady = false;
  bool ecalReady = false;
  int ucalAntenna = 0;  // P270: at@ucal:ucal_rx_set_antenna
  // P270 GSM receiver and monitor.
  bool gsmRxOn = false;
  long gsmChannel = 0;
  bool gsmMonitorOn = false;

  // at@xns:init() and at@xcal:init(): non-signalling mode from its start, receiver and
  // transmitter stopped.
  void StartNonSig();
  // Production test mode left (pmode_normal): calibration set-up, receivers and monitor gone.
  void LeaveTestMode();

  std::string Describe() const;
};

struct RadioState {
  RadioLevels overrides;  // set by `testbed signal set`, stored
  RadioSession session;   // not stored
};

}  // namespace testbed::modem
