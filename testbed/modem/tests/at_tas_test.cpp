// The TAS commands: which set the firmware knows, each family's set, query and refused forms, and
// the table answer read the way the test tool's TAS items read it (the cleared-table check and
// the band lines of the compare).
#include "modem/at_tas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "at_module.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::Info;
using testing::kError;
using testing::kOk;
using testing::Module;
using ::testing::Not;

// Empty parts in the middle are kept, but std::getline yields none after a final separator: "1,,2"
// gives three parts, "1," gives one and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The test tool's cleared-table check: every line whose first field is "1" or "2" and that holds
// the quoted mask of a listed band must carry exactly 32767 in its second field.
bool ReadsAsCleared(const std::string& answer) {
  // The masks are compared as text, since the last LTE one, band 66, needs more than 64 bits.
  static const char* const kWcdma[] = {"0x1", "0x2", "0x8", "0x10", "0x80"};
  static const char* const kLte[] = {"0x1", "0x2", "0x4", "0x8", "0x10", "0x40", "0x80", "0x400", "0x800",
                                     "0x1000", "0x10000", "0x20000", "0x40000", "0x80000", "0x100000",
                                     "0x2000000", "0x8000000", "0x20000000", "0x2000000000", "0x4000000000",
                                     "0x8000000000", "0x10000000000", "0x20000000000000000"};
  for (std::string line : Split(answer, '\n')) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const auto fields = Split(line, ',');
    // The heading, blank lines and the final OK have another first field and are passed over.
    if (fields.empty() || (fields[0] != "1" && fields[0] != "2")) continue;
    bool listed = false;
    if (fields[0] == "1") {
      // The quotes are part of the search, so "0x1" doesn't match inside "0x10" or "0x10000".
      for (const char* m : kWcdma) listed = listed || line.find("\"" + std::string(m) + "\"") != std::string::npos;
    } else {
      for (const char* m : kLte) listed = listed || line.find("\"" + std::string(m) + "\"") != std::string::npos;
    }
    // A band outside the lists may hold any value without affecting the result; one listed band at
    // another value decides it.
    if (listed && (fields.size() < 2 || fields[1] != "32767")) return false;
  }
  // An answer without a listed line ends here as well, ERROR included, so this check says nothing
  // about whether the query succeeded.
  return true;
}

// One command family as seen by the shared tests: they append suffixes such as "EN?" to the
// prefix, so both sets go through the same checks.
struct Family {
  const char* name;
  ModelKind model;
  const char* firmware;
  std::string prefix;  // "AT+GTTAS" or "AT+GTRTSAR"
  std::string other;   // the prefix of the set the firmware does not know
  bool profiles;
};

// gtest builds a new fixture for each test, so each one starts from a module in its factory state.
class TasFamily : public ::testing::TestWithParam<Family> {
 protected:
  std::string At(const std::string& suffix) { return m_.At(GetParam().prefix + suffix); }
  // "+GTTASEN: 1" for "EN", "+GTRTSARCFG: ..." for "CFG".
  std::string Reply(const std::string& command, const std::string& value) {
    // Dropping the two characters of "AT" leaves the name that the answer repeats: "AT+GTTAS" with
    // "EN" and "1" gives "+GTTASEN: 1".
    return Info(GetParam().prefix.substr(2) + command + ": " + value);
  }
  // The parameter is already available while the fixture is being constructed, so the module can
  // be built from it here.
  Module m_{GetParam().model, GetParam().firmware};
};

TEST_P(TasFamily, SwitchSetsAndReadsBack) {
  EXPECT_EQ(At("EN?"), Reply("EN", "0"));
  EXPECT_EQ(At("EN=1"), kOk);
  EXPECT_EQ(At("EN?"), Reply("EN", "1"));
  EXPECT_EQ(At("EN = 0"), kOk);
  EXPECT_EQ(At("EN?"), Reply("EN", "0"));
  EXPECT_EQ(At("EN=?"), kOk);
  // "EN=1,1" and "EN=01x" begin with a valid 1, so the whole text has to be checked before the
  // switch is set; the query after the loop shows it is still 0.
  for (const char* bad : {"EN=2", "EN=", "EN", "EN=1,1", "EN=01x"}) {
    EXPECT_EQ(At(bad), kError) << bad;
  }
  EXPECT_EQ(At("EN?"), Reply("EN", "0"));
}

