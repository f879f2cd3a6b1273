// The location engine's commands, the NMEA output of a location request, and the USB mode that
// decides whether the module shows its COM ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "laptop_folder.h"
#include "modem/at_gnss.h"
#include "modem/at_nvm.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::LaptopFolder;
using testing::ManualClock;

std::string Answer(Modem& modem, const std::string& line) { return modem.ExecuteAt(Channel::Com, line).answer.value_or("<none>"); }

// Callers pass only the keys, as the section header is added here. The temporary stream closes at
// the end of its statement, so the file is complete before a test loads it.
void WriteScript(const LaptopFolder& laptop, const std::string& text) {
  std::filesystem::create_directories(GnssScriptFile(laptop.root()).parent_path());
  std::ofstream(GnssScriptFile(laptop.root())) << "[gnss]\n" << text;
}

// Every chunk of a stream with the platform time it comes at, until `untilMs`.
struct Timed {
  uint64_t atMs;
  std::string bytes;
};
// A chunk carries the delay since the one before, so the times are running sums: delays of 1000,
// 1000 and 500 give 1000, 2000 and 2500. The limit is inclusive, and it is what ends the loop for
// a stream that keeps producing. The first chunk past it has already been taken from the stream
// and is lost.
std::vector<Timed> Play(OutputStream& stream, uint64_t untilMs) {
  std::vector<Timed> out;
  uint64_t at = 0;
  while (auto chunk = stream.Next()) {
    at += chunk->delayMs;
    if (at > untilMs) break;
    out.push_back({at, chunk->bytes});
  }
  return out;
}

// Builds each sentence again from the text between "$" and "*" and compares it with what was sent,
// so the check relies on NmeaSentence computing the checksum. Text without a complete sentence
// fails, because otherwise an empty chunk would pass.
bool ChecksumsHold(const std::string& text) {
  const std::regex sentence(R"(\$([^*\r\n]*)\*([0-9A-F]{2}))");
  int count = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sentence); it != std::sregex_iterator(); ++it) {
    if (NmeaSentence((*it)[1].str()) != (*it)[0].str()) return false;
    ++count;
  }
  return count > 0;
}

TEST(AtGnss, TheEngineIsPreparedAndSwitchedAsTheTestToolAsks) {
  struct Case {
    const char* model;
    const char* switchedOn;
  };
  // A K412 answers with two fields and a space after the comma, the other two models with three
  // fields and no space.
  for (const Case c : {Case{"K414", "+XLCSSWITCH: 1,1,0"}, Case{"K416", "+XLCSSWITCH: 1,1,0"}, Case{"K412", "+XLCSSWITCH: 1, 1"}}) {
    SCOPED_TRACE(c.model);
    LaptopFolder laptop(std::string("model=") + c.model + "\n");
    Modem modem(laptop.root());
    EXPECT_EQ(Answer(modem, "at+gtlcsconfig?"), "\r\n+GTLCSCONFIG: 1,1,0\r\n\r\nOK\r\n");
    EXPECT_THAT(Answer(modem, "at+xlcsswitch?"), Not(HasSubstr("1,1,0")));
    EXPECT_EQ(Answer(modem, "AT+XLCSLSR=2,3,,,,,1,,,1"), "\r\nERROR\r\n") << "no request while the engine is off";
    EXPECT_EQ(Answer(modem, "at+xlcsswitch=1"), "\r\nOK\r\n");
    EXPECT_EQ(Answer(modem, "at+xlcsswitch?"), std::string("\r\n") + c.switchedOn + "\r\n\r\nOK\r\n");
    EXPECT_EQ(Answer(modem, "at+xlgnvram=127,2"), "\r\nOK\r\n");
    EXPECT_EQ(Answer(modem, "AT+CCLK=\"24/05/01,09:30:00\""), "\r\nOK\r\n");
    // A second object reads the folder while the first still exists, so the switch must be stored
    // when the command runs and not when the object goes away.
    EXPECT_EQ(Modem(laptop.root()).Snapshot().gnss.lcsSwitch, 1) << "the switch is stored";
  }
  LaptopFolder p270("model=P270\n");
  Modem modem(p270.root());
  EXPECT_EQ(Answer(modem, "at+gtlcsconfig?"), "\r\nERROR\r\n");
}

