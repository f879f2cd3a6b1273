// get_ImeiInfo from the interface capabilities or from "AT+CGSN"; the two loggers that
// "qzconfig.ini" switches; the crash dump that get_IsMBIMReady's filter writes once.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>

#include "dpr_laptop.h"

namespace dprtest {
namespace {

// Each test builds a DprLaptop, arranges what the run will meet, runs a list of calls in a host
// process and checks the printed lines, the commands the module received or the files left behind.
// Fault rules, settings and folders must be in place before Run. The order inside a call list
// matters too: get_ImeiInfo asks the module when it runs before readiness, and the crash filter
// exists only after it. Runs on one laptop share its drive, which the crash tests use to see
// whether a dump survives.
TEST(Imei, FromTheCapabilitiesAfterReadinessWithoutAskingTheModule) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  const HostRun run = laptop.Run({"ready", "imei"});
  EXPECT_EQ(run.Line("get_ImeiInfo"), "get_ImeiInfo rc=0 text=359178063234588 nul=1 guard=ok");
  // The module's own answer to AT+CGSN is this same number, so the text alone would not show where
  // it came from; the empty command list does.
  EXPECT_TRUE(laptop.MakerCommands().empty());
}

struct CgsnAnswer {
  const char* name;
  const char* answer;  // fault-rule text; null: the module's own answer
  // The complete line expected from get_ImeiInfo, so return code, text and both flags are compared
  // at once.
  const char* result;
};

// GoogleTest finds this overload through the parameter's namespace; without it a failing row would
// be shown as the raw bytes of its pointers.
void PrintTo(const CgsnAnswer& c, std::ostream* out) { *out << c.name; }

class ImeiAnswer : public ::testing::TestWithParam<CgsnAnswer> {};

TEST_P(ImeiAnswer, ToAtCgsn) {
  const CgsnAnswer& c = GetParam();
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  // A null answer gives an empty rule text, which leaves the module to answer for itself.
  laptop.Faults(c.answer == nullptr ? "" : std::string("maker | AT+CGSN | answer ") + c.answer + "\n");
  laptop.ClearTraces();
  const HostRun run = laptop.Run({"imei"});  // before readiness: asked with AT+CGSN
  EXPECT_EQ(run.Line("get_ImeiInfo"), c.result) << (c.answer ? c.answer : "module");
  // One command is expected for every row, so a rejected answer must not lead to a second try.
  EXPECT_EQ(laptop.MakerCommands(), (std::vector<std::string>{"AT+CGSN"}));
}

// An answer is accepted only with exactly fifteen digits: 14, 16, or 14 and a letter give 5, as
// does an OK with no number. ERROR and +CME ERROR give 4 instead. The completion word may be in
// lower case.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImeiAnswer,
    ::testing::Values(
        CgsnAnswer{"TheModulesOwn", nullptr, "get_ImeiInfo rc=0 text=359178063234588 nul=1 guard=ok"},
        CgsnAnswer{"LowerCaseOk", "\\r\\n123456789012345\\r\\n\\r\\nok\\r\\n",
                   "get_ImeiInfo rc=0 text=123456789012345 nul=1 guard=ok"},
        CgsnAnswer{"FourteenDigits", "\\r\\n12345678901234\\r\\n\\r\\nOK\\r\\n", "get_ImeiInfo rc=5 text= nul=1 guard=ok"},
        CgsnAnswer{"SixteenDigits", "\\r\\n1234567890123456\\r\\n\\r\\nOK\\r\\n", "get_ImeiInfo rc=5 text= nul=1 guard=ok"},
        CgsnAnswer{"ALetter", "\\r\\n12345678901234A\\r\\n\\r\\nOK\\r\\n", "get_ImeiInfo rc=5 text= nul=1 guard=ok"},
        CgsnAnswer{"Error", "\\r\\nERROR\\r\\n", "get_ImeiInfo rc=4 text= nul=1 guard=ok"},
        CgsnAnswer{"OkAlone", "\\r\\nOK\\r\\n", "get_ImeiInfo rc=5 text= nul=1 guard=ok"},
        CgsnAnswer{"BareOk", "OK", "get_ImeiInfo rc=5 text= nul=1 guard=ok"},
        CgsnAnswer{"CmeError", "\\r\\n+CME ERROR: 10\\r\\n", "get_ImeiInfo rc=4 text= nul=1 guard=ok"}),
    [](const ::testing::TestParamInfo<CgsnAnswer>& info) { return std::string(info.param.name); });

