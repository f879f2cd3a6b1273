// The antenna commands: the tuning switches, the MIPI tuner configuration and value tables read
// back in the fields the MIPI item compares (USID 2, start-up time 3, PM trigger 6; the value of
// index k in field 2k+5), the GPO tables read back as the GPO item's own write text, the refused
// forms, which model knows which command, and the settings kept for the next modem object.
#include "modem/at_ant_tuning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "at_module.h"
#include "laptop_folder.h"
#include "modem/at_ant_gpo.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::Info;
using testing::kError;
using testing::kOk;
using testing::LaptopFolder;
using testing::Module;

// The lines of the answer holding the marker, each split into fields the way the MIPI item does:
// after the first colon, trimmed, at the commas; field n at index n (index 0 unused).
std::vector<std::vector<std::string>> FieldsOfLines(const std::string& answer, const std::string& marker) {
  std::vector<std::vector<std::string>> lines;
  std::stringstream in(answer);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(marker) == std::string::npos) continue;
    // The markers used here contain the colon, so it is found. Without one, npos + 1 would wrap to
    // 0 and the whole line would be kept.
    std::string text = line.substr(line.find(':') + 1);
    text.erase(0, text.find_first_not_of(' '));
    std::vector<std::string> fields(1);
    std::stringstream parts(text);
    // getline yields no field after a comma that ends the line, so a trailing comma does not add
    // to the count. Empty fields between commas do count and keep later indexes in place.
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

TEST(AntennaSwitches, SetAndReadBackInTheTextsTheItemsLookFor) {
  Module module(ModelKind::K414);
  EXPECT_EQ(module.At("AT+GTANTTUNINGEN?"), Info("+GTANTTUNINGEN: 0"));
  EXPECT_EQ(module.At("AT+GTANTTUNEMODE?"), Info("+GTANTTUNEMODE: 0"));
  EXPECT_EQ(module.At("AT+GTANTCTRLMODE?"), Info("+GTANTCTRLMODE: 0"));
  EXPECT_EQ(module.At("AT+GTANTTUNINGEN=1"), kOk);
  EXPECT_EQ(module.At("AT+GTANTTUNEMODE=1"), kOk);
  EXPECT_EQ(module.At("AT+GTANTCTRLMODE=1"), kOk);
  EXPECT_EQ(module.At("AT+GTANTTUNINGEN?"), Info("+GTANTTUNINGEN: 1"));
  EXPECT_EQ(module.At("AT+GTANTTUNEMODE?"), Info("+GTANTTUNEMODE: 1"));
  EXPECT_EQ(module.At("AT+GTANTCTRLMODE?"), Info("+GTANTCTRLMODE: 1"));
  // Refused are a value above 1, an empty value, a command with neither value nor question mark,
  // and a second field.
  for (const char* refused : {"AT+GTANTTUNINGEN=2", "AT+GTANTCTRLMODE=", "AT+GTANTTUNEMODE", "AT+GTANTTUNINGEN=1,0"}) {
    EXPECT_EQ(module.At(refused), kError) << refused;
  }
}

