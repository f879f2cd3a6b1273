// The signal on the test line: the key and value forms that the laptop description and
// `testbed signal set` take, which entry applies to a band and antenna, the description's
// [signal] section with its unusable lines named, and the levels set kept across modem objects.
#include "modem/radio_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "laptop_folder.h"
#include "modem/modem.h"
#include "modem/module_config.h"

namespace testbed::modem {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One key and value for RadioLevels::Set. When ok is true, taken is compared with the whole line;
// when it is false, only with the start of the error, so the rest of a long message is left open.
struct EntryCase {
  const char* name;
  const char* key;
  const char* value;
  const char* taken;  // the entry as it reads back, or the start of the error
  bool ok;
};

// Accepted rows show the normal form: key and "none" in lower case, no plus sign, no trailing
// zeros. Refused rows fix the limits: -150 to 50 dBm for a level, -30 to 60 dB for an SNR, at most
// four decimals and no exponent. The antennas depend on the technology: GSM has main, WCDMA main
// and div, and LTE m1 and m2 as well. GSM bands go by 850, 900, 1800 and 1900, not by a number
// from 1 to 255.
const EntryCase kEntries[] = {
    {"DefaultLevel", "level", "-60", "level = -60", true},
    {"KeyCaseAndTrailingZeros", "LTE.3.Main", "-95.50", "lte.3.main = -95.5", true},
    {"FourDecimals", "wcdma.1.div", "-50.0625", "wcdma.1.div = -50.0625", true},
    {"PlusSign", "wcdma", "+5", "wcdma = 5", true},
    {"NoSignal", "gsm.1900", "NONE", "gsm.1900 = none", true},
    {"GsmMainAntenna", "gsm.850.main", "-102", "gsm.850.main = -102", true},
    {"LteFourthAntenna", "lte.41.m2", "-150", "lte.41.m2 = -150", true},
    {"SnrOfAnAntenna", "snr.lte.3.div", "12.25", "snr.lte.3.div = 12.25", true},
    {"DefaultSnr", "snr", "-30", "snr = -30", true},
    {"UnknownTechnology", "umts.1", "-70", "'umts.1' is not level, snr", false},
    {"TooManyParts", "lte.3.main.x", "-70", "'lte.3.main.x' is not level, snr", false},
    {"BandZero", "lte.0", "-70", "band '0' is not a band number from 1 to 255", false},
    {"BandTooHigh", "wcdma.256", "-70", "band '256' is not a band number from 1 to 255", false},
    {"GsmBandUnknown", "gsm.1000", "-70", "band '1000' is not 850, 900, 1800 or 1900", false},
    {"WcdmaFourthAntenna", "wcdma.1.m1", "-70", "antenna 'm1' is not main or div", false},
    {"GsmDiversity", "gsm.900.div", "-70", "antenna 'div' is not main", false},
    {"LevelBelowRange", "level", "-150.0001", "'-150.0001' is not a level from -150 to 50 dBm", false},
    {"LevelAboveRange", "lte", "51", "'51' is not a level", false},
    {"FiveDecimals", "lte", "-70.12345", "'-70.12345' is not a level", false},
    {"Exponent", "lte", "1e2", "'1e2' is not a level", false},
    {"Empty", "lte", "", "'' is not a level", false},
    {"Words", "lte.3.div", "loud", "'loud' is not a level", false},
    {"SnrHasNoNone", "snr.lte", "none", "'none' is not an SNR from -30 to 60 dB", false},
    {"SnrAboveRange", "snr", "60.5", "'60.5' is not an SNR", false},
};

class SignalEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SignalEntry, IsTakenAsWrittenOrRefusedWithTheReason) {
  const EntryCase& c = GetParam();
  RadioLevels levels;
  std::string error;
  // The assertion ends the test on a wrong result, since the branches below rely on c.ok being
  // what Set returned.
  ASSERT_EQ(levels.Set(c.key, c.value, error), c.ok) << error;
  if (c.ok) {
    EXPECT_THAT(levels.Lines(), ElementsAre(c.taken));
  } else {
    EXPECT_THAT(error, ::testing::StartsWith(c.taken));
    // A refused entry must not leave a partly set level behind.
    EXPECT_TRUE(levels.Empty());
  }
}

// The name of a row becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, SignalEntry, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds levels from entries that are all meant to be accepted. EXPECT is used because a failing
// ASSERT returns without a value, which does not compile in a function that returns RadioLevels.
RadioLevels Levels(std::initializer_list<std::pair<const char*, const char*>> entries) {
  RadioLevels levels;
  for (const auto& [key, value] : entries) {
    std::string error;
    EXPECT_TRUE(levels.Set(key, value, error)) << key << ": " << error;
  }
  return levels;
}

// The lookup goes from the narrowest key to the widest: technology, band and antenna, then
// technology and band, then technology, then level. Band 3 main has no entry of its own and takes
// -65 from lte.3, band 7 takes -70 from lte, and WCDMA takes -80 from level.
TEST(SignalLookup, TheMostSpecificEntryApplies) {
  const RadioLevels levels =
      Levels({{"level", "-80"}, {"lte", "-70"}, {"lte.3", "-65"}, {"lte.3.div", "none"}, {"snr.lte.3.m1", "7"}});
  // "none" is an answer that ends the search, so the -65 of lte.3 is not used.
  EXPECT_EQ(levels.ReceiveLevel(RadioTech::Lte, 3, RadioAntenna::Div), std::nullopt);
  EXPECT_EQ(levels.ReceiveLevel(RadioTech::Lte, 3, RadioAntenna::Main), -65.0);
  EXPECT_EQ(levels.ReceiveLevel(RadioTech::Lte, 7, RadioAntenna::Div), -70.0);
  EXPECT_EQ(levels.ReceiveLevel(RadioTech::Wcdma, 3, RadioAntenna::Main), -80.0);
  EXPECT_EQ(levels.Snr(RadioTech::Lte, 3, RadioAntenna::M1), 7.0);
  // The SNR entry for m1 does not count for m2, and with no wider snr key the default applies.
  EXPECT_EQ(levels.Snr(RadioTech::Lte, 3, RadioAntenna::M2), kDefaultSnr);

  const RadioLevels none;
  EXPECT_EQ(none.ReceiveLevel(RadioTech::Gsm, 900, RadioAntenna::Main), kDefaultLevel);
}