// No answer counts as a failed exchange, with the code 4 of an ERROR answer and not the 5 of an
// answer without a usable number.
TEST(Imei, SilentModuleGivesCodeFour) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  laptop.Faults("maker | AT+CGSN | silent\n");
  EXPECT_EQ(laptop.Run({"imei"}).Line("get_ImeiInfo"), "get_ImeiInfo rc=4 text= nul=1 guard=ok");
}

struct SilentSettings {
  const char* name;
  const char* settings;  // empty: no settings file at all
};

void PrintTo(const SilentSettings& c, std::ostream* out) { *out << c.name; }

class SilentLoggers : public ::testing::TestWithParam<SilentSettings> {};

TEST_P(SilentLoggers, WithoutSettingsOrLevel) {
  const char* settings = GetParam().settings;
  DprLaptop laptop("wendrick-k416-oldfw", SarLibrary::None);
  // The empty string selects the case without a file; the other rows are written out as the
  // complete settings text.
  if (*settings == '\0') {
    laptop.Settings(std::nullopt);
  } else {
    laptop.WriteSettings(settings);
  }
  const HostRun run = laptop.Run({"ready", "get_BodySarON", "imei"});
  // The call must succeed, so that the absent logs cannot be explained by a run that did nothing
  // worth logging.
  EXPECT_EQ(run.Line("get_BodySarON"), "get_BodySarON rc=0 value=0");
  EXPECT_FALSE(fs::exists(laptop.Folder() / "UpdateDebugLog.log")) << settings;
  EXPECT_FALSE(fs::exists(laptop.Drive() / "ProgramData" / "Tessari K414 Driver Package")) << settings;
  // This is the folder that the NoLevel row names in LOG_PATH: a path without a level must not
  // even create it.
  EXPECT_FALSE(fs::exists(laptop.Drive() / "ProgramData" / "Elsewhere")) << settings;
}

INSTANTIATE_TEST_SUITE_P(Settings, SilentLoggers,
                         ::testing::Values(SilentSettings{"NoFile", ""},
                                           SilentSettings{"NoLevel", "[BASE_CONFIG]\nLOG_PATH=Elsewhere\n"},
                                           SilentSettings{"LevelInAnotherSection", "[OTHER]\nLOG_LV=2\n"}),
                         [](const ::testing::TestParamInfo<SilentSettings>& info) { return std::string(info.param.name); });

TEST(Loggers, LevelTwoWritesPrefixedLinesToBothLogs) {
  DprLaptop laptop("wendrick-k416-oldfw", SarLibrary::None);
  laptop.Settings(2);
  // The answer carries %s and %n, which a logger using it as a format string would take for
  // arguments that were never passed.
  laptop.Faults("maker | AT+BODYSARON? | answer \\r\\n+BODYSARON: 1 100%s%n\\r\\n\\r\\nOK\\r\\n\n");
  laptop.Run({"ready", "get_BodySarON"});
  const auto library = Lines(ReadFile(laptop.Folder() / "UpdateDebugLog.log"));
  ASSERT_FALSE(library.empty());
  // Each entry starts a line with the prefix (a logged command or answer may carry line ends of
  // its own); the file is written in text mode.
  const std::regex prefix(R"(\[\d+\] \[\d+\] \d\d-\d\d \d\d:\d\d:\d\d:\d\d\d : [\s\S]*)");
  // The whole line has to match. The pattern ends in [\s\S]* because a dot would not accept a
  // carriage return left at the end.
  EXPECT_TRUE(std::regex_match(library.front(), prefix)) << library.front();
  size_t entries = 0;
  for (const auto& line : library) {
    if (line.rfind("[", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line, prefix)) << line;
      ++entries;
    }
  }
  // More than ten entries are required, so a logger that stops after its first line fails here.
  EXPECT_GT(entries, 10u);
  // The raw text is searched because the match for the answer includes its carriage return.
  const std::string text = ReadFile(laptop.Folder() / "UpdateDebugLog.log");
  EXPECT_NE(text.find(" : [Information] get_IsMBIMReady processId ="), std::string::npos);
  EXPECT_NE(text.find(" : [Information] +BODYSARON: 1 100%s%n\r"), std::string::npos)
      << "an answer's own % characters are written unchanged";
  // The channel log lies under the common application-data folder, named after the host.
  const fs::path channel = laptop.Drive() / "ProgramData" / "Tessari K414 Driver Package" / "logs" / "dprapi_host.log";
  const std::string channelText = ReadFile(channel);
  EXPECT_NE(channelText.find(" : [success]SetCommand success. Request Id is "), std::string::npos) << channel;
}