TEST(MipiTuners, EachTunersConfigurationComesBackWithUsidStartUpTimeAndPmTriggerInTheirFields) {
  Module module(ModelKind::K414);
  // A write takes 17 fields, the first being the tuner, 0 or 1. With the unused index 0 that makes
  // the 18 entries checked below.
  EXPECT_EQ(module.At("AT+GTANTTUNERCFG=0,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63"), kOk);
  EXPECT_EQ(module.At("AT+GTANTTUNERCFG=1,06,21,4,28,29,0,0,0,0,0,0,4,0,63,63,63"), kOk);
  const auto lines = FieldsOfLines(module.At("AT+GTANTTUNERCFG?"), "+GTANTTUNERCFG:");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][1], "0");
  EXPECT_EQ(lines[0][2], "7");
  EXPECT_EQ(lines[0][3], "20");
  EXPECT_EQ(lines[0][6], "28");
  EXPECT_EQ(lines[1][1], "1");
  EXPECT_EQ(lines[1][2], "6");  // written as "06": kept as a number
  EXPECT_EQ(lines[1][3], "21");
  EXPECT_EQ(lines[1][6], "29");
  EXPECT_EQ(lines[1].size(), 18u);
  // In order: a tuner that does not exist, 16 fields, 18 fields, and a field that is not a number.
  for (const char* refused : {"AT+GTANTTUNERCFG=2,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63",
                              "AT+GTANTTUNERCFG=0,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63",
                              "AT+GTANTTUNERCFG=0,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63,1",
                              "AT+GTANTTUNERCFG=0,x,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63"}) {
    EXPECT_EQ(module.At(refused), kError) << refused;
  }
  // The last refused line had "x" in this field of tuner 0, so the 7 shows that a refused write
  // leaves the earlier configuration standing.
  EXPECT_EQ(FieldsOfLines(module.At("AT+GTANTTUNERCFG?"), "+GTANTTUNERCFG:")[0][2], "7");
}

TEST(MipiTuners, ATableReadsBackWithTheValueOfIndexKInField2kPlus5ForEveryIndex) {
  Module module(ModelKind::K414);
  // After tuner, 0 and table come index and value pairs in free order: 27 gets 19, 25 gets 255, 8
  // gets 1 and 33 gets 0.
  EXPECT_EQ(module.At("AT+GTANTMIPICFG=1,0,1,27,19,25,255,8,1,33,0"), kOk);
  // Table 0 of the same tuner gets another value at index 27. Reading 5 there and 19 in table 1
  // proves that the two tables are stored apart.
  EXPECT_EQ(module.At("AT+GTANTMIPICFG=1,0,0,27,5"), kOk);
  const auto lines = FieldsOfLines(module.At("AT+GTANTMIPICFG=1,0"), "+GTANTMIPICFG:");
  ASSERT_EQ(lines.size(), 2u);
  for (size_t table = 0; table < 2; ++table) {
    // Three leading fields and 34 pairs make 71. Index k stands in field 2k+4 and its value in
    // 2k+5, so the last pair, k = 33, fills fields 70 and 71.
    ASSERT_EQ(lines[table].size(), 72u);  // 71 fields
    EXPECT_EQ(lines[table][1], "1");
    EXPECT_EQ(lines[table][2], "0");
    EXPECT_EQ(lines[table][3], std::to_string(table));
    for (size_t k = 0; k <= 33; ++k) EXPECT_EQ(lines[table][2 * k + 4], std::to_string(k));
  }
  EXPECT_EQ(lines[1][2 * 27 + 5], "19");
  EXPECT_EQ(lines[1][2 * 25 + 5], "255");
  EXPECT_EQ(lines[1][2 * 8 + 5], "1");
  EXPECT_EQ(lines[1][2 * 33 + 5], "0");
  EXPECT_EQ(lines[0][2 * 27 + 5], "5");
  // Tuner 0 is untouched.
  EXPECT_EQ(FieldsOfLines(module.At("AT+GTANTMIPICFG=0,0"), "+GTANTMIPICFG:")[1][2 * 27 + 5], "0");
}

class MipiRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(MipiRefused, AnswersErrorAndWritesNothing) {
  Module module(ModelKind::K414);
  // Index 27 is set to 9 first because several refused lines try to write 1 there. A write made
  // before the whole line was checked would show in the comparison, for instance with "27,1,25",
  // where a good pair comes before an index without a value.
  ASSERT_EQ(module.At("AT+GTANTMIPICFG=0,0,0,27,9"), kOk);
  const std::string before = module.At("AT+GTANTMIPICFG=0,0");
  EXPECT_EQ(module.At(GetParam()), kError);
  EXPECT_EQ(module.At("AT+GTANTMIPICFG=0,0"), before);
}

