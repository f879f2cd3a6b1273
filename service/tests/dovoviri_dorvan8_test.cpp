// The device-service DPR back-end against a K416 testbed laptop with its daemon: the capability
// query, the band table read, compared and written with the registry's DPR values, the generic
// sets, the radio check, the tries 3000 ms apart and their end on a service stop, and the modem's
// faults (silence, failure status, late or foreign completions, short or lying answers), each a
// failure and none a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "file_environment.h"
#include "plat/registry.h"
#include "service_log.h"
#include "files.h"
#include "laptop.h"
#include "service_stop.h"
#include "wait.h"
#include "wwan_dovoviri_dorvan8.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const char16_t kInterfaceId[] = u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}";
const char kDprKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Parameters\\DPR";
// Real milliseconds per platform millisecond. Requests that succeed run with 0.1, so a completion
// has 500 ms to come however busy the machine is; tests that wait out time-outs use 0.01 (a 5000 ms
// completion wait takes 50 ms), the scale the daemon runs with for delayed completions.
double g_scale = 0.1;

testsupport::Laptop* g_laptop = nullptr;

void UseScale(double scale) {
  g_scale = scale;
  g_laptop->SetTimeScale(std::to_string(scale));
}

class LaptopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_laptop = new testsupport::Laptop("wendrick-k416");
    ASSERT_TRUE(g_laptop->Ok());
    ASSERT_EQ(g_laptop->Testbed("up --no-autostart"), 0);
  }
  void TearDown() override {
    delete g_laptop;
    g_laptop = nullptr;
  }
};
const auto* const g_environment = testsupport::AddFileEnvironment(new LaptopEnvironment);

void SetDword(const char* key, const char* name, DWORD value) {
  HKEY h = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(h);
}

void DeleteKey(const char* key) { RegDeleteKeyA(HKEY_LOCAL_MACHINE, key); }

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class DovoviriDorvan8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_laptop, nullptr);
    UseScale(0.1);
    ClearServiceStop();
    ASSERT_EQ(g_laptop->Testbed("faults clear"), 0);
    std::error_code ec;
    fs::remove(BandFile(), ec);
    fs::remove(ModemTrace(), ec);
    DeleteKey(kDprKey);
    SetDword("SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug", "Log", 1);
    ResetLoggingForTest();
    InitLogging();
    fs::remove(LogFile(), ec);
  }
  void TearDown() override {
    ClearServiceStop();
    ResetLoggingForTest();
  }

  static fs::path BandFile() { return g_laptop->Root() / "modem" / "band_dpr.ini"; }
  static fs::path ModemTrace() { return g_laptop->Root() / "trace" / "modem.log"; }
  static fs::path LogFile() { return g_laptop->DriveC("ProgramData/Velmar/DPR/Debug/Log.txt"); }
  static std::string Log() { return testsupport::ReadFile(LogFile()); }
  static std::string Trace() { return testsupport::ReadFile(ModemTrace()); }
  static std::string Bands() { return testsupport::ReadFile(BandFile()); }
  static void WriteBands(const std::string& text) {
    fs::create_directories(BandFile().parent_path());
    std::ofstream(BandFile(), std::ios::trunc) << text;
  }
  static void AddFault(const std::string& rule) {
    std::ofstream(g_laptop->Root() / "faults.rules", std::ios::app) << rule << "\n";
    ASSERT_EQ(g_laptop->Testbed("faults load"), 0);
  }
  // Real milliseconds that `platformMs` of the scaled clock take.
  static std::chrono::milliseconds Real(int platformMs) {
    return std::chrono::milliseconds(static_cast<int>(platformMs * g_scale));
  }
};