TEST(Loggers, LevelZeroWritesErrorsOnly) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  laptop.Settings(0);
  // The exchange has to fail, since at level 0 only a failure gives the channel log something to
  // write.
  laptop.Faults("maker | AT+BODYSARON? | nocompletion\n");
  laptop.Run({"ready", "get_BodySarON"});
  const std::string text = ReadFile(laptop.Folder() / "UpdateDebugLog.log");
  EXPECT_EQ(text.find("[Information] get_IsMBIMReady processId"), std::string::npos);
  const std::string channel =
      ReadFile(laptop.Drive() / "ProgramData" / "Tessari K414 Driver Package" / "logs" / "dprapi_host.log");
  EXPECT_NE(channel.find(" : [Fail] Wait SetCommand Fail "), std::string::npos);
  EXPECT_EQ(channel.find("[success]SetCommand success"), std::string::npos);
}

TEST(Loggers, TheSecurityAccessCodeNeverReachesALog) {
  DprLaptop laptop("wendrick-k416-oldfw", SarLibrary::None);
  laptop.Settings(2);
  // The verify line is tried three times and fails: every line that names it is logged.
  laptop.Faults("maker | at@sec:code_verify* | error\n");
  const HostRun run = laptop.Run({"ready", "set_BodySarValue=1,215,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  const std::string library = ReadFile(laptop.Folder() / "UpdateDebugLog.log");
  const std::string channel =
      ReadFile(laptop.Drive() / "ProgramData" / "Tessari K414 Driver Package" / "logs" / "dprapi_host.log");
  // The masked form must be present. Otherwise the searches below would also pass for a log that
  // left the line out.
  ASSERT_NE(library.find("code_verify(***)"), std::string::npos);
  for (const std::string* log : {&library, &channel}) {
    EXPECT_EQ(log->find("0x35,0x38"), std::string::npos);
    EXPECT_EQ(log->find("0x35, 0x38"), std::string::npos);
    EXPECT_EQ(log->find("3538323738353732"), std::string::npos) << "nor as hexadecimal bytes";
    EXPECT_EQ(log->find("0X35"), std::string::npos);
  }
  // Masking is limited to the logs: the module still gets the full code, once for each of the
  // three tries.
  const auto commands = laptop.MakerCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(),
                       "at@sec:code_verify(3,{0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32})"),
            3);
}

class CrashDump : public ::testing::Test {
 protected:
  CrashDump() {
    if (const char* old = getenv("ASAN_OPTIONS")) saved_ = old;
    // Under the sanitizers the host's fatal signal must reach the platform's filter.
    environment_ = "ASAN_OPTIONS=" + Quote((saved_.empty() ? "" : saved_ + ":") +
                                          "handle_segv=0:handle_sigbus=0:handle_abort=0:allow_user_segv_handler=1:"
                                          "detect_leaks=0");
  }
  fs::path Dump() const { return laptop_.Drive() / "Windows" / "Minidump" / "troxDPRApi.dump"; }

  DprLaptop laptop_{"wendrick-k414", SarLibrary::None};
  std::string saved_;
  std::string environment_;
};

TEST_F(CrashDump, TheFirstCrashIsDumpedAndLaterOnesLeaveItAlone) {
  // The dump's folder has to exist beforehand, as the library does not create it.
  fs::create_directories(Dump().parent_path());
  HostRun run = laptop_.Run({"ready", "crash"}, environment_);
  // The filter writes the dump but does not swallow the crash, so the host still ends with a
  // failure code.
  EXPECT_NE(run.exitCode, 0);
  ASSERT_TRUE(fs::exists(Dump()));
  const std::string first = ReadFile(Dump());
  EXPECT_EQ(first.rfind("PLATDMP1", 0), 0u);
  // This is a new process on the same drive, so only the file itself can tell the filter that a
  // dump was already written.
  run = laptop_.Run({"ready", "crash"}, environment_);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Dump()), first);
}

// The first half has the folder but no filter, the second the filter but no folder; a dump needs
// both.
TEST_F(CrashDump, NoFilterBeforeReadinessAndNoFolderNoFile) {
  fs::create_directories(Dump().parent_path());
  laptop_.Run({"crash"}, environment_);
  EXPECT_FALSE(fs::exists(Dump())) << "the filter is installed by get_IsMBIMReady";
  fs::remove_all(Dump().parent_path());
  const HostRun run = laptop_.Run({"ready", "crash"}, environment_);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(Dump().parent_path()));
}

}  // namespace
}  // namespace dprtest
