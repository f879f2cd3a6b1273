// The NVM field store behind "at@nvm:": the write, read and store lines in the forms the test
// tool's RF table items send them, the answers they read, the forms refused, the contents each
// model leaves the factory with, and what a restart of the module keeps.
#include "modem/at_nvm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "at_module.h"
#include "laptop_folder.h"
#include "modem/modem.h"
#include "modem/nvm_layout.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using testing::Info;
using testing::kError;
using testing::kOk;
using testing::LaptopFolder;
using testing::ManualClock;
using testing::Module;

// Both prefixes end in the dot before the field name, so a test appends just the field and its
// operator: kTable0 + "numOverrideElts?" is a complete query.
const std::string kTable0 = "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.";
const std::string kTable1 = "at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.";

// One line sent to the module and the full answer expected, compared byte for byte with its CR LF
// framing.
struct Exchange {
  std::string command;
  std::string answer;
};

// The exchanges of a case build on each other: a later query reads what an earlier line wrote, so
// moving one changes what the case proves.
struct NvmCase {
  const char* name;
  std::vector<Exchange> exchanges;  // on a K416 fresh from the factory, in order
};

// gtest appends this to the test's name, so a case name has to be unique within its suite and made
// of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<NvmCase>& info) { return info.param.name; }

class NvmLines : public ::testing::TestWithParam<NvmCase> {};

// One module serves the whole case, so its state carries over from line to line. EXPECT_EQ lets
// the remaining exchanges run after a mismatch, and the command is printed because later failures
// often follow from the first.
TEST_P(NvmLines, AnswerAsTheItemsReadThem) {
  Module m(ModelKind::K416);
  for (const Exchange& e : GetParam().exchanges) EXPECT_EQ(m.At(e.command), e.answer) << e.command;
}

// An overrideVals element is six words wide, which decides how a list is split over a range: the
// twelve words written to [6,7] fill element 6 with {5,1,2,3,4,5} and element 7 with
// {6,0,7,8,9,10}, and reading [5,7] returns eighteen words in one pair of braces. A range of one,
// such as [1,1], takes a plain number but still answers in braces. Words are kept by value, so
// 0230 reads back as 230 and -0 as 0. The extremes accepted here are -2147483648 and 4294967295.
INSTANTIATE_TEST_SUITE_P(
    K416, NvmLines,
    ::testing::Values(
        // The band-5 override of a double TAS table, line for line as the item sends it.
        NvmCase{"BandFiveOverrideOfEachTable",
                {{kTable0 + "numOverrideElts=6", kOk},
                 {kTable0 + "overrideVals[5]={6,0,199,199,199,199}", kOk},
                 {"at@nvm:store_nvm(cal_ta_sar)", kOk},
                 {kTable0 + "numOverrideElts?", Info("6")},
                 {kTable0 + "overrideVals[5]?", Info("{6,0,199,199,199,199}")},
                 {kTable1 + "numOverrideElts?", Info("5")},
                 {kTable1 + "numOverrideElts=6", kOk},
                 {kTable1 + "overrideVals[5]={6,0,32767,32767,32767,32767}", kOk},
                 {"at@nvm:store_nvm(cal_ta_sar)", kOk},
                 {kTable1 + "overrideVals[5]?", Info("{6,0,32767,32767,32767,32767}")},
                 {kTable0 + "overrideVals[5]?", Info("{6,0,199,199,199,199}")}}},
        NvmCase{"FactoryRows",
                {{kTable0 + "overrideVals[0]?", Info("{1,0,230,230,230,230}")},
                 {kTable1 + "overrideVals[4]?", Info("{8,0,230,230,230,230}")},
                 {kTable0 + "overrideVals[7]?", Info("{0,0,0,0,0,0}")}}},
        // A range addresses the elements of one array; the read answers them between braces.
        NvmCase{"RangesWithAndWithoutBlank",
                {{"at@nvm:cal_ta_sar.dpr_table[0,1].dpr_3g.numOverrideElts={7,8}", kOk},
                 {"at@nvm:cal_ta_sar.dpr_table[0, 1].dpr_3g.numOverrideElts?", Info("{7,8}")},
                 {"at@nvm:cal_ta_sar.dpr_table[1,1].dpr_3g.numOverrideElts?", Info("{8}")},
                 {"at@nvm:cal_ta_sar.dpr_table[1, 1].dpr_3g.numOverrideElts=9", kOk},
                 {kTable1 + "numOverrideElts?", Info("9")},
                 {kTable0 + "overrideVals[6,7]={5,1,2,3,4,5,6,0,7,8,9,10}", kOk},
                 {kTable0 + "overrideVals[7]?", Info("{6,0,7,8,9,10}")},
                 {kTable0 + "overrideVals[5,7]?", Info("{0,0,0,0,0,0,5,1,2,3,4,5,6,0,7,8,9,10}")}}},
        // Case, blanks around "=" and "?" and after list commas; numbers kept as numbers.
        NvmCase{"SpellingsAndNumberForms",
                {{"AT@NVM:CAL_TA_SAR.DPR_TABLE[0].DPR_3G.NUMOVERRIDEELTS = 6", kOk},
                 {kTable0 + "numoverrideelts ?", Info("6")},
                 {kTable0 + "overrideVals[5]={6, 0, 0230, -0, -7, 4294967295}", kOk},
                 {kTable0 + "overrideVals[5]?", Info("{6,0,230,0,-7,4294967295}")},
                 {kTable0 + "overrideVals[5]={ 6,0,-2147483648,0,0,0 }", kOk},
                 {kTable0 + "overrideVals[5]?", Info("{6,0,-2147483648,0,0,0}")}}},
        // Items the interpreter serves by itself keep their own answers.
        NvmCase{"OtherItemsUnchanged",
                {{"at@nvm:dyn_mbip.nvm_enable[0]=1", kOk},
                 {"at@nvm:dyn_mbip.nvm_enable[0]?", Info("1")},
                 {"at@nvm:store_nvm(dyn_mbip)", kOk},
                 {"at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.numOverrideElts?", Info("6")},
                 {"at@nvm:nosuch.field=1", kError},
                 {"at@nvm:store_nvm(nosuch)", kError},
                 {"at@nvm:store_nvm_sync(cal_ta_sar)", kOk}}}),
    CaseName);