std::string FactoryBands() {
  return "[bands]\n0x01010001=0\n0x01010002=0\n0x01010003=0\n0x01010004=0\n"
         "0x02010001=0\n0x02010002=0\n0x02010005=0\n0x02010008=0\n";
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- Capability query ----

TEST_F(DovoviriDorvan8Test, CapabilityQueryGivesValuesZeroAndTwoOfTheGenericAnswer) {
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.GetCAPGprsEdge(), 120);
  EXPECT_EQ(device.GetCAPUmts(), 100);
  EXPECT_EQ(device.GetCAPReserved(), 0);
  EXPECT_EQ(device.Capability(1), 110u);

  WriteBands("[generic]\ncaps=7,8,9,10,11\n");
  EXPECT_EQ(device.GetCAPGprsEdge(), 7);
  EXPECT_EQ(device.GetCAPUmts(), 9);
  EXPECT_EQ(device.Capability(4), 11u);

  const std::string log = Log();
  EXPECT_NE(log.find("GPRS CAP value: 120"), std::string::npos) << log;
  EXPECT_NE(log.find("UMTS CAP value: 100"), std::string::npos) << log;
  EXPECT_NE(log.find("UMTS CAP value: 9"), std::string::npos) << log;
  EXPECT_EQ(CountOf(Trace(), "\tsar\tdpr query generic\t"), 4u);
}

// ---- Band-specific table: read, compare, write ----

struct TableCase {
  const char* name;
  std::string stored;   // band_dpr.ini before; empty: factory (all eight bands at 0)
  BYTE state;
  bool written;
  std::string after;    // a line band_dpr.ini holds afterwards, if any
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

// Reduced power: registry values for two bands, the defaults for the others.
const std::string kReducedBands = "[bands]\n0x01010001=33\n0x01010002=0\n0x01010003=0\n0x01010004=35\n"
                                  "0x02010001=0\n0x02010002=40\n0x02010005=7\n0x02010008=0\n";

class TableWrite : public DovoviriDorvan8Test, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableWrite, OnlyWhenTheModemHoldsOtherValuesOrNoneOfTheBands) {
  const TableCase& c = GetParam();
  SetDword(kDprKey, "GSM850", 33);
  SetDword(kDprKey, "UMTS5", 7);
  std::error_code ec;
  fs::remove(ModemTrace(), ec);
  if (c.stored.empty()) fs::remove(BandFile(), ec);
  else WriteBands(c.stored);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.RunDPRHandler(c.state), 1);
  const std::string trace = Trace();
  EXPECT_EQ(CountOf(trace, "\tsar\tdpr query bands\t"), 1u) << trace;
  EXPECT_EQ(CountOf(trace, "\tdpr set bands "), c.written ? 1u : 0u) << trace;
  if (!c.after.empty()) {
    EXPECT_NE(Bands().find(c.after + "\n"), std::string::npos) << Bands();
  }
  if (c.written) {
    const std::string sent = c.state == 1 ? "dpr set bands 0x01010001=33,0x01010002=0,0x01010003=0,0x01010004=35,"
                                            "0x02010001=0,0x02010002=40,0x02010005=7,0x02010008=0\t"
                                          : "dpr set bands 0x01010001=0,0x01010002=0,0x01010003=0,0x01010004=0,"
                                            "0x02010001=0,0x02010002=0,0x02010005=0,0x02010008=0\t";
    EXPECT_NE(trace.find(sent), std::string::npos) << trace;
  }
  // The modem's entries for the eight bands are what the back-end kept.
  ASSERT_LE(device.ModemEntryCount(), CWWANDovoviriDorvan8::kBandCount);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableWrite,
    ::testing::Values(
        TableCase{"FullPowerOnAFactoryModem", "", 0, false, ""},
        TableCase{"ReducedPowerOnAFactoryModem", "", 1, true, "0x02010005=7"},
        TableCase{"ReducedPowerAlreadyThere", kReducedBands, 1, false, "0x01010001=33"},
        TableCase{"FullPowerOverReduced", kReducedBands, 0, true, "0x01010001=0"},
        TableCase{"OneBandDiffers", FactoryBands() + "0x02010008=5\n", 0, true, "0x02010008=0"},
        TableCase{"NoneOfTheBands", "[bands]\n0x03000001=9\n0x03000002=9\n", 0, true, "0x02010008=0"},
        TableCase{"MoreThanEightEntriesTheWantedOnesLast",
                  "[bands]\n0x03000001=1\n0x03000002=2\n0x03000003=3\n0x03000004=4\n" + FactoryBands().substr(8), 0,
                  false, "0x03000004=4"},
        TableCase{"MoreThanEightEntriesAWantedOneDiffers",
                  "[bands]\n0x03000001=1\n0x03000002=2\n0x03000003=3\n0x03000004=4\n" + FactoryBands().substr(8) +
                      "0x01010003=6\n",
                  0, true, "0x01010003=0"}),
    CaseName<TableCase>);

