// The installed tool's result files against hostile module answers and result folders, as a
// factory system that reads them sees them: after each run every XML file under the LOG folder
// is UTF-8 and parses, the run's results stand in it with the data its CSV row holds, no earlier
// run's results are lost, and the console and the exit code say what happened (a run whose
// results cannot be written ends with the error exit, never with a verdict recorded nowhere).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "installed_tool.h"
#include "result_readers.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Strict UTF-8: no byte of another code page, no cut, overlong or surrogate sequence.
bool IsUtf8(const std::string& bytes, std::size_t* bad) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t n = 0;
    unsigned long code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4, code = lead & 0x07u;
    }
    bool ok = n != 0 && bytes.size() - at >= n;
    for (std::size_t i = 1; ok && i < n; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      ok = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      *bad = at;
      return false;
    }
    at += n;
  }
  return true;
}

// Every XML file under the folder (the P270 family's day folders too), with its name.
std::vector<std::pair<fs::path, std::string>> XmlFiles(const fs::path& log) {
  std::vector<std::pair<fs::path, std::string>> files;
  std::error_code ec;
  // A LOG that is a link to a folder of the system's holds none of the tool's files.
  if (fs::is_symlink(log, ec) || !fs::is_directory(log, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(log, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xml") {
      files.emplace_back(entry.path(), testsupport::ReadFile(entry.path()));
    }
  }
  return files;
}

::testing::AssertionResult EveryXmlFileParses(const fs::path& log) {
  for (const auto& [path, bytes] : XmlFiles(log)) {
    std::size_t bad = 0;
    if (!IsUtf8(bytes, &bad)) {
      return ::testing::AssertionFailure() << path << " is not UTF-8 at byte " << bad << "\n" << bytes;
    }
    std::string error;
    const auto root = testsupport::ParseXml(bytes, &error);
    if (root == nullptr) return ::testing::AssertionFailure() << path << ": " << error << "\n" << bytes;
    if (root->name != "Results") return ::testing::AssertionFailure() << path << " has the root " << root->name;
    for (const auto* data : testsupport::XmlElementsNamed(*root, "Data")) {
      if (!testsupport::XmlHasAncestor(*data, "Result")) {
        return ::testing::AssertionFailure() << path << ": Data " << data->attributes.at("name") << " outside a Result";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The values of the Data elements of that name in every XML file under the folder.
std::vector<std::string> XmlData(const fs::path& log, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [path, bytes] : XmlFiles(log)) {
    const auto root = testsupport::ParseXml(bytes, nullptr);
    if (root == nullptr) continue;
    for (const auto* data : testsupport::XmlElementsNamed(*root, "Data")) {
      if (data->attributes.at("name") == name) values.push_back(data->attributes.at("value"));
    }
  }
  return values;
}

// A value as a CSV row holds it: each line break one blank.
std::string OnOneLine(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

// An XML file of earlier complete runs, as the tool leaves it: `runs` results of "-at:[AT#OK#1000]".
std::string EarlierResults(int runs) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n";
  for (int i = 0; i < runs; ++i) {
    xml += "<Result name = \"Others\" status = \"1\" timestamp = \"12/01/2026 08:00:00\">\r\n"
           "<Data name=\"Vendor\" value=\"Tessari\"/>\r\n<Data name=\"module\" value=\"K416\"/>\r\n"
           "<Data name=\"SEND_CHECK_AT\" value=\"OK\"/>\r\n</Result>\r\n";
  }
  return xml + "</Results>\r\n";
}

// The names of the run logs and CSV files of the seconds around now, as runs of those seconds
// left them.
std::vector<std::string> StampsAroundNow(int seconds) {
  std::vector<std::string> stamps;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + seconds; ++t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &parts);
    stamps.push_back(stamp);
  }
  return stamps;
}

class HostileResultsTest : public InstalledToolTest {
 protected:
  explicit HostileResultsTest(const char* laptopName) : InstalledToolTest(laptopName) {}

  fs::path Log() const { return folder / "LOG"; }
  // A key of the installed Skeleton.ini's settings.
  void SetSkeletonIni(const char* section, const char* key, const char* value) {
    const std::string file = std::string(kFolder) + "\\Skeleton.ini";
    ASSERT_TRUE(plat::WritePrivateProfileStringA(section, key, value, file.c_str()));
  }

  // The run with every file it writes limited to `bytes` (a disk without room for more): writes
  // past it fail, as on a full disk, and do not end the program.
  InstalledToolRun RunWithFilesLimitedTo(const std::string& commandLine, rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    // The run inherits the limit; the test writes nothing of its own while it waits for the run.
    InstalledToolRun run = RunToolInFolder(kFolder, commandLine, laptop().Dir() / "tool-console.txt");
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &saved, nullptr);
    return run;
  }
};

// --- one table: module answers, ways a run ends and folder states ---

enum class Folder {
  Fresh,             // an empty tool folder
  LogIsAFile,        // a file named LOG where the folder belongs
  LogPathUnderAFile, // LOG_PATH names a folder below a file: it cannot be made
  NoNewFiles,        // the LOG folder takes no new files
  DiskFull,          // the XML file of earlier runs fills what the disk has room for
  SameSecond,        // run logs and CSV files of earlier runs of this very second are there
};

struct HostileCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  Folder folder;
  const char* rules;     // fault rules, one a line
  const char* scenario;  // scenario lines, or "" for the shipped ones
  std::string commandLine;
  int exitCode;
  const char* console;   // what the console must say ("" nothing in particular)
  const char* datum;     // an item whose CSV row's value the XML must hold too ("" none)
  const char* csvBytes;  // bytes the CSV must hold as the module sent them ("" none)
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileResultsTableTest : public HostileResultsTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  HostileResultsTableTest() : HostileResultsTest(GetParam().laptop) {}
};

