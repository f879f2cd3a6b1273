/*
 * Turns one command line into an AtOutcome: the answer text plus flags for a changed state and a
 * restart. InterpretAt builds an Interpreter over the caller's config and state; Run trims and
 * checks the line, then offers it to the family interpreters in turn, and the first to return a
 * value settles the answer. What is left goes by its third character to Vendor, Extended or Basic.
 * Results that later commands need stay in ModemState, such as a channel opened by +CCHO and used
 * by +CGLA.
 */
#include "modem/at_interpreter.h"
#include "modem/at_text.h"
#include "modem/at_ant_gpo.h"
#include "modem/at_ant_tuning.h"
#include "modem/at_cal_k412.h"
#include "modem/at_cal_p270.h"
#include "modem/at_lte_tx.h"
#include "modem/at_nonsig_k414.h"
#include "modem/at_nonsig_k416.h"
#include "modem/at_nvm.h"
#include "modem/at_p270_bodysar.h"
#include "modem/at_tas.h"
#include "modem/at_tx_power.h"
#include "modem/at_xact.h"
#include "modem/at_usb_mode.h"
#include "protocol/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace testbed::modem {

namespace {

// Sent for an absent card and, by +CCID and +CIMI, also for one that is present but locked.
constexpr std::string_view kCmeNoSim = "\r\n+CME ERROR: 10\r\n";
constexpr std::string_view kIsdRAid = "A0000005591010FFFFFFFF8900000100";

// A prefix longer than s compares unequal, since substr stops at the end of s, so callers need no
// length check.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }



// Returns a view into s, so the result must not outlive that text. Text without both quotes gives
// an empty view, which +CCHO and +CGLA then answer with ERROR.
std::string_view Unquote(std::string_view s) {
  s = testbed::Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return {};
}

enum class Form { Action, Query, Set, Test };

class Interpreter {
 public:
  Interpreter(const ModuleConfig& config, ModemState& state) : c_(config), s_(state) {}

  AtOutcome Run(std::string_view line) {
    // Blanks and line ends may be mixed at the tail, so one loop strips them all: "AT \r\n"
    // becomes "AT". It has to run before the control character check, which would refuse the CR.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.size() > kMaxAtLine) return Error();
    for (char ch : line) {
      const auto u = static_cast<unsigned char>(ch);
      // Tab is the one control character let through, as Extended takes it for a blank after the
      // name. Bytes from 0x7f up are refused too.
      if ((u < 0x20 && u != '\t') || u >= 0x7f) return Error();
    }
    // Asked before the AT prefix test, so this family also sees lines that do not begin with AT.
    if (auto own = InterpretUsbMode(c_, s_, line)) return std::move(*own);
    if (line.size() < 2 || testbed::ToUpperAscii(line.substr(0, 2)) != "AT") return Error();
    // An empty optional means the line is not the family's own, and the first value ends the
    // search, so the order decides when two families could take the same line. These five also see
    // a bare AT, the later ones do not.
    if (auto out = InterpretNonSigK414(c_, s_, line)) return *out;
    if (auto out = InterpretNonSigK416(c_, s_, line)) return *out;
    if (auto out = InterpretLteTx(c_, s_, line)) return *out;
    if (auto out = InterpretCalK412(c_, s_, line)) return *out;
    if (auto out = InterpretCalP270(c_, s_, line)) return *out;
    std::string_view rest = line.substr(2);
    if (rest.empty()) return Ok();
    if (auto nvm = InterpretNvm(c_, s_, line)) return *nvm;
    if (auto tas = InterpretTas(c_, s_, line)) return *tas;
    if (auto p270 = InterpretP270BodySar(c_, s_, line)) return *p270;
    if (auto xact = InterpretXact(c_, s_, line)) return *xact;
    if (auto txPower = InterpretTxPower(c_, s_, line)) return *txPower;
    if (auto tuning = InterpretAntTuning(c_, s_, line)) return *tuning;
    if (auto gpo = InterpretAntGpo(c_, s_, line)) return *gpo;
    // Vendor gets the whole text in lower case, access codes included. Extended upper-cases the
    // name alone and leaves the argument as typed.
    if (rest.front() == '@') return Vendor(testbed::ToLowerAscii(rest));
    if (rest.front() == '+') return Extended(rest);
    return Basic(testbed::ToUpperAscii(rest));
  }

