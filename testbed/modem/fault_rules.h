// Fault rules: lines of <root>/faults.rules that replace what the modem does for matching
// commands, so tests can reach error paths. One rule a line:
//
//   <channel> | <pattern> | <action> [<argument>] [| <count>]
//
// channel: com, tunnel, maker, sar, nvm or any. pattern: the command text, compared without
// regard to case; '*' matches any run of characters. count: a number N (the first N matches) or
// "always" (the default). Actions: answer <text> (escapes \r \n \t \\ \xHH), error, silent (no
// answer), delay <ms> (platform milliseconds, then the normal answer), fail [<status>] (a
// completion with a failure status, 0x80004005 by default), nocompletion, wrongid (a completion
// carrying another request id), unsolicited <text> (the text goes out ahead of the normal answer,
// as lines a module sends of its own between answers), echo (the command line and CR ahead of the
// normal answer, as a module with its echo on gives it; on a COM port whose echo is on the port
// has already echoed it). Blank lines and lines starting with '#' are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::modem {

enum class FaultChannel { Com, Tunnel, Maker, Sar, Nvm, Any };
enum class FaultAction { Answer, Error, Silent, Delay, Fail, NoCompletion, WrongRequestId, Unsolicited, Echo };

std::string_view FaultChannelName(FaultChannel channel);

struct FaultRule {
  FaultChannel channel = FaultChannel::Any;
  std::string pattern;
  FaultAction action = FaultAction::Error;
  std::string answer;             // Answer: the bytes to answer; Unsolicited: the bytes sent first
  uint32_t value = 0;             // Delay: milliseconds; Fail: status
  std::optional<uint32_t> limit;  // first N matches; nothing: always
  std::string text;               // the rule as written in the file, trimmed

  bool Applies(FaultChannel on) const { return channel == FaultChannel::Any || channel == on; }
};

// Parses one rule line; sets `error` and returns nothing when it is malformed.
std::optional<FaultRule> ParseFaultRule(std::string_view line, std::string& error);
// Short description of a rule's action for traces: "error", "delay 500", "answer", ...
std::string DescribeFaultAction(const FaultRule& rule);

// A whole rule text as a rule file holds it: its rules, and the lines that are not rules
// ("line <n>: <why>"). Blank lines and lines starting with '#' are neither.
struct FaultRuleText {
  std::vector<FaultRule> rules;
  std::vector<std::string> errors;
};
FaultRuleText ParseFaultRuleText(std::string_view text);

// '*' matches any run of characters; other characters match without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// The rules of one file, read when the set is made and again only when its owner says so
// (Reload, Replace, Add, Clear), so one program owns them: the daemon while it runs. How often
// each rule has applied is kept in `countsFile` (one "<count> <rule text>" line per counted rule)
// when one is given, so counts hold across daemon restarts; rules that stay the same across a
// reload keep their counts. Not thread-safe: the caller locks.
class FaultRuleSet {
 public:
  explicit FaultRuleSet(std::filesystem::path file, std::filesystem::path countsFile = {});

  // The first rule for the channel whose pattern matches and whose count is not used up; that
  // use is counted. Nothing when none applies.
  std::optional<FaultRule> Match(FaultChannel channel, std::string_view command);

  // Reads the file again. A missing file means no rules, and forgets the stored counts.
  void Reload();
  // Takes `text` as the whole rule file: the rules in force, then written to the file. False
  // when the file cannot be written (the rules are in force all the same).
  bool Replace(std::string_view text);
  // Appends one rule line. False with `error` when it is malformed (nothing changes) or when the
  // file cannot be written (the rule is in force all the same).
  bool Add(std::string_view line, std::string& error);
  // No rules: removes the file and the counts. False when the file stays.
  bool Clear();

  // Lines of the last read that are not rules, with their line numbers.
  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<FaultRule>& Rules() const { return rules_; }
  // How often rule `index` of Rules() has applied.
  uint32_t Used(size_t index) const { return index < used_.size() ? used_[index] : 0; }

 private:
  void Take(std::string_view text);
  void LoadCounts();
  void SaveCounts();
  bool WriteFile() const;
  std::string CountKey(size_t index) const;

  std::filesystem::path file_;
  std::filesystem::path countsFile_;
  std::string text_;  // the file as last read or written
  std::vector<FaultRule> rules_;
  std::vector<uint32_t> used_;
  std::vector<std::string> errors_;
};

}  // namespace testbed::modem