TEST_P(TasFamily, ParametersReadBackAsPlainNumbers) {
  EXPECT_EQ(At("CFG?"), Reply("CFG", "0,0,100,100"));
  EXPECT_EQ(At("CFG=12,34,5,6000"), kOk);
  EXPECT_EQ(At("CFG?"), Reply("CFG", "12,34,5,6000"));
  // Leading zeros are dropped and the limit applies to the value, not to the digits: 065535 has
  // six and is accepted, while 65536 is refused below.
  EXPECT_EQ(At("CFG=012, 034, 05, 065535"), kOk);
  EXPECT_EQ(At("CFG?"), Reply("CFG", "12,34,5,65535"));
  for (const char* bad : {"CFG=1,2,3", "CFG=1,2,3,4,5", "CFG=1,2,x,4", "CFG=1,2,3,65536", "CFG=-1,2,3,4",
                          "CFG=1,,3,4", "CFG=", "CFG"}) {
    EXPECT_EQ(At(bad), kError) << bad;
  }
  // The refused lines include ones with valid leading numbers, such as 1,2,x,4, and none of those
  // numbers has been taken over.
  EXPECT_EQ(At("CFG?"), Reply("CFG", "12,34,5,65535"));
}

TEST_P(TasFamily, FactoryTableListsEveryBandCleared) {
  // The heading stands on a line of its own and each row brings its CR LF in front, so the text
  // ends without one and Info adds the closing frame.
  std::string expected = GetParam().prefix.substr(2) + ":";
  for (const char* mask : {"0x1", "0x2", "0x8", "0x10", "0x80"}) expected += "\r\n1,32767,\"" + std::string(mask) + "\"";
  for (const char* mask : {"0x1", "0x2", "0x4", "0x8", "0x10", "0x40", "0x80", "0x400", "0x800", "0x1000",
                           "0x10000", "0x20000", "0x40000", "0x80000", "0x100000", "0x2000000", "0x8000000",
                           "0x20000000", "0x2000000000", "0x4000000000", "0x8000000000", "0x10000000000",
                           "0x20000000000000000"}) {
    expected += "\r\n2,32767,\"" + std::string(mask) + "\"";
  }
  const std::string answer = At("?");
  // Comparing the whole answer also fixes the order, WCDMA before LTE and both by rising band, and
  // rules out extra rows.
  EXPECT_EQ(answer, Info(expected));
  EXPECT_TRUE(ReadsAsCleared(answer));
}

// The band lines the compare step looks for: "1,%d,\"%#I64x\"" with the value as a number.
TEST_P(TasFamily, WrittenBandsReadBackInTheLinesTheCompareExpects) {
  EXPECT_EQ(At("=1,0230,\"0x1\",200,\"0x80\""), kOk);
  // Blanks after commas and a capital X in the mask are accepted; the answer shows the mask in
  // lower case. Band 6 is written with the cleared value 32767 and still gets its row.
  EXPECT_EQ(At("=2, 100, \"0x20000000000000000\",150,\"0X10000000000\",32767,\"0x20\""), kOk);
  const std::string answer = At("?");
  for (const char* line : {"\r\n1,230,\"0x1\"\r\n", "\r\n1,200,\"0x80\"\r\n", "\r\n1,32767,\"0x2\"\r\n",
                           "\r\n2,100,\"0x20000000000000000\"\r\n", "\r\n2,150,\"0x10000000000\"\r\n",
                           "\r\n2,32767,\"0x20\"\r\n", "\r\n2,32767,\"0x1\"\r\n"}) {
    EXPECT_THAT(answer, HasSubstr(line));
  }
  // Bands 1 and 5 of WCDMA aside, a single written value such as 230 for "0x1" is enough to end
  // the cleared state.
  EXPECT_FALSE(ReadsAsCleared(answer));
  // Band 6 has no row from the factory: it gets one, in band order after band 5.
  EXPECT_THAT(answer, HasSubstr("\r\n2,32767,\"0x10\"\r\n2,32767,\"0x20\"\r\n2,32767,\"0x40\"\r\n"));
}

