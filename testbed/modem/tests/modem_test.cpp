/*
 * Runs a Modem against throwaway laptop folders and checks what outlives a single command:
 * configuration read from the description, state files, the trace, restarts and sharing between
 * threads and callers. Commands go in through ExecuteAt, Set or Query, and the result is looked
 * for in the reply and on disk, often by building a second Modem on the same folder, since a new
 * object knows just what was stored. Tests that move time hand the modem a ManualClock, which has
 * to outlive it because the clock function points back into it.
 */
#include "modem/modem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "device_service_ids.h"
#include "laptop_folder.h"
#include "modem/modem_trace.h"

namespace testbed::modem {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;
using testing::kNvm;
using testing::LaptopFolder;
using testing::ManualClock;

TEST(ModemConfig, LaptopDescriptionKeysAreReadAndBadValuesNamed) {
  LaptopFolder laptop(
      "model=k414\nfirmware=33790.1100.00.02.07\nimei=359178064234595\nmanufacturer=Tessari\ncom_port=4\n"
      "sim=pin\nsim_type=esim\nserial=ABCDEFGHIJ\n");
  Modem modem(laptop.root());
  EXPECT_EQ(modem.Config().model, ModelKind::K414);
  EXPECT_EQ(modem.Config().comPort, 4);
  EXPECT_EQ(modem.Config().sim, SimState::Pin);
  EXPECT_TRUE(modem.Problems().empty());
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+CGSN").answer, "\r\n359178064234595\r\n\r\nOK\r\n");

  // Each of the six lines holds an unusable value, which gives the six problems below; defaults
  // take their place, so com_port 300 becomes 0 and the IMEI has 15 digits again.
  LaptopFolder bad("model=K999\nimei=12345\ncom_port=300\nsim=maybe\nservices=sar,radio\nfirmware=\"x\"\n");
  Modem fallback(bad.root());
  EXPECT_EQ(fallback.Config().model, ModelKind::K416);
  EXPECT_EQ(fallback.Config().imei.size(), 15u);
  EXPECT_EQ(fallback.Config().comPort, 0);
  EXPECT_EQ(fallback.Problems().size(), 6u);
}

TEST(ModemConfig, ADescriptionThatIsNoIniFileIsNamedAsAProblem) {
  LaptopFolder laptop("model=K414\ncom_port=4\n");
  // The folder first got a valid description with K414 and port 4; it is overwritten before the
  // modem is made, so K416 and port 0 below are defaults and not leftovers. The temporary stream
  // closes at the end of the statement, which puts the bytes on disk in time.
  std::ofstream(layout::LaptopDescription(laptop.root()), std::ios::trunc) << "PK\x03\x04 not a description\n";
  Modem modem(laptop.root());
  EXPECT_EQ(modem.Config().model, ModelKind::K416);
  EXPECT_EQ(modem.Config().comPort, 0);
  ASSERT_EQ(modem.Problems().size(), 1u);
  EXPECT_THAT(modem.Problems()[0], HasSubstr("laptop.ini: line 1 holds a control byte; K416 assumed"));
}

TEST(ModemPersistence, StateSurvivesIntoTheNextModemObject) {
  LaptopFolder laptop("model=K416\n");
  {
    // The block ends this object before the second is made, so the values can reach the second
    // through the files alone.
    Modem first(laptop.root());
    first.ExecuteAt(Channel::Com, "AT+BODYSAREN=1");
    first.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
    first.ExecuteAt(Channel::Com, "AT+BODYSARMODE=1");
    first.ExecuteAt(Channel::Com, "AT+BODYSARPROFILE=1");
    first.ExecuteAt(Channel::Com, "AT+BODYSAR=2,150,\"0x4\"");
  }
  Modem second(laptop.root());
  const ModemState s = second.Snapshot();
  EXPECT_EQ(s.Enable(), 1);
  EXPECT_EQ(s.on, 1u);
  EXPECT_EQ(s.Mode(), 1);
  EXPECT_EQ(s.profile, 1u);
  EXPECT_THAT(*second.ExecuteAt(Channel::Com, "AT+BODYSAR?").answer, HasSubstr("2,150,\"0x4\""));
  // The item is stored at full length: with profiles at offsets 2 and 1450, each takes 1448 bytes,
  // and 2 + 2 * 1448 = 2898.
  EXPECT_EQ(std::filesystem::file_size(BodySarItemFile(laptop.root())), 2898u);
}

// The files belong to the object that serves: a hand edit counts once the owner reads them again,
// and the owner's next change writes them whole.
TEST(ModemPersistence, AHandEditIsTakenOnReloadOnly) {
  LaptopFolder laptop("model=K416\n");
  Modem daemon(laptop.root());
  ASSERT_EQ(daemon.ExecuteAt(Channel::Com, "AT+BODYSARON?").answer, "\r\n+BODYSARON: 0\r\n\r\nOK\r\n");
  {
    Modem other(laptop.root());
    other.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
  }
  EXPECT_EQ(daemon.ExecuteAt(Channel::Com, "AT+BODYSARON?").answer, "\r\n+BODYSARON: 0\r\n\r\nOK\r\n");
  daemon.ReloadState();
  EXPECT_EQ(daemon.ExecuteAt(Channel::Com, "AT+BODYSARON?").answer, "\r\n+BODYSARON: 1\r\n\r\nOK\r\n");
  // This save writes the whole state. Had the reload been left out, the object would still hold on
  // = 0 and would overwrite the edit.
  daemon.ExecuteAt(Channel::Com, "AT+BODYSARPROFILE=1");
  EXPECT_EQ(Modem(laptop.root()).Snapshot().on, 1u);
  EXPECT_EQ(Modem(laptop.root()).Snapshot().profile, 1u);
}

TEST(ModemPersistence, ResetStoresTheFactoryState) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  modem.ExecuteAt(Channel::Com, "AT+BODYSARCLEAR");
  modem.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
  modem.ExecuteAt(Channel::Com, "AT+BODYSAR=2,150,\"0x4\"");
  modem.Reset();
  const ModemState factory;
  // Checks the live object and one freshly read from disk. The list holds copies of the states, so
  // the temporary modem may end before the loop body runs.
  for (const ModemState& s : {modem.Snapshot(), Modem(laptop.root()).Snapshot()}) {
    EXPECT_EQ(s.bodySar, factory.bodySar);
    EXPECT_EQ(s.on, 0u);
    EXPECT_EQ(s.profile, 0u);
  }
}