// The upper limits are tuner 1, table 1, index 33 and value 255, and the second field must be 0. A
// comma at the end is refused here, unlike in the GPO command. Reading needs the tuner and the 0,
// so a lone tuner and the question mark form are errors too.
INSTANTIATE_TEST_SUITE_P(Texts, MipiRefused,
                         ::testing::Values("AT+GTANTMIPICFG=2,0,0,27,1", "AT+GTANTMIPICFG=0,1,0,27,1",
                                           "AT+GTANTMIPICFG=0,0,2,27,1", "AT+GTANTMIPICFG=0,0,0,34,1",
                                           "AT+GTANTMIPICFG=0,0,0,27,256", "AT+GTANTMIPICFG=0,0,0,27,1,25",
                                           "AT+GTANTMIPICFG=0,0,0,27,1,", "AT+GTANTMIPICFG=0,0,0,27,1,25,x",
                                           "AT+GTANTMIPICFG=0,0,0", "AT+GTANTMIPICFG=0", "AT+GTANTMIPICFG?"));

// The GPO item's write for table t: every index in order, each value followed by a comma.
std::string GpoWrite(int table, int seed) {
  // The seed shifts the values so that the two tables differ: with seed 3, index 0 holds 3, index
  // 12 holds 15 and index 13 wraps round to 0. All values stay within 0 to 15, the range the
  // command takes.
  std::string text = std::to_string(table) + ",";
  for (int i = 0; i < 52; ++i) text += std::to_string(i) + "," + std::to_string((i + seed) % 16) + ",";
  return text;
}

TEST(GpoTables, AWholeTableWrittenInIndexOrderReadsBackAsItsOwnText) {
  Module module(ModelKind::K416);
  EXPECT_EQ(module.At("AT+GTANTTUNINGEN?"), Info("+GTANTTUNINGEN: 0"));
  EXPECT_EQ(module.At("AT+GTANTGPOCFG=" + GpoWrite(0, 3)), kOk);
  EXPECT_EQ(module.At("AT+GTANTGPOCFG=" + GpoWrite(1, 7)), kOk);
  const std::string answer = module.At("AT+GTANTGPOCFG?");
  // Comparing the whole answer also fixes the order of the tables, the comma that ends each line
  // and the single line break between them.
  EXPECT_EQ(answer, Info("+GTANTGPOCFG: " + GpoWrite(0, 3) + "\r\n+GTANTGPOCFG: " + GpoWrite(1, 7)));
  // A partial write changes only its indexes; the comma at the end is optional.
  EXPECT_EQ(module.At("AT+GTANTGPOCFG=0,34,15,35,0"), kOk);
  // With seed 3, index 33 holds 36 % 16 = 4 and index 36 holds 39 % 16 = 7. Finding both unchanged
  // around the new 15 and 0 shows that the neighbours were not touched.
  EXPECT_THAT(module.At("AT+GTANTGPOCFG?"), HasSubstr(",33,4,34,15,35,0,36,7,"));
}

class GpoRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(GpoRefused, AnswersErrorAndWritesNothing) {
  Module module(ModelKind::K416);
  const std::string before = module.At("AT+GTANTGPOCFG?");
  EXPECT_EQ(module.At(GetParam()), kError);
  EXPECT_EQ(module.At("AT+GTANTGPOCFG?"), before);
}

// The limits are table 1, index 51 and value 15. One comma may end the line, but a second one, an
// index without a value, a table number without pairs, a missing table number and a negative value
// are all errors, as is the command without arguments.
INSTANTIATE_TEST_SUITE_P(Texts, GpoRefused,
                         ::testing::Values("AT+GTANTGPOCFG=2,0,1,", "AT+GTANTGPOCFG=0,52,1,", "AT+GTANTGPOCFG=0,0,16,",
                                           "AT+GTANTGPOCFG=0,0,1,1,", "AT+GTANTGPOCFG=0,0,1,,", "AT+GTANTGPOCFG=0,",
                                           "AT+GTANTGPOCFG=,0,1,", "AT+GTANTGPOCFG=0,0,-1,", "AT+GTANTGPOCFG"));

