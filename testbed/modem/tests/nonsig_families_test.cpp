// The non-signalling and calibration command families of each model: the lines the test tool's RF
// items send, in their order, with the answers; the levels read back through the tool's own
// token rules over COM (echo first) and over the tunnel; lines out of order or out of range; and
// the test modes ending with a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "at_module.h"
#include "laptop_folder.h"
#include "modem/at_interpreter.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::Info;
using testing::kError;
using testing::kOk;
using testing::Module;

using Entries = std::vector<std::pair<const char*, const char*>>;

// A module whose radio model holds the given signal entries.
struct SignalModule : Module {
  // Applies the entries in order after the base has set up the model. A rejected key or value is
  // reported with EXPECT_TRUE, since the ASSERT macros return from the function and cannot be used
  // in a constructor; the test then goes on with the entries that were accepted.
  SignalModule(ModelKind model, const Entries& signal) : Module(model) {
    for (const auto& [key, value] : signal) {
      std::string error;
      EXPECT_TRUE(config.radio.Set(key, value, error)) << error;
    }
  }
};

struct Step {
  const char* line;
  std::string answer;
};

// A scripted session: the steps run on one module in the order given, so a step's answer can
// depend on those before it. The name becomes part of the test name and has to be unique and made
// of letters, digits and underscores.
struct SequenceCase {
  const char* name;
  ModelKind model;
  // Level keys name the radio, the band and, where wanted, the antenna. A key without an antenna,
  // such as lte.1, sets the antennas of that band together, and the value none takes the signal
  // away. Where no entry applies, the cases show -60 dBm and an SNR of 20 dB, read as -960 and
  // 320.
  Entries signal;
  // Some steps are there for the state they leave. Setting the transmitter power after a stop is
  // an error, while stopping the K414 receiver twice is accepted, and on the K412 a receiver init
  // after the return to normal mode is refused although the same line worked earlier.
  std::vector<Step> steps;
};