TEST(ModemPersistence, DamagedStateFilesFallBackToFactoryValues) {
  LaptopFolder laptop("model=K416\n");
  // An output stream creates no folders, so without this the damaged files would silently not be
  // written.
  std::filesystem::create_directories(layout::ModemStateDir(laptop.root()));
  std::ofstream(BodySarItemFile(laptop.root()), std::ios::binary) << "short";
  std::ofstream(StateFile(laptop.root())) << "[bodysar]\non=99999\nprofile=7\n[\x01\x02\n";
  Modem modem(laptop.root());
  EXPECT_EQ(modem.Snapshot().bodySar, FactoryBodySarItem());
  EXPECT_EQ(modem.Snapshot().profile, 0u);
  EXPECT_EQ(modem.Problems().size(), 3u);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nOK\r\n");
}

// A daemon killed right after a SAR set (its modem object never ends) leaves the set stored: a
// save writes what changed before the answer leaves, and a file someone else replaced or edited
// since is written whole again even when the state itself did not change.
TEST(ModemPersistence, EachSarSetIsStoredBeforeItsAnswerAndForeignWritesAreRedone) {
  LaptopFolder laptop("model=K416\n");
  const std::string sar = "{68223D04-9F6C-4E0F-822D-28441FB72340}";
  auto killed = std::make_unique<Modem>(laptop.root());  // read from while it lives, as a killed daemon's
  // Each index differs from the one before, starting from the factory 0, so each round has a
  // change to store and a skipped save would show up.
  for (uint32_t index : {1u, 0u, 1u}) {
    ASSERT_EQ(killed->Set(sar, 1, Bytes({1, 1, 1, 20, 8, 0, index})).status, 0u);
    std::vector<std::string> problems;
    // Loads straight from the files while the modem is still alive, so nothing its destructor
    // might do can hide a missing save.
    const ModemState stored = LoadModemState(laptop.root(), problems);
    EXPECT_EQ(stored.on, index);
    EXPECT_EQ(stored.sarBackoffStatus, 1u);
    EXPECT_EQ(stored.bodySar, killed->Snapshot().bodySar);
    EXPECT_TRUE(problems.empty());
  }
  // Replaced by another writer, then emptied in place: the next save (same state) restores both.
  const auto item = BodySarItemFile(laptop.root());
  const auto state = StateFile(laptop.root());
  std::filesystem::remove(item);
  std::ofstream(state, std::ios::trunc) << "[bodysar]\non=7\n";
  // Index 1 is already current, so nothing in memory changes; a save that compared just the state
  // would leave the damaged files as they are.
  ASSERT_EQ(killed->Set(sar, 1, Bytes({1, 1, 1, 20, 8, 0, 1})).status, 0u);
  std::vector<std::string> problems;
  const ModemState stored = LoadModemState(laptop.root(), problems);
  EXPECT_EQ(stored.on, 1u);
  EXPECT_EQ(stored.sarBackoffStatus, 1u);
  EXPECT_EQ(std::filesystem::file_size(item), 2898u);
  EXPECT_TRUE(problems.empty());
  for (const auto& entry : std::filesystem::directory_iterator(item.parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
  }
}

// The trace moves aside once a line takes it past its limit; no line is lost or cut, and the next
// line starts a new trace.
TEST(ModemTraceCap, ATraceGrownPastItsLimitMovesAsideWholeAndStartsAgain) {
  LaptopFolder laptop("model=K416\n");
  const auto trace = layout::ModemTrace(laptop.root());
  auto old = trace;
  old += ".1";
  const auto entry = [](int n) {
    // The running number in the command lets the checks below find a lost, repeated or reordered
    // line.
    return TraceEntry{std::chrono::system_clock::now(), "com", "AT+N=" + std::to_string(n), "OK", ""};
  };
  const std::int64_t limit = 500;
  int written = 0;
  // With a one-digit number a line takes 41 bytes, with two digits 42. Twelve lines make 10 * 41 +
  // 2 * 42 = 494, and the thirteenth takes the file to 536, past 500, so it is moved aside. The
  // bound of 100 ends the loop if that fails to happen.
  while (!std::filesystem::exists(old)) {
    ASSERT_TRUE(AppendTrace(trace, entry(written++), limit));
    ASSERT_LT(written, 100) << "never moved aside";
  }
  EXPECT_FALSE(std::filesystem::exists(trace));
  EXPECT_GT(std::filesystem::file_size(old), static_cast<std::uintmax_t>(limit));
  ASSERT_TRUE(AppendTrace(trace, entry(written++), limit));
  std::vector<std::string> lines;
  for (const auto& file : {old, trace}) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(written));
  for (int n = 0; n < written; ++n) {
    const auto parsed = ParseTraceLine(lines[static_cast<size_t>(n)]);
    ASSERT_TRUE(parsed) << lines[static_cast<size_t>(n)];
    EXPECT_EQ(parsed->command, "AT+N=" + std::to_string(n));
  }
  // A second pass replaces the moved-aside trace and keeps the live one small.
  while (std::filesystem::exists(trace)) ASSERT_TRUE(AppendTrace(trace, entry(written++), limit));
  // A file can pass the limit by no more than its last line, and the lines here are far shorter
  // than 100 bytes.
  EXPECT_LE(std::filesystem::file_size(old), static_cast<std::uintmax_t>(limit) + 100);
}