TEST(AntennaCommands, EachModelKnowsItsOwnFamilies) {
  struct Expect {
    ModelKind model;
    bool tuning;
    bool mipi;
    bool gpo;
  };
  // The tuning switch is known to both K414 and K416. The tune mode goes with the MIPI commands,
  // which K414 alone of these four knows, and the GPO tables belong to K416. A command foreign to
  // the model is answered with a plain error.
  for (const Expect& e : {Expect{ModelKind::K414, true, true, false}, Expect{ModelKind::K416, true, false, true},
                          Expect{ModelKind::K412, false, false, false}, Expect{ModelKind::P270, false, false, false}}) {
    Module module(e.model);
    EXPECT_EQ(module.At("AT+GTANTTUNINGEN?") != kError, e.tuning) << module.config.modelName;
    EXPECT_EQ(module.At("AT+GTANTTUNEMODE?") != kError, e.mipi) << module.config.modelName;
    EXPECT_EQ(module.At("AT+GTANTTUNERCFG?") != kError, e.mipi) << module.config.modelName;
    EXPECT_EQ(module.At("AT+GTANTMIPICFG=0,0") != kError, e.mipi) << module.config.modelName;
    EXPECT_EQ(module.At("AT+GTANTGPOCFG?") != kError, e.gpo) << module.config.modelName;
  }
}

TEST(AntennaCommands, SettingsAreKeptForTheNextModemObject) {
  LaptopFolder laptop("model=K414\n");
  {
    // The first object is gone at the end of this block, so whatever the next one knows has come
    // from the laptop folder.
    Modem first(laptop.root());
    first.ExecuteAt(Channel::Com, "AT+GTANTTUNINGEN=1");
    first.ExecuteAt(Channel::Com, "AT+GTANTCTRLMODE=1");
    first.ExecuteAt(Channel::Com, "AT+GTANTTUNERCFG=1,6,21,4,28,29,0,0,0,0,0,0,4,0,63,63,63");
    first.ExecuteAt(Channel::Com, "AT+GTANTMIPICFG=1,0,1,22,200");
  }
  Modem next(laptop.root());
  // An empty problem list means the stored settings were loaded without complaint, so what one
  // object writes the next can read.
  EXPECT_TRUE(next.Problems().empty());
  EXPECT_EQ(*next.ExecuteAt(Channel::Com, "AT+GTANTTUNINGEN?").answer, Info("+GTANTTUNINGEN: 1"));
  EXPECT_EQ(*next.ExecuteAt(Channel::Com, "AT+GTANTCTRLMODE?").answer, Info("+GTANTCTRLMODE: 1"));
  EXPECT_THAT(*next.ExecuteAt(Channel::Com, "AT+GTANTTUNERCFG?").answer, HasSubstr("+GTANTTUNERCFG: 1,6,21,4,28,29,"));
  // Entry 1 is the line of table 1, and index 22 has its value in field 2 * 22 + 5 = 49.
  EXPECT_EQ(FieldsOfLines(*next.ExecuteAt(Channel::Com, "AT+GTANTMIPICFG=1,0").answer, "+GTANTMIPICFG:")[1][49], "200");

  // The GPO tables need a folder of their own because a K414 does not know the command.
  LaptopFolder k416("model=K416\n");
  // Each temporary object lives only for its own statement, so the read on the next line comes
  // from a new object. Index 50 still reading 0 shows that only the written index was changed.
  Modem(k416.root()).ExecuteAt(Channel::Com, "AT+GTANTGPOCFG=1,51,9,");
  EXPECT_THAT(*Modem(k416.root()).ExecuteAt(Channel::Com, "AT+GTANTGPOCFG?").answer, HasSubstr(",50,0,51,9,\r\n"));
}

}  // namespace
}  // namespace testbed::modem