TEST_P(TasFamily, MalformedTableTextIsRefusedWhole) {
  const std::string before = At("?");
  // A mask has to name exactly one band: 0x3 and 0x6 have two bits set and 0x0 none. The one with
  // a 4 and sixteen zeros lies a bit above band 66, the last in the table. In the line ending in
  // 0x6 the first pair is valid, so nothing may be written until the last pair has been checked.
  for (const char* bad : {"=3,230,\"0x1\"", "=1", "=1,", "=1,230", "=1,230,\"0x1\",200", "=1,230,0x1",
                          "=1,230,\"1\"", "=1,230,\"0x3\"", "=1,230,\"0x0\"", "=1,32768,\"0x1\"", "=1,abc,\"0x1\"",
                          "=1,,\"0x1\"", "=2,230,\"0x40000000000000000\"", "=1,230,\"0x1\",200,\"0x6\"", "="}) {
    EXPECT_EQ(At(bad), kError) << bad;
  }
  EXPECT_EQ(At("?"), before);
}

TEST_P(TasFamily, ClearPutsTheSettingsBackToTheFactoryState) {
  // The preparation uses ASSERT: if one of these writes failed, the clear below would have less to
  // undo and could pass for the wrong reason.
  ASSERT_EQ(At("EN=1"), kOk);
  ASSERT_EQ(At("CFG=1,2,3,4"), kOk);
  ASSERT_EQ(At("=2,100,\"0x20\",120,\"0x1\""), kOk);
  ASSERT_EQ(At("=1,200,\"0x10\""), kOk);
  ASSERT_FALSE(ReadsAsCleared(At("?")));
  // Clearing has only the plain form; as a query or with a value it is refused.
  EXPECT_EQ(At("CLEAR?"), kError);
  EXPECT_EQ(At("CLEAR=1"), kError);
  EXPECT_EQ(At("CLEAR"), kOk);
  EXPECT_EQ(At("EN?"), Reply("EN", "0"));
  EXPECT_EQ(At("CFG?"), Reply("CFG", "0,0,100,100"));
  const std::string answer = At("?");
  EXPECT_TRUE(ReadsAsCleared(answer));
  EXPECT_THAT(answer, Not(HasSubstr("\"0x20\"\r\n"))) << "the row added for band 6 is gone";
}

// Each profile holds its own table; the table commands work on the selected one. The older set
// has no profile command: its tables go to profile 0.
TEST_P(TasFamily, TablesBelongToTheSelectedProfile) {
  // Without a profile command there is nothing more to select, so this family checks the refusals
  // and stops.
  if (!GetParam().profiles) {
    EXPECT_EQ(At("PROFILE=1"), kError);
    EXPECT_EQ(At("PROFILE?"), kError);
    return;
  }
  EXPECT_EQ(At("PROFILE?"), Reply("PROFILE", "0"));
  // The same band gets 150 in profile 0 and 160 in profile 1. Profile 1 still shows 32767 before
  // its own write, and 150 is back once profile 0 is selected again, so neither table is a copy of
  // the other.
  ASSERT_EQ(At("=1,150,\"0x1\""), kOk);
  EXPECT_EQ(At("PROFILE=1"), kOk);
  EXPECT_EQ(At("PROFILE?"), Reply("PROFILE", "1"));
  EXPECT_THAT(At("?"), HasSubstr("\r\n1,32767,\"0x1\"\r\n"));
  ASSERT_EQ(At("=1,160,\"0x1\""), kOk);
  EXPECT_THAT(At("?"), HasSubstr("\r\n1,160,\"0x1\"\r\n"));
  for (const char* bad : {"PROFILE=2", "PROFILE=", "PROFILE", "PROFILE=-1"}) EXPECT_EQ(At(bad), kError) << bad;
  EXPECT_EQ(At("PROFILE=0"), kOk);
  EXPECT_THAT(At("?"), HasSubstr("\r\n1,150,\"0x1\"\r\n"));
}