TEST(ModemRestart, ModuleIsSilentForTheScaledRestartTime) {
  LaptopFolder laptop("model=K414\nrestart_ms=3000\n");
  ManualClock clock;
  Modem modem(Modem::Options{laptop.root(), clock.Function(), 0.01});
  // The command is answered first; the silence starts after this OK.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+CFUN=15").answer, "\r\nOK\r\n");
  EXPECT_TRUE(modem.Restarting());
  const AtReply during = modem.ExecuteAt(Channel::Com, "AT");
  EXPECT_FALSE(during.answer);
  EXPECT_EQ(during.fault, "restarting");
  std::vector<uint8_t> tunnel = {'A', 'T', '\r', '\n', 0, 0};
  EXPECT_EQ(modem.Set("{DA138C64-6515-4893-92B2-A1E1CA7C81CA}", 1, tunnel).completion, Completion::None);
  // At 29 ms the module is still silent, and at exactly 30 ms it answers, so the end of the
  // restart belongs to the answering time.
  clock.now += std::chrono::milliseconds(29);
  EXPECT_FALSE(modem.ExecuteAt(Channel::Com, "AT").answer) << "3000 ms at scale 0.01 is 30 ms";
  clock.now += std::chrono::milliseconds(1);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nOK\r\n");
  EXPECT_FALSE(modem.Restarting());
}

