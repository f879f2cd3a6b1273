/*
 * Handles the "+GTTAS" and "+GTRTSAR" command families, which share their code and differ in
 * prefix and in the PROFILE command. The model and its firmware release choose the family; a
 * TasCommands object then serves a single line, working out the command and its form before the
 * matching method reads or changes the TAS state. The table command works on the tables of the
 * currently selected profile. Names outside the family yield nothing and stay with the caller,
 * while a known command in a wrong form answers an error.
 */
#include "modem/at_tas.h"
#include "modem/at_text.h"

#include <algorithm>
#include <charconv>

#include "modem/power_table.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr int kMaxBand = 66;  // the highest band a table text can name
constexpr uint32_t kMaxParam = 65535;


// Blanks around the number are dropped, and `max` itself is still accepted. Signs, trailing
// characters and an empty text give nothing.
std::optional<uint32_t> Number(std::string_view text, uint32_t max) {
  text = Trim(text);
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '+' || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}


std::string MaskText(int band) { return "\"0x" + BandMaskHex(band) + "\""; }

enum class Form { Action, Query, Set, Test };

// Keeps a reference to the state and, in arg_, a view into the command line, so an object must not
// outlive either; InterpretTas uses it as a temporary.
class TasCommands {
 public:
  TasCommands(TasCommandSet set, TasState& tas) : prefix_(set == TasCommandSet::Tas ? "+GTTAS" : "+GTRTSAR"),
                                                    profiles_(set == TasCommandSet::Tas), tas_(tas) {}

  std::optional<AtOutcome> Run(std::string_view rest) {
    const size_t end = rest.find_first_of("=? \t");
    const std::string name = ToUpperAscii(rest.substr(0, end));
    if (name.compare(0, prefix_.size(), prefix_) != 0) return std::nullopt;
    const std::string command = name.substr(prefix_.size());
    // The empty name is the table command itself. PROFILE is known to the "+GTTAS" family alone,
    // so "+GTRTSARPROFILE" counts as an unknown command, not as an error.
    if (command != "" && command != "EN" && command != "CLEAR" && command != "CFG" &&
        !(command == "PROFILE" && profiles_)) {
      return std::nullopt;
    }
    const std::string_view after = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
    if (after.empty()) {
      form_ = Form::Action;
    } else if (after == "?") {
      form_ = Form::Query;
    } else if (after.front() == '=') {
      arg_ = Trim(after.substr(1));
      form_ = arg_ == "?" ? Form::Test : Form::Set;
    } else {
      return Error();
    }
    // Answered before the dispatch, so "=?" gets OK for each known command, CLEAR included, and
    // the methods below need not deal with this form.
    if (form_ == Form::Test) return Ok();
    if (command == "EN") return Switch();
    if (command == "CLEAR") return Clear();
    if (command == "CFG") return Params();
    if (command == "PROFILE") return Profile();
    return Table();
  }

 private:
  static AtOutcome Ok() { return {std::string(kAtOk)}; }
  static AtOutcome Error() { return {std::string(kAtError)}; }
  static AtOutcome Changed() { return {std::string(kAtOk), true}; }

  AtOutcome Switch() {
    if (form_ == Form::Query) return {Info(prefix_ + "EN: " + (tas_.enabled ? "1" : "0"))};
    if (form_ != Form::Set || (arg_ != "0" && arg_ != "1")) return Error();
    tas_.enabled = arg_ == "1";
    return Changed();
  }

  AtOutcome Profile() {
    if (form_ == Form::Query) return {Info(prefix_ + "PROFILE: " + std::to_string(tas_.profile))};
    // The limit keeps the profile usable as an index into the tables in Table(). For the bare
    // command arg_ is empty, so no number results and the line is refused.
    const auto profile = Number(arg_, kTasProfiles - 1);
    if (form_ != Form::Set || !profile) return Error();
    tas_.profile = *profile;
    return Changed();
  }

  AtOutcome Clear() {
    if (form_ != Form::Action) return Error();
    // Resets the whole state, not just the tables: the switch, the selected profile and the
    // parameters return to their defaults as well.
    tas_ = TasState{};
    return Changed();
  }