// The command is a std::string and not a literal because most cases are joined from kTable0 when
// the parameters are built.
struct RefusedCase {
  const char* name;
  std::string command;
};

class NvmRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refused line answers ERROR and leaves every element as it was.
TEST_P(NvmRefused, AnswersErrorAndChangesNothing) {
  Module m(ModelKind::K416);
  // The refused line runs first on a fresh module, so the values read below have to be the
  // factory's: 5 elements in both tables and a row of zeros at index 5.
  EXPECT_EQ(m.At(GetParam().command), kError);
  EXPECT_EQ(m.At(kTable0 + "numOverrideElts?"), Info("5"));
  EXPECT_EQ(m.At(kTable1 + "numOverrideElts?"), Info("5"));
  EXPECT_EQ(m.At(kTable0 + "overrideVals[5]?"), Info("{0,0,0,0,0,0}"));
  // The reads above can't tell an untouched element from one that was rewritten with its factory
  // value. The list of written but unstored fields can, so it has to be empty too.
  EXPECT_TRUE(m.state.nvmFields.unstored.empty());
}

// Several cases sit one step outside what NvmLines accepts. Index 1 is the last of dpr_table and 7
// the last of overrideVals, so [2] and [7,8] fail. The words 4294967296 and -2147483649 are one
// beyond the accepted extremes. The index of twenty nines doesn't fit in 64 bits, so the parser
// has to refuse it and not wrap around to a small valid index. Two ranges in one path are refused
// although each would be valid by itself.
INSTANTIATE_TEST_SUITE_P(
    K416, NvmRefused,
    ::testing::Values(RefusedCase{"IndexPastTheArray", "at@nvm:cal_ta_sar.dpr_table[2].dpr_3g.numOverrideElts=6"},
                      RefusedCase{"RangePastTheArray", kTable0 + "overrideVals[7,8]?"},
                      RefusedCase{"ReversedRange", "at@nvm:cal_ta_sar.dpr_table[1,0].dpr_3g.numOverrideElts={6,6}"},
                      RefusedCase{"TwoRanges", "at@nvm:cal_ta_sar.dpr_table[0,1].dpr_3g.overrideVals[0,1]?"},
                      RefusedCase{"ThreeBounds", "at@nvm:cal_ta_sar.dpr_table[0,1,1].dpr_3g.numOverrideElts?"},
                      RefusedCase{"UnknownField", kTable0 + "numElts=6"},
                      RefusedCase{"MissingIndex", "at@nvm:cal_ta_sar.dpr_table.dpr_3g.numOverrideElts=6"},
                      RefusedCase{"IndexOnAGroup", "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g[0].numOverrideElts=6"},
                      RefusedCase{"ItemAlone", "at@nvm:cal_ta_sar?"},
                      RefusedCase{"NeitherValueNorQuery", kTable0 + "numOverrideElts"},
                      RefusedCase{"EmptyValue", kTable0 + "numOverrideElts="},
                      RefusedCase{"TooFewWords", kTable0 + "overrideVals[5]={6,0,1,2,3}"},
                      RefusedCase{"TooManyWords", kTable0 + "overrideVals[5]={6,0,1,2,3,4,5}"},
                      RefusedCase{"ScalarForARecord", kTable0 + "overrideVals[5]=6"},
                      RefusedCase{"RangeCountMismatch", "at@nvm:cal_ta_sar.dpr_table[0,1].dpr_3g.numOverrideElts={6}"},
                      RefusedCase{"EmptyWord", kTable0 + "overrideVals[5]={6,0,,2,3,4}"},
                      RefusedCase{"TrailingComma", kTable0 + "overrideVals[5]={6,0,1,2,3,4,}"},
                      RefusedCase{"ListWithoutBraces", kTable0 + "overrideVals[5]=6,0,1,2,3,4"},
                      RefusedCase{"UnclosedList", kTable0 + "overrideVals[5]={6,0,1,2,3,4"},
                      RefusedCase{"WordNotANumber", kTable0 + "overrideVals[5]={6,0,x,2,3,4}"},
                      RefusedCase{"HexWord", kTable0 + "numOverrideElts=0x6"},
                      RefusedCase{"PlusSign", kTable0 + "numOverrideElts=+6"},
                      RefusedCase{"WordAbove32Bits", kTable0 + "numOverrideElts=4294967296"},
                      RefusedCase{"WordBelow32Bits", kTable0 + "numOverrideElts=-2147483649"},
                      RefusedCase{"HugeIndex", "at@nvm:cal_ta_sar.dpr_table[99999999999999999999].dpr_3g.numOverrideElts?"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The port is an input that overrides the model's default configuration; usbMode is the text the
// query should then answer.
struct FactoryCase {
  ModelKind model;
  int acmPort;
  const char* usbMode;
  bool tasOverride;  // the model carries cal_ta_sar
};

class NvmFactory : public ::testing::TestWithParam<FactoryCase> {};

// The first two queries apply to every model, the last two depend on whether the model carries the
// item.
TEST_P(NvmFactory, EachModelLeavesTheFactoryWithItsOwnItems) {
  const FactoryCase& c = GetParam();
  Module m(c.model);
  // The port is set after the module is built and before its first line. The factory value of
  // usb_mode therefore has to follow the configuration handed in with the line, not a value fixed
  // at construction.
  m.config.acmPort = c.acmPort;
  EXPECT_EQ(m.At("at@nvm:fix_usb.usb_mode?"), Info(c.usbMode));
  EXPECT_EQ(m.At("at@nvm:store_nvm_sync(fix_usb)"), kOk);
  // On a model without the item its fields are unknown names: the query and the store both answer
  // ERROR, not an empty value.
  EXPECT_EQ(m.At(kTable0 + "numOverrideElts?"), c.tasOverride ? Info("5") : kError);
  EXPECT_EQ(m.At("at@nvm:store_nvm(cal_ta_sar)"), c.tasOverride ? kOk : kError);
}

// K414 appears twice to show the port deciding the value: without a port usb_mode is 1, with port
// 10 it is 2.
INSTANTIATE_TEST_SUITE_P(Models, NvmFactory,
                         ::testing::Values(FactoryCase{ModelKind::K416, 0, "1", true},
                                           FactoryCase{ModelKind::K414, 0, "1", false},
                                           FactoryCase{ModelKind::K414, 10, "2", false},
                                           FactoryCase{ModelKind::K412, 0, "1", false},
                                           FactoryCase{ModelKind::P270, 0, "1", false}),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) {
                           // The model name alone would give the two K414 cases the same test
                           // name, which gtest rejects, so the one with a port gets a suffix.
                           return ModuleConfig::Defaults(info.param.model).modelName +
                                  (info.param.acmPort > 0 ? "WithAcmPort" : "");
                         });

// Every field of every model's layout is reachable, and its factory words fit its elements: the
// list a model's items are added to stays consistent.
TEST(NvmLayout, EveryFieldAnswersItsFactoryWordsAtItsFirstElement) {
  // In a layout path the brackets hold the size of an array, while in a command they hold an
  // index. The one pattern serves both uses below: its captured digits are multiplied into the
  // element count, and its whole match is replaced by index 0.
  const std::regex array(R"(\[(\d+)\])");
  for (ModelKind model : {ModelKind::K412, ModelKind::K414, ModelKind::K416, ModelKind::P270}) {
    Module m(model);
    for (const NvmFieldLayout& field : NvmLayoutOf(m.config)) {
      SCOPED_TRACE(m.config.modelName + " " + field.item + "." + field.path);
      // Starting from 1 makes a path without brackets count as one element. A path with [2] and
      // [8] gives 16 elements, or 96 words at a width of six.
      size_t elements = 1;
      for (std::sregex_iterator it(field.path.begin(), field.path.end(), array), end; it != end; ++it) {
        elements *= std::stoul((*it)[1]);
      }
      // The factory list may hold a single word, the words of one element, or the words of all
      // elements. Any other length would leave some element without a defined factory value.
      EXPECT_TRUE(field.factory.size() == 1 || field.factory.size() == field.width ||
                  field.factory.size() == elements * field.width);
      // Index 0 exists in an array of any size, so this turns the layout path into a query that is
      // valid for every field.
      const std::string first = field.item + "." + std::regex_replace(field.path, array, "[0]");
      const std::string answer = m.At("at@nvm:" + first + "?");
      // This has to be an ASSERT: the cut below would take "ERROR" for the information text, and
      // without a comma it would pass as one valid word.
      ASSERT_THAT(answer, HasSubstr("OK"));
      // The answer opens with CR LF, so the text starts at offset 2 and runs to the next CR LF.
      // For "\r\n5\r\n\r\nOK\r\n" that one is found at 3, and the length 3 - 2 leaves "5".
      const std::string words = answer.substr(2, answer.find("\r\n", 2) - 2);
      // Words are separated by commas, so there is one more word than commas: "{0,0,0,0,0,0}" has
      // five and counts as six.
      EXPECT_EQ(static_cast<size_t>(std::count(words.begin(), words.end(), ',')) + 1, field.width) << words;
      // Braces mark an element of several words; an element of one word answers bare.
      EXPECT_EQ(words.front() == '{', field.width > 1) << words;
    }
  }
}

// A stored value survives the module's restart; one written and not stored is gone after it (but
// not after the daemon's restart, which the module does not notice).
TEST(NvmStore, OnlyStoredValuesOutliveARestartOfTheModule) {
  // The restart time given here is the step the clock has to make after AT+CFUN=15 below; the two
  // values belong together.
  LaptopFolder laptop("model=K416\nrestart_ms=1000\n");
  ManualClock clock;
  // All modems of this test are built from the same options, so they share one folder and one
  // clock. The folder is what carries values from one object to the next.
  Modem::Options options{laptop.root(), clock.Function(), 1};
  {
    // The inner scope destroys this modem before the next one opens the folder, which stands for a
    // restart of the daemon.
    Modem modem(options);
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable0 + "numOverrideElts=6").answer, kOk);
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:fix_usb.usb_mode=2").answer, kOk);
    // The store names fix_usb alone, so the cal_ta_sar write made two lines earlier stays
    // unstored.
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:store_nvm_sync(fix_usb)").answer, kOk);
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable1 + "numOverrideElts=7").answer, kOk);
    const ModemState s = modem.Snapshot();
    EXPECT_EQ(StoredNvmElementWords(modem.Config(), s, "fix_usb.usb_mode"), "2");
    // The stored and the current value are separate: after the unstored write of 7 the stored one
    // is still 5. The lookup ignores case in the item and in the field.
    EXPECT_EQ(StoredNvmElementWords(modem.Config(), s, "CAL_TA_SAR.dpr_table[1].dpr_3g.numoverrideelts"), "5");
    EXPECT_EQ(NvmElementWords(modem.Config(), s, "cal_ta_sar.dpr_table[1].dpr_3g.numoverrideelts"), "7");
    // This interface addresses exactly one element, so a range gives no value even though at@nvm:
    // accepts it.
    EXPECT_EQ(NvmElementWords(modem.Config(), s, "cal_ta_sar.dpr_table[0,1].dpr_3g.numoverrideelts"), std::nullopt);
  }
  Modem modem(options);
  // The unstored 7 is still there in a new object on the same folder, so unstored values are saved
  // as well and not just held in memory.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable1 + "numOverrideElts?").answer, Info("7"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+CFUN=15").answer, kOk);
  // Time stands still unless the test moves it, so the restart is over only once the clock has
  // advanced by restart_ms.
  clock.now += std::chrono::milliseconds(1000);
  // Both unstored writes fall back to the factory's 5, the one made before the daemon restart
  // included, while the stored usb_mode keeps its 2.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable0 + "numOverrideElts?").answer, Info("5"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable1 + "numOverrideElts?").answer, Info("5"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:fix_usb.usb_mode?").answer, Info("2"));
  // What is written after the restart counts again.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable0 + "numOverrideElts=6").answer, kOk);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable0 + "numOverrideElts?").answer, Info("6"));
  // The temporary modem reads the folder while the first one still exists, so a write has to reach
  // the state file with the command itself and not when the object is destroyed.
  EXPECT_EQ(Modem(options).ExecuteAt(Channel::Com, kTable0 + "numOverrideElts?").answer, Info("6"));
  // A reset goes further than a restart: it drops stored values too, so usb_mode is back at 1, and
  // a new modem on the folder sees that.
  modem.Reset();
  EXPECT_EQ(Modem(options).ExecuteAt(Channel::Com, "at@nvm:fix_usb.usb_mode?").answer, Info("1"));
}