 private:
  AtOutcome Ok() { return {std::string(kAtOk)}; }
  AtOutcome Error() { return {std::string(kAtError)}; }
  AtOutcome Changed(std::string answer) { return {std::move(answer), true}; }

  // cmd comes without its AT and must match in full: ATI7 is found, while ATE0V1 answers ERROR, as
  // commands are not chained.
  AtOutcome Basic(const std::string& cmd) {
    if (cmd == "I" || cmd == "I0") {
      return {Info(c_.manufacturer + "\r\n" + c_.modelText + "\r\nRevision: " + c_.firmware)};
    }
    if (cmd == "I7") return {Info("Model: \"" + c_.modelText + "\"")};
    if (cmd == "I8") return {Info("Firmware: \"" + c_.firmware + "\"")};
    if (cmd == "I9") return {Info("Hardware: \"" + c_.hardware + "\"")};
    if (cmd == "E0" || cmd == "E1" || cmd == "E") {
      const bool echo = cmd == "E1";
      if (s_.echo == echo) return Ok();
      s_.echo = echo;
      return Changed(std::string(kAtOk));
    }
    if (cmd == "Z" || cmd == "&F" || cmd == "V1" || cmd == "Q0") return Ok();
    return Error();
  }

  AtOutcome Extended(std::string_view rest) {
    // For "+CFUN = 4" the name ends at the blank, after is "= 4" and arg becomes "4". Without a
    // separator end is npos, so the whole text is the name and the form is Action.
    const size_t end = rest.find_first_of("=? \t");
    const std::string name = testbed::ToUpperAscii(rest.substr(0, end));
    std::string_view after = end == std::string_view::npos ? std::string_view{} : testbed::Trim(rest.substr(end));
    Form form;
    std::string_view arg;
    if (after.empty()) {
      form = Form::Action;
    } else if (after == "?") {
      form = Form::Query;
    } else if (after.front() == '=') {
      arg = testbed::Trim(after.substr(1));
      form = arg == "?" ? Form::Test : Form::Set;
    } else {
      return Error();
    }
    // Has to precede the Test line below: Known does not list these names, and BodySar answers =?
    // by whether the module has the feature.
    if (StartsWith(name, "+BODYSAR")) return BodySar(name, form, arg);
    // No Test gets past this line, so form is Action, Query or Set in the handlers below.
    if (form == Form::Test) return Known(name) ? Ok() : Error();

    if (name == "+CGSN" || name == "+GSN") {
      if (form == Form::Action) return {Info(c_.imei)};
      if (form == Form::Query && name == "+CGSN") return {Info("+CGSN: \"" + c_.imei + "\"")};
      return Error();
    }
    if ((name == "+CGMR" || name == "+GMR") && form == Form::Action) return {Info(c_.firmware)};
    if ((name == "+CGMI" || name == "+GMI") && form == Form::Action) return {Info(c_.manufacturer)};
    if ((name == "+CGMM" || name == "+GMM") && form == Form::Action) return {Info(c_.modelText)};
    if (name == "+CFSN" && (form == Form::Query || form == Form::Action)) return {Info("+CFSN: \"" + c_.serial + "\"")};
    if (name == "+CFUN") return Cfun(form, arg);
    if (name == "+COPS") {
      if (form == Form::Query) return {Info("+COPS: 0")};
      return form == Form::Set ? Ok() : Error();
    }
    if (name == "+CPIN" && form == Form::Query) {
      switch (c_.sim) {
        case SimState::Ready: return {Info("+CPIN: READY")};
        case SimState::Pin: return {Info("+CPIN: SIM PIN")};
        case SimState::Puk: return {Info("+CPIN: SIM PUK")};
        case SimState::Absent: return {std::string(kCmeNoSim)};
      }
    }
    if (name == "+CCID" && (form == Form::Action || form == Form::Query)) {
      if (!SimReadable()) return {std::string(kCmeNoSim)};
      return {Info("+CCID: " + c_.iccid)};
    }
    if (name == "+CIMI" && (form == Form::Action || form == Form::Query)) {
      if (!SimReadable()) return {std::string(kCmeNoSim)};
      return {Info(form == Form::Query ? "+CIMI: " + c_.imsi : c_.imsi)};
    }
    if (name == "+XGATR" && (form == Form::Action || form == Form::Query)) {
      // Unlike +CCID and +CIMI, a locked card still answers here; only an absent one gives the
      // error.
      if (c_.sim == SimState::Absent) return {std::string(kCmeNoSim)};
      return {Info("+XGATR: \"" + Atr() + "\"")};
    }
    // simSlot counts from 1 and the command from 0: +XCMSCSC=1,0,1,1 stores slot 2, and the query
    // subtracts 1 again. Of the four values only the third is checked and kept.
    if (name == "+XCMSCSC") {
      if (form == Form::Query) return {Info("+XCMSCSC: 1,0," + std::to_string(s_.simSlot - 1) + ",1")};
      if (form == Form::Set) {
        const auto parts = SplitCommas(arg);
        if (parts.size() != 4 || Number(parts[2]) < 0 || Number(parts[2]) > 1) return Error();
        return SetInt(s_.simSlot, static_cast<int>(Number(parts[2])) + 1);
      }
      return Error();
    }
    if (name == "+XCMSRS") {
      if (form == Form::Query) return {Info("+XCMSRS: " + std::to_string(s_.simSwitchMode))};
      if (form == Form::Set && Number(arg) >= 0 && Number(arg) <= 9) return SetInt(s_.simSwitchMode, static_cast<int>(Number(arg)));
      return Error();
    }
    // Shares simSlot with +XCMSCSC, so a switch made by either command shows in both queries.
    if (name == "+CSUS") {
      if (form == Form::Query) return {Info("+CSUS: " + std::to_string(s_.simSlot - 1))};
      if (form == Form::Set && (arg == "0" || arg == "1")) return SetInt(s_.simSlot, arg == "0" ? 1 : 2);
      return Error();
    }
    if (name == "+GTSIMINIT") {
      if (form == Form::Query) {
        const std::string v = std::to_string(s_.simInitialised);
        return {Info("+GTSIMINIT: " + (c_.model == ModelKind::K416 ? v + "," + v : v))};
      }
      // Both 1 and 2 are stored as 1, so after =2 the query reads 1 and a further =1 counts as no
      // change.
      if (form == Form::Set && (arg == "0" || arg == "1" || arg == "2")) return SetInt(s_.simInitialised, arg == "0" ? 0 : 1);
      return Error();
    }
    if (name == "+CCHO" && form == Form::Set) {
      if (!SimReadable() || c_.simKind != SimKind::Esim || testbed::ToUpperAscii(Unquote(arg)) != kIsdRAid) {
        return Error();
      }
      // Takes the lowest free number: with 1 and 3 open the search ends at 2. Numbers run from 1
      // to 19, so a twentieth open answers ERROR until +CCHC frees one.
      int channel = 1;
      while (std::find(s_.openChannels.begin(), s_.openChannels.end(), channel) != s_.openChannels.end()) ++channel;
      if (channel > 19) return Error();
      s_.openChannels.push_back(channel);
      return {Info("+CCHO: " + std::to_string(channel))};
    }
    if (name == "+CGLA" && form == Form::Set) return Cgla(arg);
    if (name == "+CCHC" && form == Form::Set) {
      const long channel = Number(arg);
      auto it = std::find(s_.openChannels.begin(), s_.openChannels.end(), channel);
      if (it == s_.openChannels.end()) return Error();
      s_.openChannels.erase(it);
      return Ok();
    }
    if (name == "+GTBAND5WA" && form == Form::Action && c_.HasBodySar()) return Ok();
    return Error();
  }