TEST_F(DovoviriDorvan8Test, SecondWriteOfTheSameValuesOnlyQueries) {
  SetDword(kDprKey, "UMTS2", 12);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.DPRFunction(1), 1);
  EXPECT_EQ(device.DPRFunction(1), 1);
  const std::string trace = Trace();
  EXPECT_EQ(CountOf(trace, "\tdpr query bands\t"), 2u) << trace;
  EXPECT_EQ(CountOf(trace, "\tdpr set bands "), 1u) << trace;
  EXPECT_EQ(device.ModemEntryCount(), 8u);
  EXPECT_EQ(device.ModemTable()[5].dwBandCode, 0x2010002u);
  EXPECT_EQ(device.ModemTable()[5].dwValue, 12u);
}

struct GenericCase {
  const char* name;
  std::vector<std::pair<const char*, DWORD>> values;
  std::string sent;
};

void PrintTo(const GenericCase& c, std::ostream* out) { *out << c.name; }

class GenericSets : public DovoviriDorvan8Test, public ::testing::WithParamInterface<GenericCase> {};

TEST_P(GenericSets, CarryTheRegistryValuesCapped) {
  const GenericCase& c = GetParam();
  DeleteKey(kDprKey);
  for (const auto& [name, value] : c.values) SetDword(kDprKey, name, value);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.SetLowDPR(), S_OK);
  EXPECT_NE(Trace().find(c.sent), std::string::npos) << Trace();
}

INSTANTIATE_TEST_SUITE_P(
    Values, GenericSets,
    ::testing::Values(GenericCase{"Defaults", {}, "dpr set generic 50,50,40,0,0\t"},
                      GenericCase{"EdgeOverGprsBothCapped",
                                  {{"Edge", 121}, {"GPRS", 5}, {"UMTS", 500}},
                                  "dpr set generic 120,120,120,0,0\t"},
                      GenericCase{"GprsWithoutEdge", {{"GPRS", 9}, {"UMTS", 0}}, "dpr set generic 9,9,0,0,0\t"}),
    CaseName<GenericCase>);

TEST_F(DovoviriDorvan8Test, GenericSetsOfGivenAndMaximumValues) {
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.SetDPR(7), S_OK);
  EXPECT_NE(Bands().find("values=7,7,7,0,0"), std::string::npos) << Bands();
  EXPECT_EQ(device.SetMaxDPR(), S_OK);
  EXPECT_NE(Bands().find("values=0,0,0,0,0"), std::string::npos) << Bands();
  AddFault("sar | dpr set generic* | fail");
  EXPECT_TRUE(FAILED(device.SetMaxDPR()));
}

// ---- Radio, tries and service stop ----

TEST_F(DovoviriDorvan8Test, RadioOffOpensNoSession) {
  ASSERT_EQ(g_laptop->Testbed("radio off --hardware"), 0);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  const INT result = device.RunDPRHandler(1);
  ASSERT_EQ(g_laptop->Testbed("radio on --hardware"), 0);
  EXPECT_EQ(result, 0);
  EXPECT_NE(Log().find("RunDPRHandler: Radio state is OFF."), std::string::npos) << Log();
  EXPECT_EQ(Trace().find("dpr"), std::string::npos);
  // Another state than 0 or 1 does nothing either.
  EXPECT_EQ(device.RunDPRHandler(2), 0);
  EXPECT_EQ(Trace().find("dpr"), std::string::npos);
}