TEST(AtGnss, MalformedCommandsAnswerError) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  // Besides missing and surplus fields, these cover a time without quotes, month 13, hour 25, and
  // a stop whose id is not a number or is followed by more text.
  for (const char* line : {"at+xlcsswitch=2", "at+xlcsswitch", "at+xlgnvram=127", "at+xlgnvram=x,0", "AT+CCLK=24/05/01,09:30:00",
                           "AT+CCLK=\"24/13/01,09:30:00\"", "AT+CCLK=\"24/05/01,25:30:00\"", "at+gtlcsconfig=1",
                           "AT+XLCSLSR", "at+xlsrstop=1,1", "at+xlsrstop=0,abc", "at+xlsrstop=0,1;rm"}) {
    EXPECT_EQ(Answer(modem, line), "\r\nERROR\r\n") << line;
  }
}

TEST(AtGnss, ARequestIsAnsweredWithItsIdAndStoppedOnlyByThatId) {
  LaptopFolder laptop("model=K414\n");
  Modem modem(laptop.root());
  // The engine has to be on first; a request made while it is off is refused and would give no
  // stream.
  Answer(modem, "at+xlcsswitch=1");
  const AtReply first = modem.ExecuteAt(Channel::Com, "at+xlcslsr=2,3,,,,,1,,,2");
  EXPECT_EQ(first.answer, "\r\n+XLCSLSR: request id 1\r\n\r\nOK\r\n");
  ASSERT_TRUE(first.stream);
  EXPECT_TRUE(first.stream->Alive());

  // Only request 1 is running. Each refused stop is followed by a look at the stream, because an
  // error answer alone would not show that the request survived.
  EXPECT_EQ(Answer(modem, "at+xlsrstop=0,2"), "\r\nERROR\r\n");
  EXPECT_TRUE(first.stream->Alive());
  EXPECT_EQ(Answer(modem, "at+xlsrstop=0,"), "\r\nERROR\r\n") << "a stop naming no request";
  EXPECT_TRUE(first.stream->Alive());
  EXPECT_EQ(Answer(modem, "AT+XLSRSTOP"), "\r\nERROR\r\n") << "a K414 takes no stop without an id";
  EXPECT_TRUE(first.stream->Alive());
  EXPECT_EQ(Answer(modem, "at+xlsrstop=0,1"), "\r\n+XLSRSTOP: OK\r\n\r\nOK\r\n");
  EXPECT_FALSE(first.stream->Alive());
  // A stopped stream yields nothing more, even for a reader that still holds it.
  EXPECT_FALSE(first.stream->Next());
  EXPECT_EQ(Answer(modem, "at+xlsrstop=0,1"), "\r\nERROR\r\n") << "the request is gone";

  const AtReply third = modem.ExecuteAt(Channel::Com, "AT+XLCSLSR=2,3,,,,,1,,,1");
  // The id is 2 although request 1 has ended, so ids count on and are not used again at once.
  EXPECT_EQ(third.answer, "\r\n+XLCSLSR: request id 2\r\n\r\nOK\r\n");
  ASSERT_TRUE(third.stream);
  Answer(modem, "AT+CFUN=15");
  EXPECT_FALSE(third.stream->Alive()) << "a restart ends the request";
}

TEST(AtGnss, AK416TakesAStopWithoutAnId) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  Answer(modem, "at+xlcsswitch=1");
  const AtReply request = modem.ExecuteAt(Channel::Com, "AT+XLCSLSR=2,3,,,,,1,,,1");
  ASSERT_TRUE(request.stream);
  EXPECT_EQ(Answer(modem, "at+xlsrstop=0,"), "\r\nERROR\r\n");
  EXPECT_TRUE(request.stream->Alive());
  // Without an id the answer is a bare OK, whereas a stop by id on the K414 has an +XLSRSTOP line
  // before it. A stop with an empty id is an error on both models.
  EXPECT_EQ(Answer(modem, "AT+XLSRSTOP"), "\r\nOK\r\n");
  EXPECT_FALSE(request.stream->Alive());
}