TEST(ModemTrace, EveryCommandLeavesOneLineWithChannelAnswerAndFault) {
  LaptopFolder laptop("model=K416\n");
  ManualClock clock;
  Modem modem(Modem::Options{laptop.root(), clock.Function(), 1});
  modem.LoadFaultRules("com | ATI | silent\n");
  modem.ExecuteAt(Channel::Com, "AT+CGSN\r");
  modem.ExecuteAt(Channel::Com, "ATI");
  // The tab in the command is also the field separator of the trace, so it must be written as \t;
  // the zeros of the padding do not appear in the line.
  std::vector<uint8_t> tunnel = {'A', 'T', '\t', '\r', '\n'};
  tunnel.resize(1024, 0);
  modem.Set("{DA138C64-6515-4893-92B2-A1E1CA7C81CA}", 1, tunnel);
  modem.Query(kNvm, 1, Bytes({0x103d0000, 0, 2}));

  const auto lines = laptop.TraceLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "2027-01-15T08:00:00.000Z\tcom\tAT+CGSN\\r\t\\r\\n864521041234568\\r\\n\\r\\nOK\\r\\n\t-");
  EXPECT_EQ(lines[1], "2027-01-15T08:00:00.000Z\tcom\tATI\t-\tsilent");
  EXPECT_EQ(lines[2], "2027-01-15T08:00:00.000Z\ttunnel\tAT\\t\\r\\n\t\\r\\nERROR\\r\\n\t-");
  // The data repeats part of the request before the bytes: 00003d10 is item 0x103d0000 with the
  // low byte first, 02000000 the length 2, then come the two bytes 0000.
  EXPECT_EQ(lines[3],
            "2027-01-15T08:00:00.000Z\tnvm\tread 0x103d0000 0 2\tstatus=0x00000000 data=00003d10020000000000\t-");
  for (const auto& line : lines) {
    const auto entry = ParseTraceLine(line);
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->time, clock.now);
  }
}

TEST(ModemTrace, BinaryAndControlBytesAreEscapedAndReadBack) {
  // The length 7 is given because the command holds a zero byte, at which a plain C string would
  // stop.
  TraceEntry entry{std::chrono::system_clock::time_point(std::chrono::milliseconds(1234)), "maker",
                   std::string("A\x00\x7f\xff\\\t\"", 7), std::string("\r\nOK\r\n"), "delay 5"};
  const std::string line = FormatTraceLine(entry);
  EXPECT_EQ(line, "1970-01-01T00:00:01.234Z\tmaker\tA\\x00\\x7F\\xFF\\\\\\t\"\t\\r\\nOK\\r\\n\tdelay 5");
  const auto back = ParseTraceLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->command, entry.command);
  EXPECT_EQ(back->answer, entry.answer);
  EXPECT_EQ(back->fault, "delay 5");
  for (const char* bad : {"", "x\ty", "2027-01-15T08:00:00.000Z\tcom\tA\\q\t-\t-", "not a time\tcom\tA\t-\t-"}) {
    EXPECT_FALSE(ParseTraceLine(bad)) << bad;
  }
}