TEST_F(DovoviriDorvan8Test, FailedSetUpIsTriedFiveTimesThreeSecondsApart) {
  UseScale(0.01);
  ASSERT_EQ(g_laptop->Testbed("adapter remove"), 0);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  const auto start = std::chrono::steady_clock::now();
  const INT written = device.DPRFunction(1);
  const auto took = std::chrono::steady_clock::now() - start;
  const INT cap = device.GetCAPUmts();
  ASSERT_EQ(g_laptop->Testbed("adapter arrive"), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(cap, -1);
  EXPECT_GE(took, 4 * Real(3000));
  // Its waits ran on the scaled clock: four of them on the real clock would take 12 s.
  EXPECT_LT(took, 4 * std::chrono::milliseconds(3000));
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Initialize::GetMbInterfaceId failed with status = "), 10u) << log;
  EXPECT_EQ(CountOf(log, "\tInitialize failed with status = "), 10u) << log;
  EXPECT_EQ(CountOf(log, ". Retrying.... count = "), 5u) << log;
  EXPECT_NE(log.find(". Retrying.... count = 5"), std::string::npos) << log;
}

struct StopCase {
  const char* name;
  const char* adapter;  // "remove": the set-up fails and waits between tries
  const char* rule;     // or the modem stays silent and the completion wait runs
  const char* waiting;  // what shows the back-end waiting: a log line, or the request in the modem's trace
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ServiceStop : public DovoviriDorvan8Test, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServiceStop, EndsTheTries) {
  const StopCase& c = GetParam();
  // The 3000 ms and 5000 ms waits take 15 s and 25 s: what is left of them when the stop comes is
  // far longer than the stop may take on a busy machine.
  UseScale(5);
  ClearServiceStop();
  if (c.adapter) {
    ASSERT_EQ(g_laptop->Testbed("adapter remove"), 0);
  }
  if (c.rule) AddFault(c.rule);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  auto done = std::async(std::launch::async, [&] { return device.DPRFunction(1); });
  EXPECT_TRUE(testsupport::WaitForText(c.adapter ? LogFile() : ModemTrace(), c.waiting)) << Log();
  const auto start = std::chrono::steady_clock::now();
  SignalServiceStop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(done.get(), 0);
  if (c.adapter) {
    ASSERT_EQ(g_laptop->Testbed("adapter arrive"), 0);
  }
  ASSERT_EQ(g_laptop->Testbed("faults clear"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ServiceStop,
    ::testing::Values(StopCase{"BetweenSetUpTries", "remove", nullptr, "\tInitialize failed with status = "},
                      StopCase{"DuringACompletionWait", nullptr, "sar | dpr query bands | nocompletion",
                               "\tdpr query bands\t"}),
    CaseName<StopCase>);

// ---- Modem faults ----

struct FaultCase {
  const char* name;
  std::string rule;
  const char* logged;  // a line the back-end logs
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ModemFault : public DovoviriDorvan8Test, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ModemFault, IsAFailure) {
  const FaultCase& c = GetParam();
  // Each try opens a session, which the modem answers: its 5 s wait takes 150 ms here (at 0.01 its
  // 50 ms ran out once under tsan on two busy cores and cost a try).
  UseScale(0.03);
  SetDword(kDprKey, "GSM900", 3);  // so a set follows the query
  std::error_code ec;
  fs::remove(LogFile(), ec);
  fs::remove(BandFile(), ec);
  AddFault(c.rule);
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.RunDPRHandler(1), 0);
  const std::string log = Log();
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "SetDPR failed with status = "), 5u) << log;
  // Five tries of five requests each; the last of every five logged again as an error.
  EXPECT_EQ(CountOf(log, "ERROR\t"), 5u + CountOf(log, "QueryBandSpecificDPR failed")) << log;
}

