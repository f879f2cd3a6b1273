// A testbed laptop as a station is set up: its daemon up and the built programs put on it with
// `testbed install`, so the test tool lies in C:\Windows\SysWOW64\DPR\tessari with the
// configuration files it ships (Skeleton.ini naming the laptop's module model). The tool is run
// from its folder with the option alone as its command line, its console output captured; the
// result files, the modem's trace and the fault rules are at hand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "tool_console_run.h"
#include "laptop_test.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/profile.h"
#include "plat/sync.h"

using InstalledToolRun = ToolConsoleRun;

// Over which link the tool reaches the module: the COM port (the station's ACM switch on) or the
// Mobile Broadband device services (the switch off, as shipped, on Windows 10).
enum class ToolLink { Com, Mbim };

inline std::string ToolLinkName(ToolLink link) { return link == ToolLink::Com ? "Com" : "Mbim"; }

// Six fields, each in double quotes: the CSV line with the status number, or the console's line
// with the verdict word.
inline std::string QuotedLine(const std::string& item, const std::string& status, const std::string& value,
                              const std::string& low = "N/A", const std::string& code = "0") {
  return "\"" + item + "\",\"" + status + "\",\"" + value + "\",\"" + low + "\",\"N/A\",\"" + code + "\"";
}

// A text as the XML result file writes it.
inline std::string XmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The XML result file of a single-item run with one closed Result element ("CHECK_INFO" for the
// CHECK items, "Others" for the rest), its time stamp left out.
inline std::string OneResultXml(const std::string& result, const std::string& module, int status,
                                const std::string& item, const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n<Result name = \"" + result + "\" status = \"" +
         std::string(status == 0 ? "1" : "0") + "\" timestamp = \"\">\r\n<Data name=\"Vendor\" value=\"Tessari\"/>\r\n" +
         "<Data name=\"module\" value=\"" + module + "\"/>\r\n<Data name=\"" + item + "\" value=\"" + XmlText(value) +
         "\"/>\r\n</Result>\r\n</Results>\r\n";
}
inline constexpr char kEmptyXml[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n</Results>\r\n";

class InstalledToolTest : public testsupport::LaptopTest {
 protected:
  static constexpr char kFolder[] = "C:\\Windows\\SysWOW64\\DPR\\tessari";
  static constexpr char kCsvHeader[] = "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n";

  // The tool's time-outs of 1 s run at a tenth, which a loaded machine still meets.
  explicit InstalledToolTest(const char* laptopName, const char* timeScale = "0.1")
      : LaptopTest(testsupport::Laptop::Options{laptopName, timeScale, {"drive_c"}}) {}

  void SetUp() override {
    if (!std::filesystem::exists(testsupport::BinDir() / "TESSARI_MT_V1.0.7.1")) {
      GTEST_SKIP() << "the test tool is not part of this build";
    }
    LaptopTest::SetUp();
    ASSERT_EQ(laptop().Up("--no-autostart"), 0);
    ASSERT_EQ(laptop().Install(), 0);
    folder = laptop().DriveC("Windows/SysWOW64/DPR/tessari");
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "TESSARI_MT_V1.0.7.1.exe"));
  }

  // A setting of the station's System.ini, written as the station's operator edits it.
  void SetSystemIni(const char* section, const char* key, const char* value) {
    const std::string file = std::string(kFolder) + "\\System.ini";
    ASSERT_TRUE(plat::WritePrivateProfileStringA(section, key, value, file.c_str()));
  }
  void UseLink(ToolLink link) { SetSystemIni("ACM_Port_PARAM", "OPEN_FLAG", link == ToolLink::Com ? "1" : "0"); }
  // The installed Skeleton.ini with its scenario lines replaced; its settings stay as installed.
  void WriteScenario(const std::string& lines) {
    const std::string shipped = testsupport::ReadFile(folder / "Skeleton.ini");
    const std::size_t settings = shipped.find("[DEVICE_INFO]");
    ASSERT_NE(settings, std::string::npos) << shipped;
    testsupport::WriteFile(folder / "Skeleton.ini", lines + "\r\n" + shipped.substr(settings));
  }
  void AddFault(const std::string& rule) {
    ASSERT_EQ(laptop().Testbed("faults add " + testsupport::ShellQuote(rule)), 0) << rule;
  }
  // Rules one a line (none for an empty text), in force in their order.
  void AddFaults(const std::string& rules) {
    for (const std::string& rule : testsupport::Lines(rules)) {
      if (!rule.empty()) AddFault(rule);
    }
  }

  // Runs the tool in its folder with the command line as given.
  InstalledToolRun Run(const std::string& commandLine) {
    return RunToolInFolder(kFolder, commandLine, laptop().Dir() / "tool-console.txt");
  }

  // Starts the tool of `toolFolder` in that folder with the command line as given and returns at
  // once, for a test that waits for or ends the run itself; false when it could not be started.
  static bool StartInBackground(std::string commandLine, plat::PROCESS_INFORMATION& process,
                                const char* toolFolder = kFolder) {
    plat::STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    const std::string program = std::string(toolFolder) + "\\TESSARI_MT_V1.0.7.1.exe";
    return plat::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, plat::FALSE, 0, nullptr,
                                toolFolder, &startup, &process);
  }

  // The result files of the last run: the LOG folder is emptied before each run that a test
  // reads them after.
  void ClearLogFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder / "LOG", ec);
  }
  // A run's result-file name: the time stamp, and a number after it for a later run of the same
  // second. Ordered as the runs were: the stamp, then the number (none before 1).
  static bool RunFileName(const std::filesystem::path& path, std::pair<std::string, int>* order) {
    std::smatch match;
    const std::string stem = path.stem().string();
    if (!std::regex_match(stem, match, std::regex(R"((\d+)(?:_(\d+))?)"))) return false;
    *order = {match[1].str(), match[2].matched ? std::stoi(match[2].str()) : 0};
    return true;
  }
  // The last run's file with the extension in the folder (or below it), empty when there is none.
  std::string LastRunFile(const std::filesystem::path& dir, const std::string& extension, bool below) {
    std::error_code ec;
    std::pair<std::string, int> best{"", -1};
    std::filesystem::path found;
    auto consider = [&](const std::filesystem::path& path) {
      std::pair<std::string, int> order;
      if (path.extension() == extension && RunFileName(path, &order) && order > best) {
        best = order;
        found = path;
      }
    };
    if (below) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) consider(entry.path());
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) consider(entry.path());
    }
    return found.empty() ? std::string() : testsupport::ReadFile(found);
  }
  // The run's file of the LOG folder with the extension (empty when there is none).
  std::string LogFile(const std::string& extension) { return LastRunFile(folder / "LOG", extension, false); }
  std::string Csv() { return LogFile(".csv"); }
  // The run's CSV file wherever the LOG folder holds it (the P270 family's: in a folder of the day).
  std::string RunCsv() { return LastRunFile(folder / "LOG", ".csv", true); }
  // The run log with its time stamps left out.
  std::string RunLog() { return std::regex_replace(LogFile(".txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), ""); }
  // The XML result file with its time stamps left out.
  std::string Xml() {
    return std::regex_replace(testsupport::ReadFile(folder / "LOG" / "COMMON_output.xml"),
                              std::regex(R"(timestamp = "[^"]*")"), "timestamp = \"\"");
  }
  std::string ScenarioLog() {
    return std::regex_replace(testsupport::ReadFile(folder / "LOG" / "log.txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"),
                              "");
  }
  std::string ModemTrace() { return testsupport::ReadFile(laptop().Trace("modem.log")); }
  std::string MessageBoxes() { return testsupport::ReadFile(laptop().Trace("messagebox.log")); }
  // The commands the modem received over a channel ("com", "tunnel", "maker"), in order, as the
  // trace writes them.
  std::vector<std::string> Commands(const std::string& channel) {
    std::vector<std::string> commands;
    for (const std::string& line : testsupport::Lines(ModemTrace())) {
      const std::size_t first = line.find('\t');
      if (first == std::string::npos) continue;
      const std::size_t second = line.find('\t', first + 1);
      const std::size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
      if (third == std::string::npos || line.compare(first + 1, second - first - 1, channel) != 0) continue;
      std::string command = line.substr(second + 1, third - second - 1);
      for (const char* end : {"\\r\\n", "\\r"}) {
        const std::size_t at = command.rfind(end);
        if (at != std::string::npos && at + std::strlen(end) == command.size()) command.resize(at);
      }
      commands.push_back(command);
    }
    return commands;
  }

  std::filesystem::path folder;
};