// The body-SAR item's power tables and nvm_enable follow the same rule through at@nvm:; a table
// write of the module's own command (AT+BODYSAR=) after an unstored write keeps its value.
TEST(NvmStore, TheBodySarItemsAtNvmWritesLastOnlyWhenStored) {
  LaptopFolder laptop("model=K416\nrestart_ms=1000\n");
  ManualClock clock;
  Modem::Options options{laptop.root(), clock.Function(), 1};
  const std::string table = "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.";
  // Restarts the module and moves the clock past the restart, so the next command meets a running
  // module.
  const auto restart = [&](Modem& modem) {
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+CFUN=15").answer, kOk);
    clock.now += std::chrono::milliseconds(1000);
  };
  // The factory answers are read from the first modem and kept outside its scope, so the test
  // doesn't depend on the actual factory numbers.
  std::optional<std::string> factoryPortA, factoryCount;
  {
    Modem modem(options);
    factoryPortA = modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA?").answer;
    factoryCount = modem.ExecuteAt(Channel::Com, table + "numOverrideElts?").answer;
    // If the factory already held 344 or 7, the later checks couldn't tell a dropped write from a
    // kept one, so the test stops here in that case.
    ASSERT_NE(factoryPortA, Info("344"));
    ASSERT_NE(factoryCount, Info("7"));
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA=344").answer, kOk);
    EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:dyn_mbip.nvm_enable[0]=1").answer, kOk);
  }
  Modem modem(options);  // a daemon restart keeps the unstored values as they are
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA?").answer, Info("344"));
  restart(modem);
  // Neither item was stored, so the restart takes back both the power value and nvm_enable.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA?").answer, factoryPortA);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:dyn_mbip.nvm_enable[0]?").answer, Info("0"));

  // Second round: the same two writes, now each followed by a store of its own item, since storing
  // cal_mtpm doesn't cover dyn_mbip.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA=344").answer, kOk);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:store_nvm_sync(cal_mtpm)").answer, kOk);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:dyn_mbip.nvm_enable[0]=1").answer, kOk);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:store_nvm(dyn_mbip)").answer, kOk);
  // This comes after the store of cal_mtpm, so the count of 7 is the one at@nvm: write the next
  // restart has to drop.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "numOverrideElts=7").answer, kOk);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARPROFILE=1").answer, kOk);
  // The module's own table write falls between the unstored count and the restart. Undoing the
  // count must not restore the item as a whole, or the 200 would be lost with it.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSAR=1,200,\"0x1\"").answer, kOk);
  restart(modem);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "overrideVals[5].override_portA?").answer, Info("344"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:dyn_mbip.nvm_enable[0]?").answer, Info("1"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, table + "numOverrideElts?").answer, factoryCount);
  // The answer is optional; the empty fallback turns a missing one into a failed match instead of
  // a read of an empty optional.
  EXPECT_THAT(modem.ExecuteAt(Channel::Com, "AT+BODYSAR?").answer.value_or(""), ::testing::HasSubstr("1,200,\"0x1\""));
}