const std::string kHead = "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00";

INSTANTIATE_TEST_SUITE_P(
    Faults, ModemFault,
    ::testing::Values(
        FaultCase{"QuerySilent", "sar | dpr query bands | nocompletion", "failed with status = 2147942658"},
        FaultCase{"QueryFails", "sar | dpr query bands | fail 0x80004005", "failed with status = 2147500037"},
        FaultCase{"CompletionOfAnotherRequest", "sar | dpr query bands | wrongid", "failed with status = 2147942658"},
        // The daemon runs at 0.01 (600 ms for the answer), the back-end at 0.03 (150 ms for its
        // 5 s wait): room however late the back-end starts its wait on busy cores. At 20 s the
        // answer came 50 ms after the wait's end, and on two busy cores under asan the back-end once
        // took it as the answer (its wait starts when the call returns).
        FaultCase{"AnswersAfterTheWaitRanOut", "sar | dpr query bands | delay 60000",
                  "failed with status = 2147942658"},
        FaultCase{"AnswerWithoutData", "sar | dpr query bands | silent", "failed with status = 2147942413"},
        FaultCase{"AnswerShorterThanItsHeader", "sar | dpr query bands | answer " + kHead.substr(0, 40),
                  "failed with status = 2147942413"},
        FaultCase{"CountLargerThanThePairs",
                  "sar | dpr query bands | answer " + kHead + "\\xc8\\x00\\x00\\x00\\x1c\\x00\\x00\\x00\\x08\\x00\\x00\\x00",
                  "failed with status = 2147942413"},
        FaultCase{"PairPointingPastTheEnd",
                  "sar | dpr query bands | answer " + kHead +
                      "\\x01\\x00\\x00\\x00\\xfc\\xff\\xff\\xff\\x08\\x00\\x00\\x00\\x01\\x00\\x01\\x01\\x00\\x00\\x00\\x00",
                  "failed with status = 2147942413"},
        FaultCase{"SetFails", "sar | dpr set bands* | fail", "MBN SetCommand failed with status = 2147500037"},
        FaultCase{"SetSilent", "sar | dpr set bands* | nocompletion", "MBN SetCommand failed with status = 2147942658"}),
    CaseName<FaultCase>);

TEST_F(DovoviriDorvan8Test, ShortGenericAnswerFailsTheCapabilityQuery) {
  UseScale(0.01);
  AddFault("sar | dpr query generic | answer \\x78\\x00\\x00\\x00\\x6e\\x00\\x00\\x00\\x64\\x00\\x00\\x00");
  CWWANDovoviriDorvan8 device(kInterfaceId);
  EXPECT_EQ(device.GetCAPGprsEdge(), -1);
  EXPECT_EQ(Log().find("CAP value"), std::string::npos);
  ASSERT_EQ(g_laptop->Testbed("faults clear"), 0);
  AddFault("sar | dpr query generic | fail");
  EXPECT_EQ(device.GetCAPUmts(), -1);
}

TEST_F(DovoviriDorvan8Test, LateCompletionNeverWakesTheNextRequest) {
  UseScale(0.1);  // margins of 250 ms between the answers and the waits
  // Try 1 is answered 10500 ms late, inside the completion wait of try 2 (from 8000 ms to 13000 ms),
  // which itself gets no answer: try 2 must run out too, and try 3 succeeds. The daemon delays on
  // the laptop's clock (0.01), ten times faster than ours: 105000 ms there are 10500 ms here.
  AddFault("sar | dpr query bands | delay 105000 | 1");
  AddFault("sar | dpr query bands | nocompletion | 1");
  CWWANDovoviriDorvan8 device(kInterfaceId);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device.DPRFunction(0), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * Real(5000) + 2 * Real(3000));
  const std::string trace = Trace();
  EXPECT_EQ(CountOf(trace, "\tdpr query bands\t"), 3u) << trace;
  EXPECT_EQ(CountOf(Log(), "QueryCommand failed with status = 2147942658"), 2u) << Log();
}