TEST(ModemThreads, ConcurrentCallersAllGetWholeAnswers) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  // Four threads make 50 rounds of two requests, which gives the 400 trace lines checked at the
  // end. Two of the threads switch body-SAR on while the other two ask for its state.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const auto r = modem.ExecuteAt(Channel::Com, t % 2 ? "AT+BODYSARON=1" : "AT+BODYSARON?");
        if (!r.answer || r.answer->find("OK") == std::string::npos) ++bad;
        // 2898 item bytes follow 8 bytes of item number and length, 2906 in total.
        if (modem.Query(kNvm, 1, Bytes({0x103d0000, 0, 2898})).data.size() != 2906) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(laptop.TraceLines().size(), 400u);
}

TEST(ModemDescribe, SummaryShowsSettingsAndBothTables) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  modem.ExecuteAt(Channel::Com, "AT+BODYSAREN=1");
  const std::string text = modem.Describe();
  EXPECT_THAT(text, HasSubstr("module K416"));
  EXPECT_THAT(text, HasSubstr("body-SAR: enable 1, on 0, mode 0, profile 0"));
  EXPECT_THAT(text, HasSubstr("profile 0 (selected) at offset 2: 3G rat 1 flag 1 rows 6, 4G rat 2 flag 1 rows 45"));
  EXPECT_THAT(text, HasSubstr("profile 1 at offset 1450"));
  EXPECT_THAT(text, HasSubstr("  2,220,\"0x20000000\""));
}

}  // namespace
}  // namespace testbed::modem

namespace testbed::modem {
namespace {

TEST(ModemSensor, BodySarStFollowsTheLaptopDriverState) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at+bodysarst?").answer, "\r\n+BODYSARST: 1\r\n\r\nOK\r\n");
  modem.SetObjectNear(true);
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at+bodysarst?").answer, "\r\n+BODYSARST: 0\r\n\r\nOK\r\n");
  std::filesystem::create_directories(layout::DriverStateFile(laptop.root()).parent_path());
  // The driver file says near=0 while the modem was told an object is near; the answer goes back
  // to 1, so a present driver's file wins over the value set directly.
  std::ofstream(layout::DriverStateFile(laptop.root())) << "[driver]\npresent=1\nnear=0\n";
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARST?").answer, "\r\n+BODYSARST: 1\r\n\r\nOK\r\n");
}

TEST(ModemShared, OneObjectPerLaptopFolderWhileItIsInUse) {
  LaptopFolder laptop("model=K416\n");
  auto a = Modem::ForLaptop(laptop.root());
  // The same folder spelled with a trailing dot must lead to the same object, so paths are
  // compared by the folder they name and not by their text.
  auto b = Modem::ForLaptop(laptop.root() / "." );
  EXPECT_EQ(a.get(), b.get());
  LaptopFolder other("model=K414\n");
  EXPECT_NE(Modem::ForLaptop(other.root()).get(), a.get());
}

}  // namespace
}  // namespace testbed::modem

namespace testbed::modem {
namespace {

TEST(ModemTrace, GarbageLongerThanAnyCommandIsTracedCut) {
  LaptopFolder laptop("model=K416\n");
  Modem modem(laptop.root());
  const std::string junk(100000, 'Z');
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, junk).answer, "\r\nERROR\r\n");
  const auto lines = laptop.TraceLines();
  ASSERT_EQ(lines.size(), 1u);
  // The request has 100000 bytes, but its trace line stays under 9000 and names the full length,
  // so junk does not swell the trace.
  EXPECT_LT(lines[0].size(), 9000u);
  EXPECT_THAT(lines[0], HasSubstr("...(100000 bytes)"));
}

}  // namespace
}  // namespace testbed::modem
