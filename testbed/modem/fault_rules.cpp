/*
 * Turns rule text into FaultRule values and decides which rule, if any, replaces the modem's
 * behaviour for a command. Text passes through ParseFaultRuleText and ParseFaultRule into
 * FaultRuleSet::Take, which swaps in the new rules; Match then walks them in file order and counts
 * each use. The vectors rules_ and used_ run in parallel, one count per rule, so they have to be
 * replaced together. Counts go to a second file under keys built from the rule text, which lets
 * them find their rule again after lines have moved.
 */
#include "modem/fault_rules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "protocol/ini.h"
#include "protocol/text.h"
#include "modem/text_escape.h"

namespace testbed::modem {

namespace {

// Cuts at each bar and trims the pieces, so "com | AT* | error" gives "com", "AT*" and "error".
// Empty pieces are kept: a trailing bar yields an empty last part, and an empty line yields one
// empty part. There is no escape for the bar itself, so an answer text that needs one has to write
// it as \x7C.
std::vector<std::string_view> SplitBars(std::string_view line) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t bar = line.find('|');
    parts.push_back(testbed::Trim(line.substr(0, bar), kWhitespace));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return parts;
}

std::optional<uint32_t> ParseNumber(std::string_view s) {
  // Ten characters hold the longest accepted forms, "4294967295" and "0xFFFFFFFF". Longer input is
  // refused even if it is only padded with zeros.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int base = 10;
  // A lone "0x" stays in base 10 and then fails on the 'x'. A leading zero does not mean octal:
  // "010" is ten.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t value = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + d;
    // Checked after each digit, so the 64-bit value stays far from overflowing and 4294967296 is
    // refused instead of wrapping to 0.
    if (value > 0xffffffffull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// ParseFaultRule compares the first field with these names, so they are also the spelling the rule
// file accepts. Changing one changes the file format.
std::string_view FaultChannelName(FaultChannel channel) {
  switch (channel) {
    case FaultChannel::Com: return "com";
    case FaultChannel::Tunnel: return "tunnel";
    case FaultChannel::Maker: return "maker";
    case FaultChannel::Sar: return "sar";
    case FaultChannel::Nvm: return "nvm";
    case FaultChannel::Any: return "any";
  }
  return "any";
}

// Checks run from left to right and the first failure sets the error text. The channel and action
// are checked against each other only after both are known, and the count comes last.
std::optional<FaultRule> ParseFaultRule(std::string_view line, std::string& error) {
  FaultRule rule;
  // The trimmed text is the rule's identity: Take and CountKey compare it to carry counts over.
  // Editing a rule in any way, even its spacing, makes it a new rule with a count of zero.
  rule.text = std::string(testbed::Trim(line, kWhitespace));
  const auto parts = SplitBars(line);
  if (parts.size() < 3 || parts.size() > 4) {
    error = "a rule is: channel | pattern | action [argument] [| count]";
    return std::nullopt;
  }
  bool channelKnown = false;
  for (FaultChannel c : {FaultChannel::Com, FaultChannel::Tunnel, FaultChannel::Maker, FaultChannel::Sar,
                         FaultChannel::Nvm, FaultChannel::Any}) {
    if (EqualsNoCase(parts[0], FaultChannelName(c))) {
      rule.channel = c;
      channelKnown = true;
    }
  }
  if (!channelKnown) {
    error = "unknown channel '" + std::string(parts[0]) + "' (com, tunnel, maker, sar, nvm, any)";
    return std::nullopt;
  }
  if (parts[1].empty()) {
    error = "empty pattern";
    return std::nullopt;
  }
  rule.pattern = std::string(parts[1]);

  std::string_view action = parts[2];
  // The verb ends at the first blank and the rest is its argument, so an answer text may contain
  // further blanks. Without a blank, find_first_of gives npos and substr returns the whole action
  // as the verb.
  const size_t blank = action.find_first_of(" \t");
  const std::string_view verb = action.substr(0, blank);
  const std::string_view argument =
      blank == std::string_view::npos ? std::string_view{} : testbed::Trim(action.substr(blank), kWhitespace);
  // Shared by the actions that stand alone. It sets the action only when nothing follows the verb,
  // so "silent 5" is an error and not a rule whose argument is ignored.
  auto noArgument = [&](FaultAction a) -> bool {
    if (!argument.empty()) {
      error = "'" + std::string(verb) + "' takes no argument";
      return false;
    }
    rule.action = a;
    return true;
  };
  if (EqualsNoCase(verb, "answer")) {
    auto bytes = UnescapeText(argument);
    if (!bytes) {
      error = "malformed escape in the answer text";
      return std::nullopt;
    }
    rule.action = FaultAction::Answer;
    rule.answer = std::move(*bytes);
  } else if (EqualsNoCase(verb, "unsolicited")) {
    auto bytes = UnescapeText(argument);
    // An empty text is refused here because an empty AtReply::first means that nothing goes out
    // ahead of the answer, so such a rule would have no effect.
    if (!bytes || bytes->empty()) {
      error = bytes ? "unsolicited needs the text to send" : "malformed escape in the unsolicited text";
      return std::nullopt;
    }
    rule.action = FaultAction::Unsolicited;
    rule.answer = std::move(*bytes);
  } else if (EqualsNoCase(verb, "echo")) {
    if (!noArgument(FaultAction::Echo)) return std::nullopt;
  } else if (EqualsNoCase(verb, "error")) {
    if (!noArgument(FaultAction::Error)) return std::nullopt;
  } else if (EqualsNoCase(verb, "silent")) {
    if (!noArgument(FaultAction::Silent)) return std::nullopt;
  } else if (EqualsNoCase(verb, "nocompletion")) {
    if (!noArgument(FaultAction::NoCompletion)) return std::nullopt;
  } else if (EqualsNoCase(verb, "wrongid")) {
    if (!noArgument(FaultAction::WrongRequestId)) return std::nullopt;
  } else if (EqualsNoCase(verb, "delay")) {
    const auto ms = ParseNumber(argument);
    if (!ms || *ms > 3600000) {
      error = "delay needs milliseconds (0 to 3600000)";
      return std::nullopt;
    }
    rule.action = FaultAction::Delay;
    rule.value = *ms;
  } else if (EqualsNoCase(verb, "fail")) {
    rule.action = FaultAction::Fail;
    // The default stays when no status is given; an explicit one replaces it below. Zero is
    // refused there because a completion with that status would count as a success.
    rule.value = 0x80004005u;
    if (!argument.empty()) {
      const auto status = ParseNumber(argument);
      if (!status) {
        error = "fail status '" + std::string(argument) +
                "' is not a number (decimal, or hexadecimal after 0x, at most 0xFFFFFFFF)";
        return std::nullopt;
      }
      if (*status == 0) {
        error = "fail status 0 means success: give a failure status such as 0x80004005";
        return std::nullopt;
      }
      rule.value = *status;
    }
  } else {
    error = "unknown action '" + std::string(verb) +
            "' (answer, error, silent, delay, fail, nocompletion, wrongid, unsolicited, echo)";
    return std::nullopt;
  }
  // These actions describe a device-service completion, which a COM port does not have. The
  // channel "any" is still allowed: on a COM port such a rule then gives no answer, or the normal
  // one for wrongid.
  const bool mbimOnly = rule.action == FaultAction::Fail || rule.action == FaultAction::NoCompletion ||
                        rule.action == FaultAction::WrongRequestId;
  if (mbimOnly && rule.channel == FaultChannel::Com) {
    error = "'" + std::string(verb) + "' applies to device-service channels only, not com";
    return std::nullopt;
  }
  // Text ahead of an answer has a meaning only where answers are text. With "any" the rule is
  // accepted too, and a SAR or NVM request that matches it gets its normal answer.
  const bool atOnly = rule.action == FaultAction::Unsolicited || rule.action == FaultAction::Echo;
  if (atOnly && (rule.channel == FaultChannel::Sar || rule.channel == FaultChannel::Nvm)) {
    error = "'" + std::string(verb) + "' applies to AT channels only (com, tunnel, maker, any)";
    return std::nullopt;
  }

  // A missing fourth field and "always" both leave limit empty, which Match reads as no limit.
  if (parts.size() == 4 && !EqualsNoCase(parts[3], "always")) {
    const auto count = ParseNumber(parts[3]);
    if (!count || *count == 0 || parts[3].find('x') != std::string_view::npos) {
      error = "count must be a positive number or 'always'";
      return std::nullopt;
    }
    rule.limit = *count;
  }
  return rule;
}

// Gives the label the trace shows beside a command. Only delay and fail include their value, as in
// "delay 500" and "fail 0x80004005"; the answer text is left out because the trace holds it
// already.
std::string DescribeFaultAction(const FaultRule& rule) {
  switch (rule.action) {
    case FaultAction::Answer: return "answer";
    case FaultAction::Error: return "error";
    case FaultAction::Silent: return "silent";
    case FaultAction::Delay: return "delay " + std::to_string(rule.value);
    case FaultAction::Fail: {
      char buf[24];
      std::snprintf(buf, sizeof buf, "fail 0x%08X", rule.value);
      return buf;
    }
    case FaultAction::NoCompletion: return "nocompletion";
    case FaultAction::WrongRequestId: return "wrongid";
    case FaultAction::Unsolicited: return "unsolicited";
    case FaultAction::Echo: return "echo";
  }
  return "?";
}

// The whole text has to match, not a part of it. At a '*' the position is remembered; on a later
// mismatch the star takes one more character and matching resumes behind it. For "AT*OK" and
// "ATOOK" the star first takes nothing, 'K' fails against the second 'O', the star then takes the
// first 'O', and the rest matches.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear in practice, no recursion on long input.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  auto same = [](char a, char b) { return testbed::ToLowerAscii(a) == testbed::ToLowerAscii(b); };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star is tested before the plain comparison, so a '*' in the text cannot use up the
      // pattern's star as an ordinary character. A later star replaces the remembered one, which
      // is enough because earlier stars never need to be widened again.
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && same(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FaultRuleSet::FaultRuleSet(std::filesystem::path file, std::filesystem::path countsFile)
    : file_(std::move(file)), countsFile_(std::move(countsFile)) {
  Reload();
}

// A rule's key in the counts file: its text, and for the k-th copy of the same text "#k" after it.
std::string FaultRuleSet::CountKey(size_t index) const {
  // Three equal rules T get the keys "T", "T #1" and "T #2". The number depends on the order of
  // the copies in rules_, so keys are valid only for the current rule list.
  size_t copy = 0;
  for (size_t i = 0; i < index; ++i) {
    if (rules_[i].text == rules_[index].text) ++copy;
  }
  return copy == 0 ? rules_[index].text : rules_[index].text + " #" + std::to_string(copy);
}

void FaultRuleSet::LoadCounts() {
  if (countsFile_.empty()) return;
  std::ifstream in(countsFile_);
  if (!in) return;  // no counts stored: keep what was counted here
  std::vector<std::pair<std::string, uint32_t>> stored;
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    // A line such as "3 com | AT | error" is split at its first blank into the count 3 and the
    // key. Lines without a blank or without a valid number are skipped.
    if (blank == std::string::npos) continue;
    const auto n = ParseNumber(std::string_view(line).substr(0, blank));
    if (n) stored.emplace_back(line.substr(blank + 1), *n);
  }
  for (size_t i = 0; i < rules_.size(); ++i) {
    const std::string key = CountKey(i);
    for (const auto& [text, n] : stored) {
      // The larger count wins, because the one in memory can be ahead of the file: Match saves
      // only when a rule with a limit applies. Stored keys that fit no current rule are ignored
      // and vanish with the next save.
      if (text == key) used_[i] = std::max(used_[i], n);
    }
  }
}

void FaultRuleSet::SaveCounts() {
  if (countsFile_.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(countsFile_.parent_path(), ec);
  std::string text;
  for (size_t i = 0; i < rules_.size(); ++i) {
    // Rules that have not applied yet get no line; a missing key leaves their count as it is on
    // loading.
    if (used_[i] > 0) text += std::to_string(used_[i]) + " " + CountKey(i) + "\n";
  }
  // The text goes to a temporary file beside the target and is then renamed over it, so a reader
  // does not meet a half-written file. The inner block closes the stream first, since Windows can
  // refuse to rename an open file.
  const auto temp = countsFile_.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temp, countsFile_, ec);
}

bool FaultRuleSet::WriteFile() const {
  const auto temp = file_.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text_;
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file_, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

FaultRuleText ParseFaultRuleText(std::string_view text) {
  FaultRuleText parsed;
  int number = 0;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    // Blank and comment lines are counted too, so the number in an error is the line's place in
    // the text. A malformed line is reported and the ones after it are still read.
    ++number;
    const std::string_view trimmed = testbed::Trim(line, kWhitespace);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string error;
    auto rule = ParseFaultRule(trimmed, error);
    if (rule) {
      parsed.rules.push_back(std::move(*rule));
    } else {
      parsed.errors.push_back("line " + std::to_string(number) + ": " + error);
    }
  }
  return parsed;
}

// Works out the new counts while rules_ and used_ still hold the old set, and only then replaces
// the members. It touches no file: the callers decide whether anything is written.
void FaultRuleSet::Take(std::string_view text) {
  FaultRuleText parsed = ParseFaultRuleText(text);
  std::vector<uint32_t> used;
  for (const FaultRule& rule : parsed.rules) {
    // A rule that was there before keeps its count.
    uint32_t count = 0;
    for (size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i].text == rule.text) {
        count = used_[i];
        // The count is handed over once. If a rule used twice now stands in the text two times,
        // the first copy gets 2 and the second starts at 0.
        used_[i] = 0;
        break;
      }
    }
    used.push_back(count);
  }
  text_ = std::string(text);
  rules_ = std::move(parsed.rules);
  used_ = std::move(used);
  errors_ = std::move(parsed.errors);
}

void FaultRuleSet::Reload() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // With the counts gone, a rule file created later starts from zero even if it holds the same
    // lines. The constructor runs through here too.
    if (!countsFile_.empty()) std::filesystem::remove(countsFile_, ec);
    text_.clear();
    rules_.clear();
    used_.clear();
    errors_.clear();
    return;
  }
  Take(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  LoadCounts();
}