TEST(AtGnss, TheOutputFixesAtTheScriptedTimeWithValidSentences) {
  LaptopFolder laptop("model=K416\n");
  WriteScript(laptop, "ttff_ms=2500\nepoch_ms=1000\ngps_snr=46,41,39,45,30\nglonass_snr=\n");
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // The start time is fixed at the clock's epoch so that the output does not depend on when the
  // test runs. The flag is shared with the stream and ends it from outside.
  auto stream = MakeGnssStream(LoadGnssScript(laptop.root()), std::chrono::system_clock::time_point(), stopped);
  const std::vector<Timed> chunks = Play(*stream, 4000);
  std::vector<uint64_t> times;
  for (const auto& c : chunks) times.push_back(c.atMs);
  // Output comes every 1000 ms, and the fix at 2500 adds a chunk of its own without shifting the
  // regular ones at 3000 and 4000.
  EXPECT_EQ(times, (std::vector<uint64_t>{1000, 2000, 2500, 3000, 4000}));
  for (const auto& c : chunks) {
    EXPECT_TRUE(ChecksumsHold(c.bytes)) << c.bytes;
    EXPECT_THAT(c.bytes, HasSubstr("\r\nOK\r\n"));
    // A GSV sentence holds up to four satellites, so five signal values need two: the first starts
    // with satellite 01, the second with 05. The empty GLONASS list gives no GLGSV sentence at
    // all.
    EXPECT_THAT(c.bytes, HasSubstr("$GPGSV,2,1,05,01,"));
    EXPECT_THAT(c.bytes, HasSubstr("$GPGSV,2,2,05,05,"));
    EXPECT_THAT(c.bytes, Not(HasSubstr("GLGSV")));
  }
  // The chunk at 2000 ms still has the status V for no fix, and the one at 2500 ms is the first
  // with A.
  EXPECT_THAT(chunks[1].bytes, HasSubstr(",V,"));
  EXPECT_THAT(chunks[1].bytes, Not(HasSubstr(",A,")));
  EXPECT_THAT(chunks[2].bytes, HasSubstr("RMC"));
  EXPECT_THAT(chunks[2].bytes, HasSubstr(",A,"));
  EXPECT_THAT(chunks[0].bytes, HasSubstr(",45*"));  // the last block of the first GSV sentence
  stopped->store(true);
  EXPECT_FALSE(stream->Next());
}

TEST(AtGnss, ASplitSentenceComesInTwoWritesWithRmcAndTheStatusApart) {
  LaptopFolder laptop("model=K414\n");
  WriteScript(laptop, "ttff_ms=1000\nsplit_ms=200\n");
  auto stream = MakeGnssStream(LoadGnssScript(laptop.root()), {}, std::make_shared<std::atomic<bool>>(false));
  // The fix is due at 1000 ms and its second part 200 ms later, so a limit of 1200 takes in
  // exactly these two writes.
  const std::vector<Timed> chunks = Play(*stream, 1200);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].atMs, 1200u);
  EXPECT_THAT(chunks[0].bytes, HasSubstr("$GPRMC,"));
  EXPECT_THAT(chunks[0].bytes, Not(HasSubstr(",A,")));
  EXPECT_EQ(chunks[1].bytes.substr(0, 3), ",A,");
  // The parts are joined first because the RMC sentence is cut before its status field and neither
  // half holds all of it.
  EXPECT_TRUE(ChecksumsHold(chunks[0].bytes + chunks[1].bytes));
}