  static bool Known(const std::string& name) {
    static const char* const kNames[] = {"+CGSN", "+CGMR", "+CGMI", "+CGMM", "+CFUN", "+COPS", "+CPIN", "+CCID",
                                         "+CIMI", "+XCMSCSC", "+XCMSRS", "+CSUS", "+GTSIMINIT", "+CCHO", "+CGLA", "+CCHC"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  bool SimReadable() const { return c_.sim == SimState::Ready; }

  std::string Atr() const {
    // A card without the USIM capability bytes reads as a plain SIM.
    if (c_.simKind != SimKind::Sim) return c_.atr;
    std::string atr = c_.atr;
    // The position is found in an upper-cased copy and used on the configured text, which works
    // because changing case moves no character. Both patterns have 8 digits, so the length stays;
    // an ATR without the pattern is returned as it is.
    const size_t at = testbed::ToUpperAscii(atr).find("8031E073");
    if (at != std::string::npos) atr.replace(at, 8, "80310000");
    return atr;
  }

  // Writes through to the ModemState field and reports a change only when the value differs, so
  // repeating a command leaves changed false.
  AtOutcome SetInt(int& field, int value) {
    if (field == value) return Ok();
    field = value;
    return Changed(std::string(kAtOk));
  }

  AtOutcome Cfun(Form form, std::string_view arg) {
    if (form == Form::Query) return {Info("+CFUN: " + std::to_string(s_.cfun))};
    if (form != Form::Set) return Error();
    const auto parts = SplitCommas(arg);
    const long fun = Number(parts[0]);
    // 15 and 1,1 are the restart forms and must be tested before the single-value check below,
    // which would refuse 1,1. They leave cfun alone; the restart itself is up to the caller, who
    // sees the flag.
    if (fun == 15 || (fun == 1 && parts.size() == 2 && parts[1] == "1")) {
      AtOutcome out{std::string(kAtOk), true, true};
      s_.openChannels.clear();
      return out;
    }
    if (parts.size() != 1 || (fun != 0 && fun != 1 && fun != 4)) return Error();
    return SetInt(s_.cfun, static_cast<int>(fun));
  }

  AtOutcome Cgla(std::string_view arg) {
    // AT+CGLA=<channel>,<length>,"<command APDU>"
    const auto parts = SplitCommas(arg);
    if (parts.size() != 3) return Error();
    const long channel = Number(parts[0]);
    const std::string apdu = testbed::ToUpperAscii(Unquote(parts[2]));
    // The eUICC takes its "80AA" command on channel 1 whether or not a channel is open (the
    // test tool sends it before it opens one).
    const bool cardCommand = StartsWith(apdu, "80AA") && channel == 1 && SimReadable() && c_.simKind == SimKind::Esim;
    const bool open = std::find(s_.openChannels.begin(), s_.openChannels.end(), channel) != s_.openChannels.end();
    // The declared length counts hex digits, not bytes: the 12-byte EID request below must be
    // announced as 24.
    if ((!open && !cardCommand) || apdu.empty() || Number(parts[1]) != static_cast<long>(apdu.size())) {
      return Error();
    }
    std::string data;
    if (apdu == "80E2910006BF3E035C015A00") {
      // The length bytes are fixed, so c_.eid must have 32 hex digits: 0x10 is its 16 bytes, and
      // 0x12 adds the two bytes 5A10. With the status 9000 the data has 10 + 32 + 4 = 46 digits.
      data = "BF3E125A10" + testbed::ToUpperAscii(c_.eid) + "9000";  // EID from the card's ISD-R
    } else if (StartsWith(apdu, "80AA")) {
      data = "9000";
    } else {
      data = "6D00";
    }
    return {Info("+CGLA: " + std::to_string(data.size()) + ",\"" + data + "\"")};
  }

  AtOutcome BodySar(const std::string& name, Form form, std::string_view arg) {
    if (!c_.HasBodySar()) return Error();
    if (form == Form::Test) return Ok();
    // Query and 0/1 setter shared by the four switches below. The caller reads current beforehand,
    // and apply stores the new value; it runs only for a valid Set. The outcome counts as changed
    // even if the same value is written again.
    auto flag = [&](std::string_view label, uint32_t current, auto apply) -> AtOutcome {
      if (form == Form::Query) return {Info(std::string(label) + ": " + std::to_string(current))};
      if (form != Form::Set || (arg != "0" && arg != "1")) return Error();
      const uint32_t v = arg == "1" ? 1 : 0;
      apply(v);
      return Changed(std::string(kAtOk));
    };
    if (name == "+BODYSAREN") {
      // Byte 0 of the item and sarBackoffStatus take the value together; writing just one of them
      // would let the two disagree.
      return flag("+BODYSAREN", s_.Enable(), [&](uint32_t v) {
        s_.bodySar[0] = static_cast<uint8_t>(v);
        s_.sarBackoffStatus = v;
      });
    }
    if (name == "+BODYSARON") return flag("+BODYSARON", s_.on, [&](uint32_t v) { s_.on = v; });
    if (name == "+BODYSARMODE") return flag("+BODYSARMODE", s_.Mode(), [&](uint32_t v) { s_.bodySar[1] = static_cast<uint8_t>(v); });
    if (name == "+BODYSARPROFILE") return flag("+BODYSARPROFILE", s_.profile, [&](uint32_t v) { s_.profile = v; });
    if (name == "+BODYSARST") {
      if (form != Form::Query) return Error();
      return {Info("+BODYSARST: " + std::to_string(s_.sensor))};
    }
    if (name == "+BODYSARCLEAR") {
      if (form != Form::Action) return Error();
      s_.ClearBodySar();
      return Changed(std::string(kAtOk));
    }
    if (name == "+BODYSAR") {
      if (form == Form::Query) {
        std::string text = "+BODYSAR:";
        for (const auto& l : FormatTableLines(s_.bodySar, s_.profile)) text += "\r\n" + l;
        return {Info(text)};
      }
      if (form != Form::Set) return Error();
      // A result that tests true means the text was refused, so the condition reads the opposite
      // way to a success flag.
      if (ApplyTableText(s_.bodySar, s_.profile, arg)) return Error();
      return Changed(std::string(kAtOk));
    }
    return Error();
  }

  // The chip's "at@" families: security access, SIM card details, calibration and NVM values.
  AtOutcome Vendor(const std::string& cmd) {
    if (cmd == "@sec:status_info()") {
      return {Info("access_level = " + std::to_string(s_.accessLevel) + "\r\nresult_cause = 0")};
    }
    if (StartsWith(cmd, "@sec:code_verify(")) return CodeVerify(cmd);
    if (cmd == "@sec:code_clear(0)") {
      s_.awaitingSecondCode = false;
      return SetInt(s_.accessLevel, 0);
    }
    if (cmd == "@sec:hw_details()") {
      return {Info("hwid_bb = 0x5A3CD5F6\r\nresult_cause = " + std::string(s_.accessLevel == 0 ? "11" : "00"))};
    }
    if (cmd == "@uicc:get_card_state()") {
      const bool slot1 = c_.sim != SimState::Absent;
      return {Info(std::string("SLOT 1 CARD ") + (slot1 ? "PRESENT" : "ABSENT") + "\r\nSLOT 2 CARD " +
                   (c_.slot2Card ? "PRESENT" : "ABSENT"))};
    }
    if (cmd == "@uicc:get_cardprofile_primary()" || cmd == "@uicc:get_cardprofile_secondary()") {
      const bool primary = cmd == "@uicc:get_cardprofile_primary()";
      // Primary is slot 1 and secondary slot 2, both taken from the config, so switching simSlot
      // does not change the answer.
      const bool present = primary ? c_.sim != SimState::Absent : c_.slot2Card;
      if (!present) return {Info("Card may not be present or failed")};
      return {Info(std::string("card profile: ") + (c_.simKind == SimKind::Sim ? "SIM" : "USIM"))};
    }
    // The end-of-run restore leaves the WCDMA calibration mode; the model keeps no calibration
    // state, so it only acknowledges.
    if (cmd == "@ucal:!") return Ok();
    if (StartsWith(cmd, "@nvm:")) return Nvm(std::string_view(cmd).substr(5));
    return Error();
  }

  AtOutcome CodeVerify(const std::string& cmd) {
    // at@sec:code_verify(3,{0x35,0x38,...})
    const size_t open = cmd.find('{');
    const size_t close = cmd.find('}');
    // The close < open test matters because the length close - open - 1 further down is unsigned
    // and would wrap to a huge value.
    if (cmd.back() != ')' || open == std::string::npos || close == std::string::npos || close < open) return Error();
    // 17 is the length of "@sec:code_verify(", which Vendor has already matched. In "(3,{0x35})"
    // the text from there to the brace is "3,", the only form accepted.
    if (testbed::Trim(std::string_view(cmd).substr(17, open - 17)) != "3,") return Error();
    std::string code;
    // Dropping blanks makes "{0x35, 0x38}" compare as "0x35,0x38". The configured codes must have
    // that form: lower case, without blanks or braces.
    for (char ch : std::string_view(cmd).substr(open + 1, close - open - 1)) {
      if (ch != ' ') code += ch;
    }
    int cause;
    // If one code is enough, it raises the level to 3 at once. Otherwise the first code answers
    // cause 5 and arms awaitingSecondCode, and the second raises the level. A wrong code answers
    // cause 3 and disarms it, so the sequence starts again at the first code; a level already
    // reached is kept.
    if (!s_.awaitingSecondCode && code == c_.accessCode) {
      if (c_.needsSecondCode) {
        s_.awaitingSecondCode = true;
        cause = 5;
      } else {
        s_.accessLevel = 3;
        cause = 0;
      }
    } else if (s_.awaitingSecondCode && code == c_.accessCode2) {
      s_.awaitingSecondCode = false;
      s_.accessLevel = 3;
      cause = 0;
    } else {
      s_.awaitingSecondCode = false;
      cause = 3;
    }
    return Changed(Info("result_cause = " + std::to_string(cause)));
  }

  AtOutcome Nvm(std::string_view cmd) {
    // A store keeps the item's unstored writes over the next restart.
    if (cmd == "store_nvm(dyn_mbip)" || cmd == "store_nvm_sync(dyn_mbip)") {
      // -1 means no write is waiting for a store; any other value is the setting from before the
      // first unstored write.
      if (s_.mbipEnableStored < 0) return Ok();
      s_.mbipEnableStored = -1;
      return Changed(std::string(kAtOk));
    }
    if (cmd == "store_nvm(cal_mtpm)" || cmd == "store_nvm_sync(cal_mtpm)") {
      if (s_.powerTableUnstored.empty()) return Ok();
      s_.powerTableUnstored.clear();
      return Changed(std::string(kAtOk));
    }
    // <path> = <value>  or  <path>?
    std::string_view path = cmd;
    std::string_view value;
    bool query = false;
    if (const size_t eq = cmd.find('='); eq != std::string_view::npos) {
      path = testbed::Trim(cmd.substr(0, eq));
      value = testbed::Trim(cmd.substr(eq + 1));
    } else if (!cmd.empty() && cmd.back() == '?') {
      path = testbed::Trim(cmd.substr(0, cmd.size() - 1));
      query = true;
    } else {
      return Error();
    }
    if (path == "dyn_mbip.nvm_enable[0]") {
      if (query) return {Info(std::to_string(s_.mbipEnable))};
      if (value != "0" && value != "1") return Error();
      // Read before SetInt overwrites it, and kept only for the first change since a store: from
      // 0, writing 1 and then 0 leaves mbipEnableStored at 0, not 1.
      const int stored = s_.mbipEnable;
      AtOutcome outcome = SetInt(s_.mbipEnable, value == "1" ? 1 : 0);
      if (outcome.changed && s_.mbipEnableStored < 0) s_.mbipEnableStored = stored;
      return outcome;
    }
    // The 29 characters cut off are the prefix with its bracket, so the path handed on begins with
    // the profile number.
    if (StartsWith(path, "cal_mtpm.mtpm_tx_power_table[") && c_.HasBodySar()) return PowerTableNvm(path.substr(29), query, value);
    return Error();
  }

  // cal_mtpm.mtpm_tx_power_table[<p>].max_tx_pwr_<3g|4g>.<field>: the profile images of the
  // body-SAR item, so these commands and the item always agree.
  AtOutcome PowerTableNvm(std::string_view path, bool query, std::string_view value) {
    const size_t close = path.find(']');
    if (close == std::string_view::npos) return Error();
    const long profile = Number(path.substr(0, close));
    path.remove_prefix(close + 1);
    if (profile < 0 || profile >= static_cast<long>(kProfileCount)) return Error();
    Group group;
    if (StartsWith(path, ".max_tx_pwr_3g.")) {
      group = Group::Wcdma;
    } else if (StartsWith(path, ".max_tx_pwr_4g.")) {
      group = Group::Lte;
    } else {
      return Error();
    }
    // Both group names are 15 characters long with their dots, so one cut serves either and leaves
    // the field name.
    path.remove_prefix(15);
    // g is a decoded copy. The fields and rows used below refer into it, and a write reaches the
    // item only when store puts g back.
    PowerGroup g = ReadGroup(s_.bodySar, static_cast<size_t>(profile), group);
    // The write reaches the working copy; the stored byte of each changed one is kept until a
    // store_nvm(cal_mtpm).
    auto store = [&]() {
      const BodySarItem before = s_.bodySar;
      WriteGroup(s_.bodySar, static_cast<size_t>(profile), group, g);
      for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == s_.bodySar[i]) continue;
        // Each entry pairs the byte from before the first unstored write with the current one.
        // try_emplace leaves an existing entry alone, so a byte going from 5 to 7 to 9 ends as 5
        // and 9.
        auto [entry, added] = s_.powerTableUnstored.try_emplace(i, before[i], s_.bodySar[i]);
        if (!added) entry->second.second = s_.bodySar[i];
      }
      return Changed(std::string(kAtOk));
    };
    // field must refer into g, or store would write back nothing new. max must fit the field's
    // type, because the cast does not check the range.
    auto smallField = [&](auto& field, long max) -> AtOutcome {
      if (query) return {Info(std::to_string(field))};
      const long v = Number(value);
      if (v < 0 || v > max) return Error();
      field = static_cast<std::remove_reference_t<decltype(field)>>(v);
      return store();
    };
    if (path == "numoverrideelts") return smallField(g.count, static_cast<long>(MaxRows(group)));
    if (path == "rat") return smallField(g.rat, 255);
    if (path == "poverrideflag") return smallField(g.overrideFlag, 255);
    if (!StartsWith(path, "overridevals[")) return Error();
    path.remove_prefix(13);
    const size_t end = path.find(']');
    if (end == std::string_view::npos) return Error();
    const long row = Number(path.substr(0, end));
    if (row < 0 || row >= static_cast<long>(g.rows.size())) return Error();
    path.remove_prefix(end + 1);
    PowerRow& r = g.rows[static_cast<size_t>(row)];
    if (path.empty()) {
      if (query) {
        // Six numbers of up to ten digits, five commas, two braces and the final NUL need 68
        // bytes, so the text is not cut.
        char buf[96];
        std::snprintf(buf, sizeof buf, "{%u,%u,%u,%u,%u,%u}", r.band, r.subBand, r.power[0], r.power[1], r.power[2], r.power[3]);
        return {Info(buf)};
      }
      if (value.size() < 2 || value.front() != '{' || value.back() != '}') return Error();
      const auto parts = SplitCommas(value.substr(1, value.size() - 2));
      if (parts.size() != 6) return Error();
      // The row is replaced only once all six numbers have passed, so a bad one among them changes
      // nothing.
      uint16_t v[6];
      for (size_t i = 0; i < 6; ++i) {
        const long n = Number(parts[i]);
        if (n < 0 || n > 0xffff) return Error();
        v[i] = static_cast<uint16_t>(n);
      }
      r = PowerRow{v[0], v[1], {v[2], v[3], v[4], v[5]}};
      return store();
    }
    // The position in this list is the index into power: porta is power[0] and portd is power[3].
    static constexpr std::string_view kPorts[] = {".override_porta", ".override_portb", ".override_portc", ".override_portd"};
    for (size_t p = 0; p < 4; ++p) {
      if (path == kPorts[p]) return smallField(r.power[p], 0xffff);
    }
    return Error();
  }

  const ModuleConfig& c_;
  ModemState& s_;
};

}  // namespace

AtOutcome InterpretAt(const ModuleConfig& config, ModemState& state, std::string_view line) {
  return Interpreter(config, state).Run(line);
}

}  // namespace testbed::modem