TEST(NvmStore, WritesThroughTheElementInterfaceFollowTheSameRules) {
  // K414 has fix_usb but not cal_ta_sar, so one module covers a valid write, a wrong number of
  // words and an unknown item.
  Module m(ModelKind::K414);
  EXPECT_TRUE(WriteNvmElement(m.config, m.state, "fix_usb.usb_mode", "2"));
  EXPECT_FALSE(WriteNvmElement(m.config, m.state, "fix_usb.usb_mode", "{2,1}"));
  EXPECT_FALSE(WriteNvmElement(m.config, m.state, "cal_ta_sar.dpr_table[0].dpr_3g.numoverrideelts", "6"));
  // The refused two-word list left the earlier 2 in place, and until the store the stored value is
  // still the factory's 1.
  EXPECT_EQ(NvmElementWords(m.config, m.state, "fix_usb.usb_mode"), "2");
  EXPECT_EQ(StoredNvmElementWords(m.config, m.state, "fix_usb.usb_mode"), "1");
  EXPECT_EQ(m.At("at@nvm:store_nvm_sync(fix_usb)"), kOk);
  EXPECT_EQ(StoredNvmElementWords(m.config, m.state, "fix_usb.usb_mode"), "2");
}

TEST(NvmStore, DamagedEntriesOfTheStateFileAreNamedAndLeftOut) {
  LaptopFolder laptop("model=K416\n");
  // An ofstream doesn't create directories, so the state folder has to exist before the file is
  // written.
  std::filesystem::create_directories(layout::ModemStateDir(laptop.root()));
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // modem reads the file.
  std::ofstream(StateFile(laptop.root()))
      << "[nvm_stored]\ncal_ta_sar.dpr_table[0].dpr_3g.numoverrideelts=8\nfix_usb.usb_mode=two\n"
         "bad key=1\n[nvm_unstored]\ncal_ta_sar.dpr_table[1].dpr_3g.numoverrideelts=1,,2\n";
  Modem modem(laptop.root());
  // The three problems are the word "two", the key with a blank and the empty word in "1,,2". The
  // valid 8 beside them is still loaded, and the damaged fields answer their factory values 5 and
  // 1.
  EXPECT_EQ(modem.Problems().size(), 3u);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable0 + "numOverrideElts?").answer, Info("8"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, kTable1 + "numOverrideElts?").answer, Info("5"));
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at@nvm:fix_usb.usb_mode?").answer, Info("1"));
}

}  // namespace
}  // namespace testbed::modem