bool FaultRuleSet::Replace(std::string_view text) {
  Take(text);
  SaveCounts();
  return WriteFile();
}

bool FaultRuleSet::Add(std::string_view line, std::string& error) {
  // Parsed once only to check it, before anything is touched; Take then parses the complete new
  // text.
  if (!ParseFaultRule(line, error)) return false;
  std::string text = text_;
  // A file whose last line has no line end would otherwise run together with the new rule.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text.append(Trim(line));
  text += '\n';
  Take(text);
  if (!WriteFile()) {
    error = "cannot write " + file_.string();
    return false;
  }
  return true;
}

bool FaultRuleSet::Clear() {
  text_.clear();
  rules_.clear();
  used_.clear();
  errors_.clear();
  std::error_code ec;
  if (!countsFile_.empty()) std::filesystem::remove(countsFile_, ec);
  std::filesystem::remove(file_, ec);
  // The error code is overwritten by the second remove, so the result speaks of the rule file
  // only. A file that did not exist is no error.
  return !ec;
}

std::optional<FaultRule> FaultRuleSet::Match(FaultChannel channel, std::string_view command) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    if (!rule.Applies(channel)) continue;
    // A used-up rule is passed over and the search goes on, so rules can be chained: "com | AT |
    // error | 2" followed by "com | AT | silent" gives two errors and then silence.
    if (rule.limit && used_[i] >= *rule.limit) continue;
    if (!WildcardMatch(rule.pattern, command)) continue;
    ++used_[i];
    // Only for a limited rule does the count decide later matches, so only then is the file
    // rewritten. Counts of unlimited rules are stored along with it.
    if (rule.limit) SaveCounts();
    return rule;
  }
  return std::nullopt;
}

}  // namespace testbed::modem