// With merges key by key, and the lookup then runs on the result. So lte.3.main at -70 from the
// description still beats the newly set lte at -90, while div, which has no narrower key, goes
// from -60 to -90.
TEST(SignalLookup, ASetEntryReplacesOnlyItsOwnKey) {
  const RadioLevels description = Levels({{"lte.3.main", "-70"}, {"lte", "-60"}});
  const RadioLevels merged = description.With(Levels({{"lte", "-90"}, {"wcdma.1", "none"}}));
  EXPECT_EQ(merged.ReceiveLevel(RadioTech::Lte, 3, RadioAntenna::Main), -70.0);
  EXPECT_EQ(merged.ReceiveLevel(RadioTech::Lte, 3, RadioAntenna::Div), -90.0);
  EXPECT_EQ(merged.ReceiveLevel(RadioTech::Wcdma, 1, RadioAntenna::Main), std::nullopt);
  // With returns a new object and leaves the one it is called on as it was.
  EXPECT_EQ(description.ReceiveLevel(RadioTech::Lte, 3, RadioAntenna::Div), -60.0);
}

TEST(SignalDescription, UsableLinesAreTakenAndTheOthersNamed) {
  const IniFile ini = IniFile::Parse(
      "[module]\nmodel=K414\n[signal]\nlevel=-75\nlte.3.div=loud\nLTE.3.main = -95.5\nwcdma.1.m1=-70\nsnr=12\n");
  const ModuleConfig c = ModuleConfig::FromIni(ini);
  // A bad line costs only itself: the good lines before and after it are still taken, in normal
  // form.
  EXPECT_THAT(c.radio.Lines(), ElementsAre("level = -75", "lte.3.main = -95.5", "snr = 12"));
  EXPECT_THAT(c.problems,
              ElementsAre("[signal] lte.3.div=loud: 'loud' is not a level from -150 to 50 dBm or none (at most four "
                          "decimals); line ignored",
                          "[signal] wcdma.1.m1=-70: antenna 'm1' is not main or div; line ignored"));
}

// Channels 512 to 810 exist in both the 1800 and the 1900 band, and adding 32768 picks 1900: 512
// is 1800, 33280 is 1900. The 900 band has two ranges, 0 to 124 and 975 to 1023. Numbers between
// the ranges, past the end or below zero have no band.
TEST(SignalDescription, GsmChannelsGiveTheirBand) {
  const struct {
    long channel;
    std::optional<int> band;
  } cases[] = {{0, 900},         {124, 900},       {125, std::nullopt}, {128, 850},     {251, 850},
               {512, 1800},      {885, 1800},      {886, std::nullopt}, {975, 900},     {1023, 900},
               {1024, std::nullopt}, {32768 + 512, 1900}, {33368, 1900}, {32768 + 810, 1900},
               {32768 + 811, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(GsmBandOfChannel(c.channel), c.band) << c.channel;
}

TEST(SignalState, LevelsSetAreStoredUntilReset) {
  testing::LaptopFolder laptop("model=K414\n");
  std::string error;
  {
    // The inner scope ends this Modem before the next one is made, so the second can know the
    // levels only from what was stored in the laptop folder.
    Modem modem(laptop.root());
    ASSERT_TRUE(modem.SetRadioLevel("lte.3.main", "-95.5", error)) << error;
    ASSERT_TRUE(modem.SetRadioLevel("wcdma", "none", error)) << error;
    // A refused value leaves the level set earlier for the same key in place, as the -95.5 read
    // back below shows.
    EXPECT_FALSE(modem.SetRadioLevel("lte.3.main", "quiet", error));
    EXPECT_THAT(error, HasSubstr("'quiet' is not a level"));
  }
  Modem again(laptop.root());
  // Lines does not keep the order of setting: wcdma was set last and comes first.
  EXPECT_THAT(again.Snapshot().radio.overrides.Lines(), ElementsAre("wcdma = none", "lte.3.main = -95.5"));
  EXPECT_THAT(again.DescribeRadio(), HasSubstr("lte.3.main = -95.5  (testbed signal set)"));
  again.ResetRadioLevels();
  // A fresh Modem shows that the reset was stored as well, not just made in memory.
  EXPECT_TRUE(Modem(laptop.root()).Snapshot().radio.overrides.Empty());
}

TEST(SignalState, AStoredLineThatCannotBeUsedIsNamed) {
  testing::LaptopFolder laptop("model=K414\n");
  // An ofstream does not create missing folders; without them the write below would fail silently.
  std::filesystem::create_directories(layout::ModemStateFile(laptop.root()).parent_path());
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // Modem reads it.
  std::ofstream(layout::ModemStateFile(laptop.root())) << "[signal]\nlte.3=-70\nlte.999=-70\n";
  Modem modem(laptop.root());
  EXPECT_THAT(modem.Snapshot().radio.overrides.Lines(), ElementsAre("lte.3 = -70"));
  EXPECT_THAT(modem.Problems(), ElementsAre(HasSubstr("state signal.lte.999: band '999'")));
}

}  // namespace
}  // namespace testbed::modem