// Levels mostly come back as scaled whole numbers. K414 and K416 count sixteenths of a dB: -70 dBm
// gives -70 * 16 = -1120, -50.0625 gives -801, and an SNR of 12.5 gives 200. K412 does the same
// for WCDMA but counts eighths for LTE, so -60 gives -480, and -50.0625, at -400.5, becomes -401.
// P270 GSM counts sixteenths above -110: (-70 + 110) * 16 = 640. P270 WCDMA answers in plain dBm.
const SequenceCase kSequences[] = {
    {"K414WcdmaMain",
     ModelKind::K414,
     {{"wcdma.1.main", "-70"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)", kOk},
      {"at@xns:nonsig_rssi(-1120)", Info("nonsig_rssi: {{-1120,0},{0,0},{0,0}}")},
      {"at@xns:nonsig_rx_stop()", kOk}}},
    {"K414LteDiversityFillsItsOwnPlace",
     ModelKind::K414,
     {{"lte.1.div", "-50.0625"}, {"lte.1.main", "-20"}},
     {{"AT@XNS:INIT()", kOk},
      {"at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)", kOk},
      {"at@xns:nonsig_rssi(-800)", Info("nonsig_rssi: {{0,-801},{0,0},{0,0}}")},
      {"at@xns:nonsig_rx_get_snr_fo(1000, 1)", Info("0 {0,320}")}}},
    {"K414WithoutSignalReadsAllZero",
     ModelKind::K414,
     {{"lte.7", "none"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rat_nonsig_rx_start(2,7,3110,2,0,-1120,0)", kOk},
      {"at@xns:nonsig_rssi(-1120)", Info("nonsig_rssi: {{0,0},{0,0},{0,0}}")},
      {"at@xns:nonsig_rx_get_snr_fo(1000, 1)", Info("1 {0,0}")},
      {"at@xns:nonsig_rx_stop()", kOk},
      {"at@xns:nonsig_rx_stop()", kOk}}},
    {"K414SnrMain",
     ModelKind::K414,
     {{"snr.wcdma.1", "12.5"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rat_nonsig_rx_start( 1, 1, 10705, 0, 0, -1120, 0 )", kOk},
      {"at@xns:nonsig_rx_get_snr_fo(1000,1)", Info("0 {200,0}")}}},
    {"K414ReceiverAfterTheTransmitterInit",
     ModelKind::K414,
     {},
     {{"at@xcal:init()", kOk},
      {"at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-960,0)", kOk},
      {"at@xns:nonsig_rssi(-960)", Info("nonsig_rssi: {{-960,0},{0,0},{0,0}}")}}},
    {"K416WcdmaMain",
     ModelKind::K416,
     {{"wcdma.1.main", "-70"}, {"wcdma.1.div", "-72.5"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rx_cfg({{1,2,1,10705,3,0,1}})", kOk},
      {"at@xns:rx_start(-1600)", kOk},
      {"at@rx_rssi(1)", Info("0 {-1120,0}")},  // the receiver measures the main antenna it was set up for
      {"at@xns:rx_stop()", kOk},
      {"at@xns:!", kOk}}},
    {"K416LteFourAntennas",
     ModelKind::K416,
     {{"lte.1.m1", "-81"}, {"lte.1.m2", "-82"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rx_cfg({{1,3,1,310,3,0,15}})", kOk},
      {"at@xns:rx_start(-1600)", kOk},
      {"at@rx_rssi(129)", Info("0 {-1312,-1296}")},
      {"at@rx_rssi(1)", Info("0 {-960,-960}")}}},
    {"K416WithoutSignalOnOneAntenna",
     ModelKind::K416,
     {{"lte.1.div", "none"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rx_cfg({ {1,3,1,310,3,0,2} })", kOk},
      {"at@xns:rx_start(-800)", kOk},
      {"at@rx_rssi(1)", Info("1 {0,0}")}}},
    {"K416DivReadsTheDiversityAntennaOnly",
     ModelKind::K416,
     {{"lte.1.main", "-60"}, {"lte.1.div", "-72.5"}},
     {{"at@xns:init()", kOk},
      {"at@xns:rx_cfg({{1,3,1,310,3,0,2}})", kOk},
      {"at@xns:rx_start(-800)", kOk},
      {"at@rx_rssi(1)", Info("0 {0,-1160}")}}},
    {"K414LteTransmitterOnAndOff",
     ModelKind::K414,
     {},
     {{"at@xcal:init()", kOk},
      {"at@xcal:nonsig_4g_tx_parameters(5,6,6)", kOk},
      {"at@xcal:nonsig_4g_tx_start(3,1300,0)", kOk},
      {"at@xcal:nonsig_4g_tx_set_pwr(368)", kOk},
      {"at@xcal:nonsig_tx_stop()", kOk},
      {"at@xcal:nonsig_4g_tx_set_pwr(368)", kError}}},
    {"K416LteTransmitterAfterTheReceiverInit",
     ModelKind::K416,
     {},
     {{"at@xns:init()", kOk},
      {"at@xcal:nonsig_4g_tx_parameters(5,6,6)", kOk},
      {"at@xcal:nonsig_4g_tx_start(3,1300,0)", kOk},
      {"at@xcal:nonsig_4g_tx_set_pwr(-160)", kOk},
      {"at@xns:!", kOk},
      {"at@xcal:nonsig_tx_stop()", kError}}},
    {"K412TestModeAndBothReceivers",
     ModelKind::K412,
     {{"wcdma.1.main", "-70"}, {"lte.1.main", "-60"}, {"lte.1.div", "-50.0625"}},
     {{"at@ucal:", kOk},
      {"at@prodctrl:set_mode(pmode_ptest)", kOk},
      {"at@gcal:set_non_sig()", kOk},
      {"at@ucal:ucal_init()", kOk},
      {"at@ecal:ecal_init()", kOk},
      {"at@ucal:ucal_rx_start(-1, 10705, 1, 0)", kOk},
      {"at@ucal:ucal_get_rx_ant_rssi()", Info("rssi = -1120")},
      {"at@ucal:ucal_rx_stop(-1, 0)", kOk},
      {"at@ecal:ecal_rx_start(1, 310, 3, 2)", kOk},
      {"at@ecal:ecal_rx_rssi()", Info("-480,-401")},
      {"at@ecal:ecal_rx_stop()", kOk},
      {"at@prodctrl:set_mode(pmode_normal)", kOk},
      {"at@ucal:", kOk},
      {"at@gcal:set_non_sig()", kOk},
      {"at@ucal:ucal_init()", kError}}},
    {"K412InitialisationInALaterRun",
     ModelKind::K412,
     {},
     {{"at@prodctrl:set_mode(pmode_ptest)", kOk},
      {"at@ucal:ucal_init()", kOk},
      {"at@ucal:", kOk},
      {"at@gcal:set_non_sig()", kOk},
      {"at@ucal:ucal_init()", kOk},
      {"at@ecal:ecal_init()", kOk},
      {"at@ucal:ucal_rx_start(-1, 10700, 1, 1)", kOk},
      {"at@ucal:ucal_rx_stop(-1,0)", kOk}}},
    {"P270WcdmaDiversity",
     ModelKind::P270,
     {{"wcdma.1.div", "-70.25"}},
     {{"AT+COPS=2", kOk},
      {"at@prodctrl:set_mode(pmode_ptest)", kOk},
      {"at@gcal:set_non_sig()", kOk},
      {"at@ucal:ucal_init()", kOk},
      {"at@ucal:ucal_rx_set_antenna(1)", kOk},
      {"at@ucal:ucal_rx_start_v2(-1, 10695, 1)", kOk},
      {"at@ucal:ucal_get_rx_ant_rssi()", Info("rx_ant_rssi: 1, -70.25 [dBm]")},
      {"at@ucal:ucal_rx_stop(-1, 0)", kOk},
      {"at@prodctrl:set_mode(pmode_normal)", kOk},
      {"at@ucal:!", kOk},
      {"at@ucal:ucal_get_rx_ant_rssi()", kError}}},
    {"P270GsmPcs1900",
     ModelKind::P270,
     {{"gsm.1900", "-70"}},
     {{"at@gcal:set_non_sig()", kOk},
      {"at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})", kOk},
      {"at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)", kOk},
      {"at@gcal:mon_setup(0,0,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", Info("gain = 0")},
      {"at@gcal:rx_setup(1,33368,0,0,1250,{-70,0,0,0,0,0,0,0})", kOk},
      {"at@gcal:tx_setup(0, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 0, 0, 0)", kOk},
      {"at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", Info("gain = 0")},
      {"at@gcal:get_rxlev()", Info("rxlev = 640")}}},
};

class CommandSequence : public ::testing::TestWithParam<SequenceCase> {};

// Plays a case through one module, so that inits, starts and stops take effect on the lines after
// them. Antenna places are checked this way too: on K414 a diversity receiver fills the second
// number and leaves 0 in the first, and on K416 query 129 gives m2 before m1, so levels -82 and
// -81 read as {-1312,-1296}.
TEST_P(CommandSequence, AnswersEachLineAsTheModuleDoes) {
  const SequenceCase& c = GetParam();
  SignalModule m(c.model, c.signal);
  for (const Step& step : c.steps) EXPECT_EQ(m.At(step.line), step.answer) << step.line;
}

// Makes one test per table row and names it after the row; two rows with the same name in a table
// would be rejected by the framework.
INSTANTIATE_TEST_SUITE_P(Families, CommandSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the levels as the test tool's items read them -------------------------------------------

std::string Format(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The answer with blanks and line ends cut from both ends, as the item exchange leaves it.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone has no first character to keep and returns empty, so the search from the
  // end below is sure to find one.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Splits like strtok: runs of separators count as one, leading ones are skipped.
std::vector<std::string> Tokens(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  size_t at = 0;
  // Each pass skips separators to the next token and then runs to its end. For the last token end
  // may be npos: the subtraction gives a length that reaches past the text, substr stops at its
  // end, and the next search from npos finds nothing and ends the loop.
  while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
    const size_t end = text.find_first_of(separators, at);
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// K414 level: past the first word (the echo, or the answer's leading word), the value starts after
// the next minus sign and runs to "," (main) or "}" (div); its magnitude x 0.0625 as "-%.2f".
std::string K414Level(const std::string& answer, bool div) {
  // Worked through for COM: the echo at@xns:nonsig_rssi(-1120) is the first word and has a minus
  // sign of its own, so the search must start behind it. In {{-1120,0}, the main read takes 1120
  // up to the comma, and 1120 * 0.0625 = 70, written as -70.00. Over the tunnel the first word is
  // nonsig_rssi: and the rest is the same.
  const std::string a = Trimmed(answer);
  const size_t wordEnd = a.find_first_of(" \t\r\n", a.find_first_not_of(" \t\r\n"));
  if (wordEnd == std::string::npos) return "no first word";
  // Finds the first negative number, not the one at a fixed place. A div read relies on the main
  // place holding 0 without a sign, as in {{0,-801}, where 801 * 0.0625 = 50.0625 is written as
  // -50.06.
  const size_t minus = a.find('-', wordEnd + 1);
  if (minus == std::string::npos) return "no minus sign";
  const size_t end = a.find(div ? '}' : ',', minus + 1);
  return Format("-%.2f", std::atof(a.substr(minus + 1, end - minus - 1).c_str()) * 0.0625);
}
std::string K414LevelMain(const std::string& a) { return K414Level(a, false); }
std::string K414LevelDiv(const std::string& a) { return K414Level(a, true); }

// K414 SNR and K416 level: the first line holding "{" and "}", first word "0", the second word's
// first part (leading "{" gone) or second part (trailing "}" gone), x 0.0625 as "%.2f".
std::string BraceLine(const std::string& answer, bool second) {
  std::string line;
  // The echoes of these queries hold no braces, so the search passes over them and the same code
  // serves COM and tunnel.
  for (const std::string& l : Tokens(Trimmed(answer), "\n")) {
    if (l.find('{') != std::string::npos && l.find('}') != std::string::npos) {
      line = l;
      break;
    }
  }
  const auto words = Tokens(line, " ");
  // A first word other than 0 means there is no level to read: without a signal the module answers
  // 1 {0,0}, which ends up as ERROR and not as 0.00.
  if (words.size() < 2 || words[0] != "0") return "ERROR";
  const auto parts = Tokens(words[1], ",");
  std::string part = second ? (parts.size() > 1 ? parts[1] : "") : parts[0];
  if (!second) part = part.substr(part.find_first_not_of('{'));
  while (!part.empty() && (part.back() == '}' || part.back() == '\r' || part.back() == '\n')) part.pop_back();
  // For 0 {0,-1160} the second part has lost its brace and the line end by now, and -1160 * 0.0625
  // gives -72.50.
  return Format("%.2f", std::atof(part.c_str()) * 0.0625);
}
std::string BraceFirst(const std::string& a) { return BraceLine(a, false); }
std::string BraceSecond(const std::string& a) { return BraceLine(a, true); }

// K412 WCDMA and P270 GSM: the second token at "=", "," and blanks.
std::string SecondToken(const std::string& answer, double scale, double offset) {
  // Line ends are not separators here, so a COM echo stays glued to the leading word as one token,
  // and the value is the second token over both channels. For rssi = -1120 that token also carries
  // the OK behind it, and atof stops at the line end; -1120 * 0.0625 = -70.00.
  const auto tokens = Tokens(answer, "=, ");
  if (tokens.size() < 2) return "too few tokens";
  return Format("%.2f", std::atof(Trimmed(tokens[1]).c_str()) * scale + offset);
}
std::string K412Wcdma(const std::string& a) { return SecondToken(a, 0.0625, 0); }
std::string P270Gsm(const std::string& a) { return SecondToken(a, 0.0625, -110); }

// K412 LTE: tokens at commas, blanks, tabs and line ends; the echo (COM only) passed over; main
// the first value, div the next; x 0.125. `com` is set by the case runner.
bool g_com = false;
std::string K412Lte(const std::string& answer, bool div) {
  const auto tokens = Tokens(answer, ", \t\r\n");
  // Line ends do separate tokens here, so an echo takes a place of its own. Over COM the tokens
  // are the echo, -480, -401 and OK, which puts div at 1 + 1 = 2; over the tunnel it is at 1.
  const size_t at = (g_com ? 1 : 0) + (div ? 1 : 0);
  if (tokens.size() <= at) return "too few tokens";
  // One step is an eighth: a level of -63.3 is answered as -506, and -506 * 0.125 = -63.25.
  return Format("%.2f", std::atof(tokens[at].c_str()) * 0.125);
}
std::string K412LteMain(const std::string& a) { return K412Lte(a, false); }
std::string K412LteDiv(const std::string& a) { return K412Lte(a, true); }

// P270 WCDMA: the text between the first "," and the next "[", as it stands.
std::string P270Wcdma(const std::string& answer) {
  // This finds the right comma over COM as well, because the echo of this query has none. From
  // rx_ant_rssi: 1, -70.25 [dBm] the text between comma and bracket is -70.25, already in dBm, so
  // no scale is applied.
  const size_t comma = answer.find(',');
  if (comma == std::string::npos) return "no comma";
  const size_t bracket = answer.find('[', comma);
  return Format("%.2f", std::atof(Trimmed(answer.substr(comma + 1, bracket - comma - 1)).c_str()));
}

// Describes one level reading from start to finish: the signal is put in, the setup lines start
// the receiver, and the query's answer goes through read, which has to give value.
struct ReadCase {
  const char* name;
  ModelKind model;
  Entries signal;
  std::vector<const char*> setup;
  const char* query;
  std::string (*read)(const std::string& answer);
  // Two decimals of the level after the module's own rounding, so it can differ from the signal
  // entry: -50.03 on K414 is read as -50.00.
  const char* value;  // as the item writes it
};

// Several levels sit between two steps to pin the rounding. On K414 -50.03 * 16 = -800.48 is
// answered as -800. The K416 value -99.9375 is exactly -1599 sixteenths and prints as -99.94. In
// the P270 GSM rows the channel picks the band: 33368 reads the 1900 entry, and 62 reads the 900
// entry even with a stronger 1900 one present.
const ReadCase kReads[] = {
    {"K414WcdmaMain", ModelKind::K414, {{"wcdma.1.main", "-70"}},
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)"}, "at@xns:nonsig_rssi(-1120)",
     K414LevelMain, "-70.00"},
    {"K414LteDivSixteenthAboveTheLimit", ModelKind::K414, {{"lte.1.div", "-50.0625"}},
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)"}, "at@xns:nonsig_rssi(-800)", K414LevelDiv,
     "-50.06"},
    {"K414RoundsToTheNearestSixteenth", ModelKind::K414, {{"lte.1", "-50.03"}},
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,1,310,2,0,-800,0)"}, "at@xns:nonsig_rssi(-800)", K414LevelMain,
     "-50.00"},
    {"K414SnrDiv", ModelKind::K414, {{"snr.lte.1.div", "9.5"}},
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)"}, "at@xns:nonsig_rx_get_snr_fo(1000, 1)",
     BraceSecond, "9.50"},
    {"K416WcdmaMain", ModelKind::K416, {{"wcdma.1.main", "-100"}},
     {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(1)", BraceFirst,
     "-100.00"},
    {"K416WcdmaDiv", ModelKind::K416, {{"wcdma.1.div", "-99.9375"}},
     {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,2}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(1)", BraceSecond,
     "-99.94"},
    {"K416LteM1", ModelKind::K416, {{"lte.1.m1", "-81.5625"}},
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,15}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(129)",
     BraceSecond, "-81.56"},
    {"K416LteM2", ModelKind::K416, {{"lte.1.m2", "-82"}},
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,15}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(129)",
     BraceFirst, "-82.00"},
    {"K412WcdmaDiv", ModelKind::K412, {{"wcdma.1.div", "-70.25"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()", "at@ucal:ucal_rx_start(-1, 10705, 1, 1)"},
     "at@ucal:ucal_get_rx_ant_rssi()", K412Wcdma, "-70.25"},
    {"K412LteMain", ModelKind::K412, {{"lte.3.main", "-45.5"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ecal:ecal_init()", "at@ecal:ecal_rx_start(3, 1310, 3, 1)"},
     "at@ecal:ecal_rx_rssi()", K412LteMain, "-45.50"},
    {"K412LteDivEighths", ModelKind::K412, {{"lte.3.div", "-63.3"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ecal:ecal_init()", "at@ecal:ecal_rx_start(3, 1310, 3, 2)"},
     "at@ecal:ecal_rx_rssi()", K412LteDiv, "-63.25"},
    {"P270GsmPcs", ModelKind::P270, {{"gsm.1900", "-102.5"}},
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(1,33368,0,0,1250,{-100,0,0,0,0,0,0,0})",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})"},
     "at@gcal:get_rxlev()", P270Gsm, "-102.50"},
    {"P270Gsm900", ModelKind::P270, {{"gsm.900", "-70"}, {"gsm.1900", "-30"}},
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})"},
     "at@gcal:get_rxlev()", P270Gsm, "-70.00"},
    {"P270WcdmaThreeDecimals", ModelKind::P270, {{"wcdma.8", "-50.004"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()", "at@ucal:ucal_rx_set_antenna(0)",
      "at@ucal:ucal_rx_start_v2(-1, 2932, 8)"},
     "at@ucal:ucal_get_rx_ant_rssi()", P270Wcdma, "-50.00"},
};

class LevelRead : public ::testing::TestWithParam<ReadCase> {};

// Checks that a level put into the radio model comes out unchanged, apart from rounding, after the
// module's answer and the tool's reading rules. Both sides have to agree on scale, antenna place
// and framing for this to hold.
TEST_P(LevelRead, TheItemsTokenRulesGiveTheLevelSetOverComAndTunnel) {
  const ReadCase& c = GetParam();
  for (const bool com : {true, false}) {
    SCOPED_TRACE(com ? "COM, echo first" : "tunnel");
    SignalModule m(c.model, c.signal);
    // Looks for OK inside the answer because some setup lines, such as mon_setup, answer with text
    // before it.
    for (const char* line : c.setup) ASSERT_THAT(m.At(line), HasSubstr("OK")) << line;
    const std::string answer = m.At(c.query);
    ASSERT_THAT(answer, HasSubstr("OK"));
    // Has to be set before read is called: K412Lte uses it to decide whether to skip a token, and
    // the function pointer leaves no room to pass it.
    g_com = com;
    // The module's answer comes without an echo, so the COM form is made here from the query, \r
    // and the answer.
    EXPECT_EQ(c.read(com ? std::string(c.query) + "\r" + answer : answer), c.value) << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, LevelRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// --- lines a module refuses ------------------------------------------------------------------

struct RefusedLineCase {
  const char* name;
  ModelKind model;
  // On K412 and in the P270 GSM row a missing signal makes the level query itself fail, unlike
  // K414 and K416, which answer zeros with OK. The K412 LTE query answers both antennas at once,
  // so none on div alone is enough to make it fail.
  Entries signal;
  std::vector<const char*> before;
  const char* line;
};

// Rows cover a line sent too early, after its mode has ended, with wrong arguments, or to a model
// that lacks it. A power of 481 is 30.0625 dBm, one step above 30 dBm, while 368, 23 dBm, is
// accepted in the sequences. Query 129 needs an LTE receiver set up with antenna value 15: it is
// refused with value 1, and on WCDMA even with 15.
const RefusedLineCase kRefused[] = {
    {"K414LevelBeforeStart", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:nonsig_rssi(-1120)"},
    {"K414SnrBeforeStart", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:nonsig_rx_get_snr_fo(1000, 1)"},
    {"K414StartBeforeInit", ModelKind::K414, {}, {}, "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)"},
    {"K414StopBeforeInit", ModelKind::K414, {}, {}, "at@xns:nonsig_rx_stop()"},
    {"K414LevelAfterStop", ModelKind::K414, {},
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)", "at@xns:nonsig_rx_stop()"},
     "at@xns:nonsig_rssi(-1120)"},
    {"K414UnknownRat", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:rat_nonsig_rx_start(3,1,10705,0,0,-1120,0)"},
    {"K414AntennaTwo", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:rat_nonsig_rx_start(1,1,10705,0,2,-1120,0)"},
    {"K414SixArguments", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120)"},
    {"K414ChannelNotANumber", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:rat_nonsig_rx_start(1,1,107x5,0,0,-1120,0)"},
    {"K414InitWithArgument", ModelKind::K414, {}, {}, "at@xns:init(1)"},
    {"K414UnknownXnsCommand", ModelKind::K414, {}, {"at@xns:init()"}, "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})"},
    {"K416StartBeforeConfiguration", ModelKind::K416, {}, {"at@xns:init()"}, "at@xns:rx_start(-1600)"},
    {"K416ConfigurationBeforeInit", ModelKind::K416, {}, {}, "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})"},
    {"K416LevelBeforeStart", ModelKind::K416, {}, {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})"},
     "at@rx_rssi(1)"},
    {"K416FourAntennaReadOnTwo", ModelKind::K416, {},
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,1}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(129)"},
    {"K416FourAntennaReadOnWcdma", ModelKind::K416, {},
     {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,15}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(129)"},
    {"K416UnknownLevelQuery", ModelKind::K416, {},
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,1}})", "at@xns:rx_start(-1600)"}, "at@rx_rssi(2)"},
    {"K416AntennaThree", ModelKind::K416, {}, {"at@xns:init()"}, "at@xns:rx_cfg({{1,3,1,310,3,0,3}})"},
    {"K416SingleBraces", ModelKind::K416, {}, {"at@xns:init()"}, "at@xns:rx_cfg({1,3,1,310,3,0,1})"},
    {"K416UnclosedBrace", ModelKind::K416, {}, {"at@xns:init()"}, "at@xns:rx_cfg({{1,3,1,310,3,0,1})"},
    {"K416LevelAfterLeavingTheMode", ModelKind::K416, {},
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,1}})", "at@xns:rx_start(-1600)", "at@xns:!"},
     "at@rx_rssi(1)"},
    {"K416HasNoK414Receiver", ModelKind::K416, {}, {"at@xns:init()"},
     "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)"},
    {"TransmitterPowerBeforeStart", ModelKind::K414, {}, {"at@xcal:init()"}, "at@xcal:nonsig_4g_tx_set_pwr(368)"},
    {"TransmitterStartBeforeInit", ModelKind::K416, {}, {}, "at@xcal:nonsig_4g_tx_start(3,1300,0)"},
    {"TransmitterParametersBeforeInit", ModelKind::K414, {}, {}, "at@xcal:nonsig_4g_tx_parameters(5,6,6)"},
    {"TransmitterPowerAbove30dBm", ModelKind::K414, {}, {"at@xcal:init()", "at@xcal:nonsig_4g_tx_start(3,1300,0)"},
     "at@xcal:nonsig_4g_tx_set_pwr(481)"},
    {"TransmitterPowerNotANumber", ModelKind::K414, {}, {"at@xcal:init()", "at@xcal:nonsig_4g_tx_start(3,1300,0)"},
     "at@xcal:nonsig_4g_tx_set_pwr(23dBm)"},
    {"K412HasNoTransmitter", ModelKind::K412, {}, {}, "at@xcal:init()"},
    {"K412WcdmaInitOutsideTestMode", ModelKind::K412, {}, {}, "at@ucal:ucal_init()"},
    {"K412LteInitOutsideTestMode", ModelKind::K412, {}, {"at@gcal:set_non_sig()"}, "at@ecal:ecal_init()"},
    {"K412UnknownMode", ModelKind::K412, {}, {}, "at@prodctrl:set_mode(pmode_fast)"},
    {"K412WcdmaStartBeforeInit", ModelKind::K412, {}, {"at@prodctrl:set_mode(pmode_ptest)"},
     "at@ucal:ucal_rx_start(-1, 10705, 1, 0)"},
    {"K412WcdmaLevelBeforeStart", ModelKind::K412, {}, {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()"},
     "at@ucal:ucal_get_rx_ant_rssi()"},
    {"K412LteLevelWhileWcdmaRuns", ModelKind::K412, {},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()", "at@ecal:ecal_init()",
      "at@ucal:ucal_rx_start(-1, 10705, 1, 0)"},
     "at@ecal:ecal_rx_rssi()"},
    {"K412LteAntennaZero", ModelKind::K412, {}, {"at@prodctrl:set_mode(pmode_ptest)", "at@ecal:ecal_init()"},
     "at@ecal:ecal_rx_start(1, 310, 3, 0)"},
    {"K412LevelWithoutSignal", ModelKind::K412, {{"wcdma.1.main", "none"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()", "at@ucal:ucal_rx_start(-1, 10705, 1, 0)"},
     "at@ucal:ucal_get_rx_ant_rssi()"},
    {"K412LteLevelWithoutSignalOnOneAntenna", ModelKind::K412, {{"lte.1.div", "none"}},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ecal:ecal_init()", "at@ecal:ecal_rx_start(1, 310, 3, 1)"},
     "at@ecal:ecal_rx_rssi()"},
    {"K412LevelAfterNormalMode", ModelKind::K412, {},
     {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()", "at@ucal:ucal_rx_start(-1, 10705, 1, 0)",
      "at@prodctrl:set_mode(pmode_normal)"},
     "at@ucal:ucal_get_rx_ant_rssi()"},
    {"K412HasNoGsmReceiver", ModelKind::K412, {}, {"at@gcal:set_non_sig()"},
     "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})"},
    {"P270GsmSetupBeforeNonSignalling", ModelKind::P270, {}, {},
     "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})"},
    {"P270GsmChannelOutsideEveryBand", ModelKind::P270, {}, {"at@gcal:set_non_sig()"},
     "at@gcal:rx_setup(1,300,0,0,1250,{-70,0,0,0,0,0,0,0})"},
    {"P270GsmLevelWithoutMonitor", ModelKind::P270, {},
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})"}, "at@gcal:get_rxlev()"},
    {"P270GsmLevelWithTheReceiverOff", ModelKind::P270, {},
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})",
      "at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})"},
     "at@gcal:get_rxlev()"},
    {"P270GsmLevelWithoutSignal", ModelKind::P270, {{"gsm", "none"}},
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})"},
     "at@gcal:get_rxlev()"},
    {"P270GsmSetupWithFiveArguments", ModelKind::P270, {}, {"at@gcal:set_non_sig()"},
     "at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0)"},
    {"P270AntennaBeforeInit", ModelKind::P270, {}, {"at@prodctrl:set_mode(pmode_ptest)"},
     "at@ucal:ucal_rx_set_antenna(0)"},
    {"P270WcdmaLevelBeforeStart", ModelKind::P270, {}, {"at@prodctrl:set_mode(pmode_ptest)", "at@ucal:ucal_init()"},
     "at@ucal:ucal_get_rx_ant_rssi()"},
    {"P270HasNoLteCalibration", ModelKind::P270, {}, {"at@prodctrl:set_mode(pmode_ptest)"}, "at@ecal:ecal_init()"},
    {"K414HasNoCalibrationMode", ModelKind::K414, {}, {}, "at@prodctrl:set_mode(pmode_ptest)"},
};

class RefusedLine : public ::testing::TestWithParam<RefusedLineCase> {};

TEST_P(RefusedLine, AnswersError) {
  const RefusedLineCase& c = GetParam();
  SignalModule m(c.model, c.signal);
  // Stops if the preparation fails; otherwise the last line could be refused for a different
  // reason and the test would still pass.
  for (const char* line : c.before) ASSERT_THAT(m.At(line), HasSubstr("OK")) << line;
  EXPECT_EQ(m.At(c.line), kError);
}

INSTANTIATE_TEST_SUITE_P(Families, RefusedLine, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the test modes on the modem --------------------------------------------------------------

TEST(TestModes, EndWithARestartButNotWithAReload) {
  testing::LaptopFolder laptop("model=K414\nrestart_ms=1000\n");
  testing::ManualClock clock;
  Modem modem({laptop.root(), clock.Function(), 1.0});
  // A silent module gives no answer; value_or turns that into text, so such a reply fails a
  // comparison instead of being dereferenced while empty.
  auto at = [&](const char* line) { return modem.ExecuteAt(Channel::Com, line).answer.value_or("(none)"); };
  ASSERT_EQ(at("at@xns:init()"), kOk);
  ASSERT_EQ(at("at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-1120,0)"), kOk);
  ASSERT_EQ(at("at@xcal:nonsig_4g_tx_start(3,1300,0)"), kOk);
  ASSERT_EQ(at("at@xcal:nonsig_4g_tx_set_pwr(368)"), kOk);
  EXPECT_THAT(modem.DescribeRadio(), HasSubstr("LTE transmitter on: band 3, channel 1300, power 23 dBm"));

  modem.ReloadState();
  // The receiver is still running after the reload. It reads -960, the -60 dBm of a radio without
  // signal entries, and not the -1120 given at the start, so that argument does not set the level.
  EXPECT_THAT(at("at@xns:nonsig_rssi(-1120)"), HasSubstr("{{-960,0}"));

  ASSERT_EQ(at("AT+CFUN=15"), kOk);
  // One millisecond past the restart time of 1000 ms. Before that time is up the module would be
  // silent, which gives (none) and not the ERROR expected below.
  clock.now += std::chrono::milliseconds(1001);
  EXPECT_EQ(at("at@xns:nonsig_rssi(-1120)"), kError);
  EXPECT_EQ(at("at@xcal:nonsig_4g_tx_set_pwr(368)"), kError);
  EXPECT_THAT(modem.DescribeRadio(), HasSubstr("no test mode"));
}

TEST(TestModes, ALevelSetMeetsTheNextRead) {
  testing::LaptopFolder laptop("model=K416\n");
  // Appends a section to the description the folder wrote; this has to come before the modem is
  // made, which reads it then.
  std::ofstream(layout::LaptopDescription(laptop.root()), std::ios::app) << "[signal]\nlte.1=-70\n";
  Modem modem(laptop.root());
  // All four antennas, so that the pair reads main and div.
  for (const char* line : {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,15}})", "at@xns:rx_start(-1120)"}) {
    ASSERT_EQ(modem.ExecuteAt(Channel::Tunnel, line).answer, kOk) << line;
  }
  EXPECT_EQ(modem.ExecuteAt(Channel::Tunnel, "at@rx_rssi(1)\r\n").answer, Info("0 {-1120,-1120}"));
  std::string error;
  // The running receiver picks up the new level without a new start: -95 * 16 = -1520 in the main
  // place, while div keeps its -70 dBm.
  ASSERT_TRUE(modem.SetRadioLevel("lte.1.main", "-95", error)) << error;
  EXPECT_EQ(modem.ExecuteAt(Channel::Tunnel, "at@rx_rssi(1)\r\n").answer, Info("0 {-1520,-1120}"));
  // Goes back to the level in the description, -70 dBm, and not to the -60 dBm used without an
  // entry.
  modem.ResetRadioLevels();
  EXPECT_EQ(modem.ExecuteAt(Channel::Tunnel, "at@rx_rssi(1)\r\n").answer, Info("0 {-1120,-1120}"));
}

}  // namespace
}  // namespace testbed::modem