TEST(AtGnss, NoFixAndUnusableScriptValues) {
  LaptopFolder laptop("model=K414\n");
  // One bad entry discards the whole list: "46,x" gives the default four values and not a list of
  // one. The usable lcs_config line still takes effect among the bad ones.
  WriteScript(laptop, "ttff_ms=0\nepoch_ms=-5\ngps_snr=46,x\nlcs_config=0,0,0\nsplit_ms=abc\n");
  const GnssScript script = LoadGnssScript(laptop.root());
  EXPECT_EQ(script.epochMs, 1000u);
  EXPECT_EQ(script.gpsSnr, (std::vector<int>{46, 41, 39, 45}));
  EXPECT_EQ(script.splitMs, 0u);
  auto stream = MakeGnssStream(script, {}, std::make_shared<std::atomic<bool>>(false));
  // A ttff_ms of 0 means that no fix ever comes, tried here over 30 seconds of stream time.
  for (const auto& c : Play(*stream, 30000)) EXPECT_THAT(c.bytes, Not(HasSubstr(",A,")));
  Modem modem(laptop.root());
  EXPECT_EQ(Answer(modem, "at+gtlcsconfig?"), "\r\n+GTLCSCONFIG: 0,0,0\r\n\r\nOK\r\n");
}

TEST(AtUsbMode, AStoredModeIsPresentedFromTheEndOfTheNextRestart) {
  LaptopFolder laptop("model=K414\ncom_port=6\nrestart_ms=3000\n");
  ManualClock clock;
  // With the factor 0.01 the configured restart of 3000 ms lasts 30 ms on the manual clock, which
  // moves only when the test moves it.
  Modem modem(Modem::Options{laptop.root(), clock.Function(), 0.01});
  int told = 0;
  modem.SetUsbSwitchListener([&] { ++told; });
  EXPECT_TRUE(modem.ComPortsPresent());

  // Set but not stored: the restart drops it.
  EXPECT_EQ(Answer(modem, "at+gtusbmode=1"), "\r\nOK\r\n");
  EXPECT_EQ(Answer(modem, "at+gtusbmode?"), "\r\n+GTUSBMODE: 1\r\n\r\nOK\r\n");
  Answer(modem, "at+cfun=15");
  // One millisecond past the end of the restart. The unstored mode 1 has fallen back to 2, so the
  // ports stay and the listener hears nothing.
  clock.now += std::chrono::milliseconds(31);
  EXPECT_TRUE(modem.ComPortsPresent());
  EXPECT_EQ(told, 0);
  EXPECT_EQ(Answer(modem, "at+gtusbmode?"), "\r\n+GTUSBMODE: 2\r\n\r\nOK\r\n");

  // Set, stored, restarted: the ports stay until the restart is over, then go.
  Answer(modem, "at+gtusbmode=1");
  EXPECT_EQ(Answer(modem, "at@nvm:store_nvm_sync(fix_usb)"), "\r\nOK\r\n");
  EXPECT_TRUE(modem.ComPortsPresent()) << "stored, not yet restarted";
  EXPECT_EQ(StoredNvmElementWords(modem.Config(), modem.Snapshot(), "fix_usb.usb_mode"), "1") << "the NVM item too";
  Answer(modem, "AT+CFUN=15");
  // The listener is told when the restart begins, while the ports are still there; UsbSwitchDue
  // then gives the moment they go.
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(modem.UsbSwitchDue());
  EXPECT_EQ(*modem.UsbSwitchDue(), clock.now + std::chrono::milliseconds(30));
  // Checked at 29 and at 30 ms to pin the change to the exact end of the restart. After it no
  // switch is pending.
  clock.now += std::chrono::milliseconds(29);
  EXPECT_TRUE(modem.ComPortsPresent());
  clock.now += std::chrono::milliseconds(1);
  EXPECT_FALSE(modem.ComPortsPresent());
  EXPECT_FALSE(modem.UsbSwitchDue());
  EXPECT_FALSE(Modem(laptop.root()).ComPortsPresent()) << "the mode is stored";

  for (const char* bad : {"at+gtusbmode=3", "at+gtusbmode=", "at+gtusbmode"}) EXPECT_EQ(Answer(modem, bad), "\r\nERROR\r\n") << bad;
  // A reset brings the ports back at once, without a restart, and is reported to the listener as a
  // second change.
  modem.Reset();
  EXPECT_TRUE(modem.ComPortsPresent());
  EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace testbed::modem
