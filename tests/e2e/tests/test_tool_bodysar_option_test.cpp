// The test tool's "-f:BODYSAR" on testbed laptops, run from its folder: the table lines each model
// sends and reads back, what the run records (CSV lines, XML elements, the compare's item file),
// the range messages with their error code, a read-back that differs, the scenario's BODYSAR line
// and the P270 slot tables from bodysar.ini.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_laptop.h"

namespace {

// Drives the tool's body-SAR steps and judges a run from several sides: the CSV, the modem's trace
// and, in places, the XML, the console and the table the modem then holds. A test writes the power
// values and, where the model or category matters, the Skeleton.ini text built here, then runs the
// tool and reads the results. The input files must be in place before the run, and a test that
// runs twice and judges both CSVs deletes LOG in between. The K412, K416 and P270 fixtures reuse
// the K414 one, changing the laptop and the Skeleton.ini.
std::string Skeleton(const char* model, const char* category, const char* idSection, const char* id) {
  return std::string("[DEVICE_INFO]\r\nMODEL=") + model + "\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=" + category + "\r\n[" +
         idSection + "]\r\nVIDPID_0=" + id + "\r\n";
}

// The default laptop name lets the K414 tests use this fixture directly, while the other models'
// fixtures pass their own name. Expected exit codes stay 0 even where a step fails, so a failure
// has to be looked for in the CSV or the message boxes.
class BodySarOptionTest : public ToolLaptopTest {
 protected:
  // At 0.05 a one-second answer wait is 50 ms: room for a loaded machine, and no test here waits one out.
  explicit BodySarOptionTest(const char* laptopName = "wendrick-k414") : ToolLaptopTest(laptopName, "0.05") {}

  // The last run's file with the extension, named by its time (the item files beside the run log
  // carry item names); the P270 family keeps its files in a folder per day.
  std::string LastRunFile(const std::string& extension) {
    // The greatest path wins. Names of exactly 14 digits have equal length, so within one folder
    // comparing them as text also orders them by time.
    std::string last;
    std::error_code ec;
    // The error code keeps a missing LOG folder from throwing: the loop then has no entries and
    // the result is an empty string.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "LOG", ec)) {
      const std::string stem = entry.path().stem().string();
      if (entry.path().extension() == extension && std::regex_match(stem, std::regex(R"(\d{14})")) &&
          entry.path().string() > last) {
        last = entry.path().string();
      }
    }
    return last.empty() ? std::string() : testsupport::ReadFile(last);
  }
  std::string LastRunLog() { return LastRunFile(".txt"); }
  std::string Csv() { return LastRunFile(".csv"); }
  // Asks the modem through the testbed, not through the tool, so it shows what the module really
  // holds.
  std::string ModemTable() { return laptop.Output("modem at 'AT+BODYSAR?'"); }
  // The commands the modem received on the channel that begin with the text, in order.
  std::vector<std::string> Commands(const std::string& channel, const std::string& start) {
    std::vector<std::string> commands;
    const std::string trace = ModemTrace();
    // The tabs on both sides pin the channel to a whole trace field. The start is matched as a
    // case-sensitive prefix: "AT+BODYSAR" also finds the query, "AT+BODYSAR=" only the writes.
    const std::string field = "\t" + channel + "\t" + start;
    for (auto at = trace.find(field); at != std::string::npos; at = trace.find(field, at + 1)) {
      // Skips the two tabs and the channel name: for "tunnel" that is 6 + 2 = 8 characters past
      // the match, where the command begins. The command runs to the next tab.
      const auto begin = at + channel.size() + 2;
      commands.push_back(trace.substr(begin, trace.find('\t', begin) - begin));
    }
    return commands;
  }
  // Puts the same lines under both section names, so a test using it does not depend on which of
  // the two the tool reads.
  static std::string Sections(const std::string& lines) {
    return "[BODYSAR_DPR_PARAM]\r\n" + lines + "[K414_DPR_PARAM]\r\n" + lines;
  }
};