TEST_P(TasFamily, TheOtherCommandSetIsUnknown) {
  for (const char* suffix : {"EN?", "EN=1", "CLEAR", "?", "=1,230,\"0x1\"", "CFG?", "PROFILE?"}) {
    // The list holds forms that would change state in the known set, namely EN=1, CLEAR and a
    // table write, so the refusal covers more than queries.
    EXPECT_EQ(m_.At(GetParam().other + suffix), kError) << GetParam().other + suffix;
  }
  EXPECT_EQ(At("EN?"), Reply("EN", "0")) << "nothing changed";
  // The prefix is known here but the suffix isn't, and that alone is enough for ERROR.
  EXPECT_EQ(At("X?"), kError);
}

// K414 appears with two firmware texts, once for each set, so the prefixes of the two cases are
// exchanged. K416 runs on its default firmware.
INSTANTIATE_TEST_SUITE_P(
    Sets, TasFamily,
    ::testing::Values(Family{"K416Tas", ModelKind::K416, "", "AT+GTTAS", "AT+GTRTSAR", true},
                      Family{"K414Tas", ModelKind::K414, "33790.1100.00.02.07", "AT+GTTAS", "AT+GTRTSAR", true},
                      Family{"K414Rtsar", ModelKind::K414, "33790.1100.00.01.09", "AT+GTRTSAR", "AT+GTTAS", false}),
    [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

struct FirmwareCase {
  const char* name;
  ModelKind model;
  const char* firmware;
  TasCommandSet set;
};

class TasFirmware : public ::testing::TestWithParam<FirmwareCase> {};

// The probe the test tool chooses its command set by: "AT+GTTASEN?" answering ERROR.
TEST_P(TasFirmware, FirmwareDecidesTheCommandSet) {
  const FirmwareCase& c = GetParam();
  Module m(c.model, c.firmware);
  // The function and the interpreter are checked against each other: the set it names has to be
  // the one that answers, and with None both probes get ERROR.
  EXPECT_EQ(TasCommandsOf(m.config), c.set);
  EXPECT_EQ(m.At("AT+GTTASEN?"), c.set == TasCommandSet::Tas ? Info("+GTTASEN: 0") : kError);
  EXPECT_EQ(m.At("AT+GTRTSAREN?"), c.set == TasCommandSet::Rtsar ? Info("+GTRTSAREN: 0") : kError);
}

// On K414 the fourth group of the firmware text decides: 00 and 01 give Rtsar, 02 and 03 give Tas.
// A text of another shape, K414-TEST, counts as Tas. K416 stays with Tas although its fourth group
// is 01, so the rule belongs to K414 alone.
INSTANTIATE_TEST_SUITE_P(
    Laptops, TasFirmware,
    ::testing::Values(FirmwareCase{"K414Release02", ModelKind::K414, "33790.1100.00.02.07", TasCommandSet::Tas},
                      FirmwareCase{"K414Release03", ModelKind::K414, "33790.1100.00.03.01", TasCommandSet::Tas},
                      FirmwareCase{"K414Release01", ModelKind::K414, "33790.1100.00.01.09", TasCommandSet::Rtsar},
                      FirmwareCase{"K414Release00", ModelKind::K414, "33790.1100.00.00.30", TasCommandSet::Rtsar},
                      FirmwareCase{"K414OtherFirmwareText", ModelKind::K414, "K414-TEST", TasCommandSet::Tas},
                      FirmwareCase{"K416Release01", ModelKind::K416, "52930.2100.00.01.12", TasCommandSet::Tas},
                      FirmwareCase{"K412", ModelKind::K412, "", TasCommandSet::None},
                      FirmwareCase{"P270", ModelKind::P270, "", TasCommandSet::None}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// A K416 double TAS table programmed line for line as the item does it, with the answers it
// judges: each table written under its profile, the band-5 override of each in NVM, and each
// table read back while selected.
TEST(TasDoubleTable, K416ModuleAnswersTheWholeSequenceAsTheItemJudgesIt) {
  Module m(ModelKind::K416, "");
  // Looks for OK anywhere in the answer, which is looser than comparing with kOk, and prints the
  // line that failed.
  auto ok = [&](const std::string& line) { EXPECT_THAT(m.At(line), HasSubstr("OK")) << line; };
  ok("AT+GTTASEN=1");
  ok("AT+GTTASCLEAR");
  EXPECT_TRUE(ReadsAsCleared(m.At("AT+GTTAS?")));
  // The clear has put the switch back to 0, so it has to be turned on a second time.
  ok("AT+GTTASEN=1");
  EXPECT_THAT(m.At("AT+GTTASEN?"), HasSubstr("+GTTASEN: 1"));
  ok("AT+BODYSARMODE=1");
  EXPECT_THAT(m.At("AT+BODYSARMODE?"), HasSubstr("+BODYSARMODE: 1"));
  ok("AT+GTTASCFG=3,4,50,60");
  EXPECT_THAT(m.At("AT+GTTASCFG?"), HasSubstr("+GTTASCFG: 3,4,50,60"));
  // The band5 value repeats what the WCDMA line gives for mask 0x10, which is bit 4 and so band 5:
  // 220 in the first table and 32767 in the second.
  const struct {
    int table;
    const char* wcdma;
    const char* lte;
    int band5;
  } tables[] = {{0, "1,230,\"0x1\",220,\"0x10\"", "2,200,\"0x1\",190,\"0x20000000000000000\"", 220},
                {1, "1,210,\"0x1\",32767,\"0x10\"", "2,180,\"0x1\",170,\"0x20000000000000000\"", 32767}};
  for (const auto& t : tables) {
    const std::string n = std::to_string(t.table);
    const std::string v = std::to_string(t.band5);
    // The profile has to be selected before the table lines, since they write to and read from the
    // selected one.
    ok("AT+GTTASPROFILE=" + n);
    EXPECT_THAT(m.At("AT+GTTASPROFILE?"), HasSubstr("+GTTASPROFILE: " + n));
    ok("AT+GTTAS=" + std::string(t.wcdma));
    const std::string nvm = "at@nvm:cal_ta_sar.dpr_table[" + n + "].dpr_3g.";
    ok(nvm + "numOverrideElts=6");
    // The row at index 5 is the sixth, which is why the count was raised to 6 first. For table 0
    // the line ends in {6,0,220,220,220,220}.
    ok(nvm + "overrideVals[5]={6,0," + v + "," + v + "," + v + "," + v + "}");
    ok("at@nvm:store_nvm(cal_ta_sar)");
    EXPECT_THAT(m.At(nvm + "numOverrideElts?"), HasSubstr("6"));
    EXPECT_THAT(m.At(nvm + "overrideVals[5]?"), HasSubstr("{6,0," + v + "," + v + "," + v + "," + v + "}"));
    ok("AT+GTTAS=" + std::string(t.lte));
    // Read after both writes, so it also shows that the LTE line left the WCDMA rows alone.
    const std::string answer = m.At("AT+GTTAS?");
    for (const auto* text : {t.wcdma, t.lte}) {
      const auto fields = Split(text, ',');
      // The first field is the kind of table and pairs of value and mask follow. From
      // 1,230,"0x1",220,"0x10" the steps i = 1 and i = 3 build 1,230,"0x1" and 1,220,"0x10", each
      // a row of the answer.
      for (size_t i = 1; i + 1 < fields.size(); i += 2) {
        EXPECT_THAT(answer, HasSubstr(fields[0] + "," + fields[i] + "," + fields[i + 1])) << "table " << n;
      }
    }
  }
  // Back on profile 0 the mask 0x10 has to show 220; a 32767 here would mean that the second table
  // had overwritten the first.
  ok("AT+GTTASPROFILE=0");
  EXPECT_THAT(m.At("AT+GTTAS?"), HasSubstr("1,220,\"0x10\""));
}

}  // namespace
}  // namespace testbed::modem