TEST_P(HostileResultsTableTest, EveryXmlFileParsesAndNoResultIsLost) {
  const HostileCase& c = GetParam();
  UseLink(c.link);
  ClearLogFolder();
  std::vector<std::string> earlierFiles;
  switch (c.folder) {
    case Folder::Fresh:
      break;
    case Folder::LogIsAFile:
      testsupport::WriteFile(Log(), "not a folder");
      break;
    case Folder::LogPathUnderAFile:
      testsupport::WriteFile(folder / "blocker", "not a folder");
      SetSkeletonIni("DEVICE_INFO", "LOG_PATH", "C:\\Windows\\SysWOW64\\DPR\\tessari\\blocker\\results");
      break;
    case Folder::NoNewFiles:
      // A folder in which even the superuser makes no file.
      fs::create_directory_symlink("/sys/kernel", Log());
      break;
    case Folder::DiskFull:
      testsupport::WriteFile(Log() / "COMMON_output.xml", EarlierResults(400));
      break;
    case Folder::SameSecond:
      fs::create_directories(Log());
      for (const std::string& stamp : StampsAroundNow(40)) {
        for (const char* extension : {".txt", ".csv"}) {
          earlierFiles.push_back(stamp + extension);
          testsupport::WriteFile(Log() / earlierFiles.back(), "an earlier run of " + stamp + "\r\n");
        }
      }
      break;
  }
  AddFaults(c.rules);
  if (*c.scenario != '\0') WriteScenario(c.scenario);

  const InstalledToolRun run = c.folder == Folder::DiskFull
                                   ? RunWithFilesLimitedTo(c.commandLine, fs::file_size(Log() / "COMMON_output.xml"))
                                   : Run(c.commandLine);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.console;
  EXPECT_THAT(run.console, HasSubstr(c.console));
  // A run that cannot start its result files tests nothing (one whose disk fills up during its
  // item has shown that item's verdict and ends saying its results are not all recorded).
  if (c.exitCode != 0 && c.folder != Folder::DiskFull) {
    EXPECT_THAT(run.console, Not(HasSubstr("\"PASS\""))) << "a verdict recorded nowhere";
  }

  const fs::path results = c.folder == Folder::LogPathUnderAFile ? folder / "blocker" : Log();
  EXPECT_TRUE(EveryXmlFileParses(results));
  if (*c.datum != '\0') {
    std::vector<std::vector<std::string>> rows;
    std::string error;
    ASSERT_TRUE(testsupport::ParseCsv(RunCsv(), &rows, &error)) << error << "\n" << RunCsv();
    std::string csvValue = "(no row)";
    for (const auto& row : rows) {
      if (row.size() >= 3 && row[0] == c.datum) csvValue = row[2];
    }
    EXPECT_THAT(csvValue, Not(HasSubstr("ERROR"))) << "the module's answer taken as the value";
    const std::vector<std::string> values = XmlData(results, c.datum);
    ASSERT_EQ(values.size(), 1u) << c.datum << "\n" << testsupport::ReadFile(Log() / "COMMON_output.xml");
    EXPECT_EQ(OnOneLine(values[0]), csvValue) << "the XML file keeps the datum of the CSV row";
  }
  if (*c.csvBytes != '\0') {
    EXPECT_THAT(RunCsv(), HasSubstr(c.csvBytes));
    EXPECT_THAT(RunLog(), HasSubstr(c.csvBytes));
  }
  if (c.folder == Folder::DiskFull) {
    EXPECT_EQ(XmlData(results, "SEND_CHECK_AT").size(), 400u) << "every earlier run's result kept";
  }
  if (c.folder == Folder::SameSecond) {
    for (const std::string& name : earlierFiles) {
      EXPECT_THAT(testsupport::ReadFile(Log() / name), HasSubstr("an earlier run of ")) << name;
    }
    // The run's own files: the time-stamp form with a number after it.
    int own = 0;
    for (const auto& entry : fs::directory_iterator(Log())) {
      const std::string file = entry.path().filename().string();
      if (std::find(earlierFiles.begin(), earlierFiles.end(), file) != earlierFiles.end()) continue;
      if (entry.path().extension() != ".csv") continue;
      ++own;
      EXPECT_TRUE(std::regex_match(file, std::regex(R"(\d{14}_1\.csv)"))) << file;
      EXPECT_EQ(testsupport::ReadFile(entry.path()),
                std::string(kCsvHeader) + "\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
    }
    EXPECT_EQ(own, 1);
    EXPECT_EQ(XmlData(results, "SEND_CHECK_AT").size(), 1u);
  }
}

const std::string kOverlongAt = "-at:[" + std::string(900, 'A') + "#OK#1000]";

const HostileCase kHostileCases[] = {
    // A firmware text in another code page (0xE9) and one in UTF-8: the XML file stays UTF-8 and
    // keeps the datum; the CSV file and the run log keep the module's bytes.
    {"FirmwareTextNotUtf8", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh,
     "com | ATI8 | answer \\r\\n\"52930 r\\xE9v B \\xC3\\xA9t\\xE9 \\xFF\\xC0\\xAF\"\\r\\n\\r\\nOK\\r\\n",
     "CHECK FIRMWARE\r\nEND_TEST", "-s:Skeleton.ini", 0, "", "CHECK_FIRMWARE", "52930 r\xE9v B \xC3\xA9t\xE9 \xFF\xC0\xAF"},
    {"FirmwareTextNotUtf8OverCom", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh,
     "com | ATI8 | answer \\r\\n\"52930 caf\\xE9\"\\r\\n\\r\\nOK\\r\\n", "", "-f:FIRMWARE", 0, "", "CHECK_FIRMWARE",
     "52930 caf\xE9"},
    // A firmware answer split over two lines: both halves stay in the datum.
    {"FirmwareTextOverTwoLines", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh,
     "com | ATI8 | answer \\r\\n\"52930 first half\\r\\nsecond half\"\\r\\n\\r\\nOK\\r\\n",
     "CHECK FIRMWARE\r\nEND_TEST", "-s:Skeleton.ini", 0, "", "CHECK_FIRMWARE", ""},
    // Runs that end before or without their item's end.
    {"PsensorRefused", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh, "", "", "-f:PSENSOR", 255, "", "", ""},
    {"GpsOption", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh, "", "", "-f:GPS", 0, "", "", ""},
    {"OverlongAtText", "wendrick-k416-esim", ToolLink::Com, Folder::Fresh, "", "", kOverlongAt, 255,
     "-at: text too long", "", ""},
    {"P270OverlongAtText", "p270", ToolLink::Com, Folder::Fresh, "", "", kOverlongAt, 255, "-at: text too long", "",
     ""},
    {"P270PsensorRefused", "p270", ToolLink::Com, Folder::Fresh, "", "", "-f:PSENSOR", 255, "", "", ""},
    // Result folders a run cannot write to: it says so and tests nothing.
    {"LogFolderIsAFile", "wendrick-k416-esim", ToolLink::Com, Folder::LogIsAFile, "", "", "-at:[AT#OK#1000]", 255,
     "Can't make the log folder (", "", ""},
    {"LogPathCannotBeMade", "wendrick-k416-esim", ToolLink::Com, Folder::LogPathUnderAFile, "", "",
     "-at:[AT#OK#1000]", 255, "tessari\\blocker\\results\\LOG\\), please check LOG_PATH. No test is run.", "",
     ""},
    {"LogFolderTakesNoNewFiles", "wendrick-k416-esim", ToolLink::Com, Folder::NoNewFiles, "", "", "-at:[AT#OK#1000]",
     255, "Can't write the result files in (", "", ""},
    {"DiskFull", "wendrick-k416-esim", ToolLink::Com, Folder::DiskFull, "", "", "-at:[AT#OK#1000]", 255,
     "the results of this run are not all recorded", "", ""},
    // Runs of this second before: this run's files take a number, the earlier ones stay.
    {"EarlierRunsOfTheSameSecond", "wendrick-k416-esim", ToolLink::Com, Folder::SameSecond, "", "", "-at:[AT#OK#1000]",
     0, "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Hostile, HostileResultsTableTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// --- a P270 run killed while it runs: its own XML file is whole at that moment ---

class P270KilledRunTest : public HostileResultsTest {
 protected:
  P270KilledRunTest() : HostileResultsTest("p270") {}
};

TEST_F(P270KilledRunTest, TheKilledRunsXmlFileParses) {
  UseLink(ToolLink::Com);
  ClearLogFolder();
  // The module is slow to answer: the run is inside its item when it is killed.
  AddFault("com | AT+CGSN? | delay 60000");
  plat::PROCESS_INFORMATION process{};
  ASSERT_TRUE(StartInBackground("-at:[AT+CGSN?#OK#100000]", process));
  const bool sent = testsupport::WaitUntil(
      [&] {
        const auto commands = Commands("com");
        return std::find(commands.begin(), commands.end(), "AT+CGSN?") != commands.end();
      },
      60s);
  plat::TerminateProcess(process.hProcess, 1);
  plat::WaitForSingleObject(process.hProcess, plat::INFINITE);
  plat::CloseHandle(process.hThread);
  plat::CloseHandle(process.hProcess);
  ASSERT_TRUE(sent) << ModemTrace();
  ASSERT_EQ(XmlFiles(Log()).size(), 1u);
  EXPECT_TRUE(EveryXmlFileParses(Log()));
}

// --- LOG_PATH: every result of the run under it, the per-item copies too ---

class LogPathTest : public HostileResultsTest {
 protected:
  LogPathTest() : HostileResultsTest("wendrick-k416-esim") {}
};

TEST_F(LogPathTest, ItemCopiesAndTheResultCheckUseTheLogFolderOfLogPath) {
  UseLink(ToolLink::Com);
  ClearLogFolder();
  SetSkeletonIni("DEVICE_INFO", "LOG_PATH", "C:\\Results");
  SetSkeletonIni("CHECK_TEST_ITEMS_RESULTS", "ITEM_1", "CHECK_IMEI.txt");
  const fs::path results = laptop().DriveC("Results/LOG");
  ASSERT_EQ(Run("-f:IMEI").exitCode, 0);
  EXPECT_THAT(testsupport::ReadFile(results / "CHECK_IMEI.txt"), HasSubstr("\"CHECK_IMEI\",\"PASS\""));

  const InstalledToolRun check = Run("-f:CHECK_TEST_ITEMS_RESULTS,STATION,1,1");
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_THAT(check.console, HasSubstr("\"CHECK_TEST_ITEMS_RESULTS_1_1\",\"PASS\",\"OK\"")) << check.console;
  EXPECT_EQ(testsupport::ReadFile(results / "STATION.txt"), "PASS");
  EXPECT_FALSE(fs::exists(Log())) << "nothing of the run in the tool's own folder";
  EXPECT_TRUE(EveryXmlFileParses(results));
  EXPECT_EQ(XmlData(results, "CHECK_IMEI").size(), 1u);
  EXPECT_EQ(XmlData(results, "CHECK_TEST_ITEMS_RESULTS_1_1").size(), 1u);
}

// --- two tool folders whose LOG_PATH names one folder, run at once ---

class SharedLogPathTest : public HostileResultsTest {
 protected:
  SharedLogPathTest() : HostileResultsTest("wendrick-k416-esim") {}
};

TEST_F(SharedLogPathTest, RunsOfTwoToolFoldersAtOnceKeepEveryResult) {
  UseLink(ToolLink::Com);
  ClearLogFolder();
  SetSkeletonIni("DEVICE_INFO", "LOG_PATH", "C:\\Results");
  // A second tool folder, set up as the first.
  const fs::path second = laptop().DriveC("Windows/SysWOW64/DPR/tessari2");
  fs::copy(folder, second, fs::copy_options::recursive);
  const char* const folders[] = {kFolder, "C:\\Windows\\SysWOW64\\DPR\\tessari2"};
  AddFault("com | AT+CGSN? | delay 1500");  // each run holds the results folder a while
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<plat::PROCESS_INFORMATION> runs(2);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(StartInBackground("-at:[AT+CGSN?#OK#6000]", runs[i], folders[i]));
    for (auto& process : runs) {
      EXPECT_EQ(plat::WaitForSingleObject(process.hProcess, 120000), plat::WAIT_OBJECT_0);
      plat::DWORD code = 1;
      plat::GetExitCodeProcess(process.hProcess, &code);
      EXPECT_EQ(code, 0u);
      plat::CloseHandle(process.hThread);
      plat::CloseHandle(process.hProcess);
    }
  }
  const fs::path results = laptop().DriveC("Results/LOG");
  EXPECT_TRUE(EveryXmlFileParses(results));
  EXPECT_EQ(XmlData(results, "SEND_CHECK_AT").size(), 2u * kRounds);
  int csvs = 0;
  for (const auto& entry : fs::directory_iterator(results)) {
    if (entry.path().extension() != ".csv") continue;
    ++csvs;
    EXPECT_EQ(testsupport::ReadFile(entry.path()),
              std::string(kCsvHeader) + "\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n")
        << entry.path();
  }
  EXPECT_EQ(csvs, 2 * kRounds) << "each run its own CSV file";
}

}  // namespace