// Each band is sent as a mask with bit (band - 1) set: B8 gives 0x80, B41 gives 2^40 =
// 0x10000000000, and B66 gives 2^65, which no longer fits in 64 bits. B41 and B66 are here to
// cover such wide masks.
constexpr char kK414Table[] =
    "WCDMA_B1=180\r\nWCDMA_B8=235\r\nLTE_B3=180\r\nLTE_B41=145\r\nLTE_B66=130\r\n";

TEST_F(BodySarOptionTest, K414WritesTheTableReadsItBackAndRecordsEachStep) {
  Write("SAR.ini", Sections(kK414Table));
  const ToolRun run = Run("-f:BODYSAR");
  EXPECT_EQ(run.exitCode, 0);
  // The first number selects the table, 1 for WCDMA and 2 for LTE; value and mask pairs follow.
  // The escaped line end is part of the command as the tunnel's trace shows it.
  EXPECT_EQ(Commands("tunnel", "AT+BODYSAR"),
            (std::vector<std::string>{"AT+BODYSAR=1,180,\"0x1\",235,\"0x80\"\\r\\n",
                                      "AT+BODYSAR=2,180,\"0x4\",145,\"0x10000000000\",130,\"0x20000000000000000\"\\r\\n",
                                      "AT+BODYSAR?\\r\\n"}))
      << ModemTrace();
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"BODYSAR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"BODYSAR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_NE(Xml().find("<Data name=\"BODYSAR_CHECK_VALUE\" value=\"OK\"/>"), std::string::npos) << Xml();
  EXPECT_NE(run.console.find("\"BODYSAR_CHECK_VALUE\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"), std::string::npos)
      << run.console;
  // The compare's item file is the run log as it stood after the compare; the set steps get none.
  const std::string itemFile = testsupport::ReadFile(folder / "LOG" / "BODYSAR_CHECK_VALUE.txt");
  EXPECT_NE(itemFile.find("Compare Module DPR Value With SAR.ini Successfully!"), std::string::npos) << itemFile;
  // Position 0 means the item file is a prefix of the run log. An empty item file would also be
  // found at 0, so the text check before this one is needed.
  EXPECT_EQ(LastRunLog().find(itemFile), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "BODYSAR_SET_WCDMA.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "BODYSAR_SET_LTE.txt"));
  const std::string table = ModemTable();
  // The modem lists one band per row, although the bands of a table were sent together in one
  // command.
  for (const char* line : {"1,180,\"0x1\"", "1,235,\"0x80\"", "2,145,\"0x10000000000\"", "2,130,\"0x20000000000000000\""}) {
    EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
  }
}

TEST_F(BodySarOptionTest, K414ValueOutOfRangeShowsTheMessageAndFailsWithCodeTwo) {
  // WCDMA_B1 sits on its upper limit of 235 and passes; LTE_B3 is one above its limit of 230.
  // LTE_B1 is valid, yet it is not sent either: one bad band holds back the whole LTE table.
  Write("SAR.ini", Sections("WCDMA_B1=235\r\nLTE_B1=100\r\nLTE_B3=231\r\n"));
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  EXPECT_NE(MessageBoxes().find("text=The LTE B3 Value Should Be 0~230 From SAR.ini!"), std::string::npos)
      << MessageBoxes();
  EXPECT_NE(Csv().find("\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"BODYSAR_SET_LTE\",1,\"The LTE B3 Value Should Be 0~230 From SAR.ini!\",\"N/A\",\"N/A\",\"2\"\r\n"),
            std::string::npos)
      << Csv();
  EXPECT_EQ(Commands("tunnel", "AT+BODYSAR=").size(), 1u) << "only the WCDMA table went out";
}

TEST_F(BodySarOptionTest, K414ReadBackThatDiffersFailsNamingTheBand) {
  Write("SAR.ini", Sections(kK414Table));
  // Replaces only the answer to the query: B1 still reads 180 as written, but B8 reads 230 instead
  // of 235. The failed compare carries error code 0, unlike the range failure's 2.
  AddFault("tunnel | AT+BODYSAR? | answer \\r\\n+BODYSAR:\\r\\n1,180,\"0x1\"\\r\\n1,230,\"0x80\"\\r\\n\\r\\nOK\\r\\n");
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  EXPECT_NE(Csv().find("\"BODYSAR_CHECK_VALUE\",1,\"Check WCDMA_B8 fail\",\"N/A\",\"N/A\",\"0\"\r\n"), std::string::npos)
      << Csv();
}

TEST_F(BodySarOptionTest, DprAliasRunsForAnotherCategoryOnTheK414Table) {
  Write("Skeleton.ini", Skeleton("K414", "Qorv", "MULTIPLE_IDS_MBIM", "VID_5A3D&PID_0D27"));
  // The two sections differ on purpose: the 120 in the command below shows that the value came
  // from K414_DPR_PARAM.
  Write("SAR.ini", "[BODYSAR_DPR_PARAM]\r\nLTE_B3=100\r\n[K414_DPR_PARAM]\r\nLTE_B3=120\r\n");
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  EXPECT_FALSE(HasLogFolder()) << "the body-SAR load is the Velmar category's";
  EXPECT_EQ(Run("-f:dpr").exitCode, 0);
  EXPECT_EQ(Commands("tunnel", "AT+BODYSAR="), (std::vector<std::string>{"AT+BODYSAR=2,120,\"0x4\"\\r\\n"}));
  // The table has no WCDMA band: that set fails, and the check of the table fails with it though
  // the LTE band reads back.
  EXPECT_NE(Csv().find("\"DPR_SET_WCDMA\",1,\"\",\"N/A\",\"N/A\",\"2\"\r\n\"DPR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"DPR_CHECK_VALUE\",1,\"Set WCDMA fail\""),
            std::string::npos)
      << Csv();
  // ENABLE alone: the module's switch, no table.
  std::filesystem::remove_all(folder / "LOG");
  EXPECT_EQ(Run("-f:DPR,ENABLE").exitCode, 0);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"DPR_ENABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_NE(laptop.Output("modem at 'AT+BODYSAREN?'").find("+BODYSAREN: 1"), std::string::npos);
}

TEST_F(BodySarOptionTest, ScenarioBodySarLinesCheckAgainstTheSingleItemRange) {
  // One file serves as both scenario and settings: the steps up to END_TEST stand in front of the
  // usual Skeleton.ini text.
  Write("Skeleton.ini", std::string("BODYSAR SET_WCDMA\r\nBODYSAR CHECK_VALUE\r\nEND_TEST\r\n") + kSkeletonIni);
  // B1 at 32767 is far above 235 and still goes out without a message here, whereas B5 is held to
  // 235 in the second half. The 0 for B2 is a real value and is sent, not skipped.
  Write("SAR.ini", Sections("WCDMA_B1=32767\r\nWCDMA_B2=0\r\nWCDMA_B5=10\r\n"));
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_EQ(MessageBoxes(), "");
  EXPECT_NE(Csv().find("\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"BODYSAR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""),
            std::string::npos)
      << Csv();
  EXPECT_EQ(Commands("tunnel", "AT+BODYSAR="),
            (std::vector<std::string>{"AT+BODYSAR=1,32767,\"0x1\",0,\"0x2\",10,\"0x10\"\\r\\n"}));
  EXPECT_NE(testsupport::ReadFile(folder / "LOG" / "log.txt").find("TEST FINISH RESULT: PASS"), std::string::npos);

  // A value beyond the K414's WCDMA range is refused with that range.
  std::filesystem::remove_all(folder / "LOG");
  Write("SAR.ini", Sections("WCDMA_B5=236\r\n"));
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_NE(MessageBoxes().find("text=The WCDMA B5 Value Should Be 0~235 From SAR.ini!"), std::string::npos)
      << MessageBoxes();
  EXPECT_NE(Csv().find("\"BODYSAR_SET_WCDMA\",1,\"The WCDMA B5 Value Should Be 0~235 From SAR.ini!\",\"N/A\",\"N/A\",\"2\""),
            std::string::npos)
      << Csv();
}

// --- K412: its LTE table in two commands over the module maker's service, its ranges by category ---

class K412BodySarOptionTest : public BodySarOptionTest {
 protected:
  K412BodySarOptionTest() : BodySarOptionTest("k412") {}
  void SetUp() override {
    // The base set-up goes first so that this Skeleton.ini is the one left in place for the run.
    BodySarOptionTest::SetUp();
    Write("Skeleton.ini", Skeleton("K412", "Velmar", "MULTIPLE_IDS_MBIM", "VID_5A3D&PID_0D25"));
  }
};

TEST_F(K412BodySarOptionTest, TheLteTableGoesOutInTwoCommands) {
  Write("SAR.ini",
        "[K412_DPR_PARAM]\r\nWCDMA_B1=150\r\nLTE_B1=160\r\nLTE_B2=170\r\nLTE_B3=180\r\nLTE_B4=190\r\nLTE_B5=200\r\n"
        "LTE_B7=210\r\n");
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  // Six LTE bands are split four and two, both commands naming table 2. They still make a single
  // DPR_SET_LTE line in the CSV.
  EXPECT_EQ(Commands("maker", "AT+BODYSAR"),
            (std::vector<std::string>{"AT+BODYSAR=1,150,\"0x1\"", "AT+BODYSAR=2,160,\"0x1\",170,\"0x2\",180,\"0x4\",190,\"0x8\"",
                                      "AT+BODYSAR=2,200,\"0x10\",210,\"0x40\"", "AT+BODYSAR?"}))
      << ModemTrace();
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "\"DPR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"DPR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"DPR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
}

TEST_F(K412BodySarOptionTest, TheWcdmaRangeEndsAt230ForVelmarAnd235Else) {
  // 235 lies between the two upper limits, so the category alone decides the outcome: refused for
  // Velmar, accepted for Qorv.
  Write("SAR.ini", "[K412_DPR_PARAM]\r\nWCDMA_B1=235\r\nLTE_B1=160\r\n");
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  EXPECT_NE(Csv().find("\"DPR_SET_WCDMA\",1,\"The WCDMA B1 Value Should Be 150~230 From SAR.ini!\",\"N/A\",\"N/A\",\"2\""),
            std::string::npos)
      << Csv();
  Write("Skeleton.ini", Skeleton("K412", "Qorv", "MULTIPLE_IDS_MBIM", "VID_5A3D&PID_0D25"));
  std::filesystem::remove_all(folder / "LOG");
  // Uses the DPR name because the category is no longer Velmar; on the K414, BODYSAR leaves no log
  // folder for Qorv.
  EXPECT_EQ(Run("-f:DPR").exitCode, 0);
  EXPECT_NE(Csv().find("\"DPR_SET_WCDMA\",0,\"OK\""), std::string::npos) << Csv();
}

// --- K416: values sent as written ---

class K416BodySarOptionTest : public BodySarOptionTest {
 protected:
  K416BodySarOptionTest() : BodySarOptionTest("wendrick-k416") {}
  void SetUp() override {
    BodySarOptionTest::SetUp();
    Write("Skeleton.ini", Skeleton("K416", "Velmar", "MULTIPLE_IDS_MBIM", "VID_5A3D&PID_0D27"));
  }
};

TEST_F(K416BodySarOptionTest, ValuesGoOutAsWrittenAndReadBackAsNumbers) {
  // The leading zeros must survive into the command, and the band marked NA gets no pair at all.
  // The check passes only if 0230 and the modem's reading are compared as numbers.
  Write("SAR.ini", "[K416_DPR_PARAM]\r\nWCDMA_B1=0230\r\nWCDMA_B2=NA\r\nLTE_B66=0090\r\n");
  EXPECT_EQ(Run("-f:BODYSAR").exitCode, 0);
  EXPECT_EQ(Commands("tunnel", "AT+BODYSAR"),
            (std::vector<std::string>{"AT+BODYSAR=1,0230,\"0x1\"\\r\\n", "AT+BODYSAR=2,0090,\"0x20000000000000000\"\\r\\n",
                                      "AT+BODYSAR?\\r\\n"}))
      << ModemTrace();
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "\"DPR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"DPR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"DPR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
}

// --- P270: the slot tables of bodysar.ini, over its COM port ---

class P270BodySarOptionTest : public BodySarOptionTest {
 protected:
  P270BodySarOptionTest() : BodySarOptionTest("p270") {}
  void SetUp() override {
    BodySarOptionTest::SetUp();
    // Switches the tool to the COM port, which is why the test below reads the "com" channel.
    UseComPort();
    Write("Skeleton.ini", Skeleton("P270", "Velmar", "MULTIPLE_IDS", "VID_5A3D&PID_0C12"));
  }
};

TEST_F(P270BodySarOptionTest, TheTenStepsWriteEveryRowAndQueryTheTable) {
  std::string ini = "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=0\r\n[GPRS Max Pwr]\r\n";
  for (int n = 1; n <= 4; ++n) {
    // Each value is 30 + n + i, so neighbouring rows differ and a row sent for the wrong slot
    // count shows: slot 2 gives 32, 33, 34, 35. The EGPRS rows do the same from 20.
    for (int i = 0; i < 4; ++i) ini += "Slot" + std::to_string(n) + "_0" + std::to_string(i) + "=" + std::to_string(30 + n + i) + "\r\n";
  }
  ini += "[EGPRS Max Pwr]\r\n";
  for (int n = 1; n <= 4; ++n) {
    for (int i = 0; i < 4; ++i) ini += "Slot" + std::to_string(n) + "_0" + std::to_string(i) + "=" + std::to_string(20 + n + i) + "\r\n";
  }
  ini += "[WCDMA Max Pwr]\r\nlineMaxPwr00=24\r\nlineMaxPwr01=23\r\nlineMaxPwr02=22\r\nlineMaxPwr03=21\r\n";
  Write("bodysar.ini", ini);
  const ToolRun run = Run("-f:BODYSAR");
  EXPECT_EQ(run.exitCode, 0);
  const auto commands = Commands("com", "AT+BODYSAR");
  // Must stop the test on a wrong count, since the lines below index into the list. Commands 0 to
  // 3 are the GPRS rows, 4 to 7 the EDGE rows, 8 is WCDMA and 9 the query.
  ASSERT_EQ(commands.size(), 10u) << ModemTrace();
  EXPECT_EQ(commands[1], "AT+BODYSAR=0,32,\"0x1\",2,33,\"0x2\",2,34,\"0x4\",2,35,\"0x8\",2");
  // Index 6 is the EDGE row for three slots: 20 + 3 + 0 = 23 up to 26. EDGE shares table 0 with
  // GPRS but its masks start at 0x10000, and the number after each mask is the slot count.
  EXPECT_EQ(commands[6], "AT+BODYSAR=0,23,\"0x10000\",3,24,\"0x20000\",3,25,\"0x40000\",3,26,\"0x80000\",3");
  // The four WCDMA values go to masks 0x1, 0x2, 0x10 and 0x80, that is bands 1, 2, 5 and 8, not
  // four bands in a row.
  EXPECT_EQ(commands[8], "AT+BODYSAR=1,24,\"0x1\",23,\"0x2\",22,\"0x10\",21,\"0x80\"");
  EXPECT_EQ(commands[9], "AT+BODYSAR?");
  std::string csv = kCsvHeader;
  for (const char* step : {"SET_GPRS_1TX-SLOT", "SET_GPRS_2TX-SLOT", "SET_GPRS_3TX-SLOT", "SET_GPRS_4TX-SLOT",
                           "SET_EDGE_1TX-SLOT", "SET_EDGE_2TX-SLOT", "SET_EDGE_3TX-SLOT", "SET_EDGE_4TX-SLOT", "SET_WCDMA",
                           "CHECK_VALUE"}) {
    // These lines differ from the other models' lines: the status is quoted and there is no error
    // code field at the end.
    csv += std::string("\"BODYSAR_") + step + "\",\"0\",\"OK\",\"N/A\",\"N/A\"\r\n";
  }
  EXPECT_EQ(Csv(), csv);
  const std::string table = ModemTable();
  // The four-slot GPRS row, 30 + 4 + 0 = 34 up to 37, shows that the modem kept the values and did
  // not merely receive them.
  EXPECT_NE(table.find("+BODYSAR: 0,34,\"0x1\",4,35,\"0x2\",4,36,\"0x4\",4,37,\"0x8\",4"), std::string::npos)
      << table;
  EXPECT_NE(table.find("+BODYSAR: 1,24,\"0x1\",23,\"0x2\",22,\"0x10\",21,\"0x80\""), std::string::npos)
      << table;
}

}  // namespace