// ---- Reading an answer without the modem ----

TEST(DovoviriDorvan8Answer, TableNeverTakesMoreThanEightEntriesAndRefusesLies) {
  using Device = CWWANDovoviriDorvan8;
  Device::BandEntry wanted[Device::kBandCount];
  for (size_t i = 0; i < Device::kBandCount; ++i) wanted[i] = {Device::kBandTable[i].code, 0};
  auto layout = [](std::vector<std::pair<DWORD, DWORD>> entries) {
    std::vector<BYTE> out(20 + 16 * entries.size(), 0);
    auto put = [&](size_t at, DWORD v) {
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(16, static_cast<DWORD>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t at = 20 + 8 * entries.size() + 8 * i;
      put(20 + 8 * i, static_cast<DWORD>(at));
      put(24 + 8 * i, 8);
      put(at, entries[i].first);
      put(at + 4, entries[i].second);
    }
    return out;
  };
  // Twenty entries, the eight wanted ones last: they are the ones kept.
  std::vector<std::pair<DWORD, DWORD>> many;
  for (DWORD i = 0; i < 12; ++i) many.push_back({0x5000000 + i, i});
  for (const auto& band : Device::kBandTable) many.push_back({band.code, band.value});
  Device::BandEntry table[Device::kBandCount] = {};
  DWORD count = 99;
  std::vector<BYTE> answer = layout(many);
  ASSERT_TRUE(Device::ParseBandAnswer(answer.data(), answer.size(), wanted, table, count));
  EXPECT_EQ(count, 8u);
  for (size_t i = 0; i < Device::kBandCount; ++i) {
    EXPECT_EQ(table[i].dwBandCode, Device::kBandTable[i].code);
    EXPECT_EQ(table[i].dwValue, Device::kBandTable[i].value);
  }
  // The set payload has the fixed 148-byte layout and reads back as itself.
  const std::vector<BYTE> payload = Device::BuildBandPayload(table);
  ASSERT_EQ(payload.size(), Device::kBandPayloadBytes);
  Device::BandEntry back[Device::kBandCount] = {};
  ASSERT_TRUE(Device::ParseBandAnswer(payload.data(), payload.size(), wanted, back, count));
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(back[7].dwBandCode, 0x2010008u);
  EXPECT_EQ(payload[20], 84);
  EXPECT_EQ(payload[20 + 8 * 7], 84 + 8 * 7);

  struct {
    const char* name;
    size_t cut;           // bytes of the answer kept
    size_t at;            // a field overwritten
    DWORD value;
  } lies[] = {
      {"header cut", 19, 0, 0},
      {"count larger than the data", 148, 16, 9},
      {"count near 2^32", 148, 16, 0xFFFFFFFFu},
      {"pair past the end", 148, 20 + 8 * 3, 148 - 4},
      {"pair offset wraps", 148, 20 + 8 * 3, 0xFFFFFFFCu},
      {"entry shorter than 8 bytes", 148, 24 + 8 * 2, 4},
      {"entries cut off", 140, 0, 0},
  };
  for (const auto& lie : lies) {
    SCOPED_TRACE(lie.name);
    std::vector<BYTE> bad = payload;
    if (lie.at) {
      for (int i = 0; i < 4; ++i) bad[lie.at + i] = static_cast<BYTE>(lie.value >> (8 * i));
    }
    bad.resize(lie.cut);
    Device::BandEntry untouched[Device::kBandCount] = {{1, 2}};
    DWORD n = 3;
    EXPECT_FALSE(Device::ParseBandAnswer(bad.data(), bad.size(), wanted, untouched, n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(untouched[0].dwBandCode, 1u);
  }
  EXPECT_FALSE(Device::ParseBandAnswer(nullptr, 0, wanted, table, count));
}

}  // namespace