  AtOutcome Params() {
    if (form_ == Form::Query) {
      const auto& p = tas_.params;
      return {Info(prefix_ + "CFG: " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
                   "," + std::to_string(p[3]))};
    }
    if (form_ != Form::Set) return Error();
    const auto parts = SplitCommas(arg_);
    // Parsed into a local array first, so a bad fourth number leaves the previous four in force.
    std::array<uint32_t, 4> params{};
    if (parts.size() != params.size()) return Error();
    for (size_t i = 0; i < params.size(); ++i) {
      const auto n = Number(parts[i], kMaxParam);
      if (!n) return Error();
      params[i] = *n;
    }
    tas_.params = params;
    return Changed();
  }

  AtOutcome Table() {
    TasTable& table = tas_.tables[tas_.profile];
    if (form_ == Form::Query) {
      std::string text = prefix_ + ":";
      for (const TasRow& row : table.wcdma) text += "\r\n1," + std::to_string(row.value) + "," + MaskText(row.band);
      for (const TasRow& row : table.lte) text += "\r\n2," + std::to_string(row.value) + "," + MaskText(row.band);
      return {Info(text)};
    }
    if (form_ != Form::Set) return Error();
    // <table>,<value>,"<mask>",<value>,"<mask>",...: every pair is checked before any is written.
    const auto fields = SplitCommas(arg_);
    // The table number plus pairs makes an odd count: 3 fields carry one pair, 5 carry two.
    if (fields.size() < 3 || fields.size() % 2 == 0 || (fields[0] != "1" && fields[0] != "2")) return Error();
    std::vector<TasRow> written;
    for (size_t i = 1; i + 1 < fields.size(); i += 2) {
      const auto value = Number(fields[i], kTasClearedValue);
      std::string_view mask = fields[i + 1];
      // Five characters are the two quotes, "0x" and one digit; the length test also makes the two
      // character checks after stripping valid.
      if (!value || mask.size() < 5 || mask.front() != '"' || mask.back() != '"') return Error();
      mask = mask.substr(1, mask.size() - 2);
      if (mask[0] != '0' || (mask[1] != 'x' && mask[1] != 'X')) return Error();
      const auto band = BandFromMask(mask);
      if (!band || *band > kMaxBand) return Error();
      written.push_back({*band, *value});
    }
    std::vector<TasRow>& rows = fields[0] == "1" ? table.wcdma : table.lte;
    for (const TasRow& w : written) {
      // The binary search relies on rows sorted by band, and inserting at the place found keeps
      // them so: with bands 1 and 5, band 3 goes in before 5. A band named twice in one line is
      // found again the second time and takes the later value.
      auto at = std::lower_bound(rows.begin(), rows.end(), w.band, [](const TasRow& r, int band) { return r.band < band; });
      if (at != rows.end() && at->band == w.band) {
        at->value = w.value;
      } else {
        rows.insert(at, w);
      }
    }
    return Changed();
  }

  const std::string prefix_;
  const bool profiles_;
  TasState& tas_;
  Form form_ = Form::Action;
  std::string_view arg_;
};

}  // namespace

TasCommandSet TasCommandsOf(const ModuleConfig& config) {
  if (config.model == ModelKind::K416) return TasCommandSet::Tas;
  if (config.model != ModelKind::K414) return TasCommandSet::None;
  // The release is the fourth dotted field of the firmware text ("33790.1100.00.02.07": 2).
  std::string_view fw = config.firmware;
  // Drops three dotted fields, so "33790.1100.00.02.07" leaves "02.07" and release 2, which
  // selects the "+GTTAS" family; "01" in that place would select "+GTRTSAR". A text with fewer
  // dots or an unreadable release also counts as "+GTTAS".
  for (int skip = 0; skip < 3; ++skip) {
    const size_t dot = fw.find('.');
    if (dot == std::string_view::npos) return TasCommandSet::Tas;
    fw.remove_prefix(dot + 1);
  }
  const auto release = Number(fw.substr(0, fw.find('.')), 99);
  return release && *release < 2 ? TasCommandSet::Rtsar : TasCommandSet::Tas;
}

std::optional<AtOutcome> InterpretTas(const ModuleConfig& config, ModemState& state, std::string_view line) {
  const TasCommandSet set = TasCommandsOf(config);
  if (set == TasCommandSet::None || line.size() < 3 || ToUpperAscii(line.substr(0, 3)) != "AT+") return std::nullopt;
  // Cuts off "AT" but keeps the "+", with which the family prefixes begin.
  return TasCommands(set, state.tas).Run(line.substr(2));
}

}  // namespace testbed::modem
