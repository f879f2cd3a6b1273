// A test station for the TX power and antenna table items: a testbed laptop with its daemon up and
// the laptop image installed (`testbed install`), so the test tool lies in its folder
// C:\Windows\SysWOW64\DPR\tessari with the files it ships (TxPower.ini and AntConfigTable.ini
// among them, Skeleton.ini naming the laptop's module model). The tool is run there as an operator
// runs it, its console captured; what it left (run log, CSV, XML, message boxes) and what the
// modem received (trace) are read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "files.h"
#include "tool_console_run.h"
#include "laptop.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"

using StationRun = ToolConsoleRun;

class TableStationTest : public ::testing::Test {
 protected:
  static constexpr char kFolder[] = "C:\\Windows\\SysWOW64\\DPR\\tessari";

  // At 0.05 a one-second answer wait is 50 ms: room for a loaded machine.
  explicit TableStationTest(const char* laptopName, const char* timeScale = "0.05") : laptop(laptopName, timeScale) {}

  void SetUp() override {
    if (!std::filesystem::exists(testsupport::BinDir() / "TESSARI_MT_V1.0.7.1")) {
      GTEST_SKIP() << "the test tool is not part of this build";
    }
    ASSERT_TRUE(laptop.Ok());
    ASSERT_EQ(laptop.Up("--no-autostart"), 0);
    ASSERT_EQ(laptop.Install(), 0);
    folder = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "TESSARI_MT_V1.0.7.1.exe"));
  }

  std::string Read(const std::string& name) { return testsupport::ReadFile(folder / name); }
  void Write(const std::string& name, const std::string& text) { testsupport::WriteFile(folder / name, text); }
  void Remove(const std::string& name) { std::filesystem::remove(folder / name); }
  // The shipped file with one line replaced (the whole line, its line end kept).
  void ReplaceLine(const std::string& name, const std::string& line, const std::string& replacement) {
    std::string text = "\n" + Read(name);
    const std::size_t at = text.find("\n" + line + "\r\n");
    ASSERT_NE(at, std::string::npos) << name << " has no line " << line;
    text.replace(at + 1, line.size(), replacement);
    text.erase(0, 1);
    Write(name, text);
  }
  // The module is reached over its COM port (the station's ACM switch) instead of Mobile Broadband.
  void UseComPort() { ReplaceLine("System.ini", "OPEN_FLAG=0", "OPEN_FLAG=1"); }
  void AddFault(const std::string& rule) { ASSERT_EQ(laptop.Testbed("faults add '" + rule + "'"), 0); }

  // Runs the tool from its folder with the command line as given.
  StationRun Run(const std::string& commandLine) {
    return RunToolInFolder(kFolder, commandLine, laptop.Dir() / "tool-console.txt");
  }

  // The first file of the LOG folder with the extension (empty when there is none).
  std::string LogFile(const std::string& extension) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
      if (entry.path().extension() == extension) return testsupport::ReadFile(entry.path());
    }
    return {};
  }
  // The CSV lines after the header.
  std::vector<std::string> CsvLines() {
    std::vector<std::string> lines;
    for (std::string line : testsupport::Lines(LogFile(".csv"))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.rfind("\"TEST\"", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  std::string RunLog() { return std::regex_replace(LogFile(".txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), ""); }
  std::string Xml() { return testsupport::ReadFile(folder / "LOG" / "COMMON_output.xml"); }
  std::string MessageBoxes() { return testsupport::ReadFile(laptop.Trace("messagebox.log")); }
  std::string ModemTrace() { return testsupport::ReadFile(laptop.Trace("modem.log")); }

  // From here on the commands count: what the test itself sent the module before is left out.
  void MarkTrace() { traceMark = testsupport::Lines(ModemTrace()).size(); }
  // The commands the modem received on the channel since the mark, in order (line ends as the
  // trace writes them).
  std::vector<std::string> Commands(const std::string& channel) {
    std::vector<std::string> commands;
    const std::vector<std::string> lines = testsupport::Lines(ModemTrace());
    for (std::size_t i = traceMark; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::size_t first = line.find('\t');
      const std::size_t second = line.find('\t', first + 1);
      const std::size_t third = line.find('\t', second + 1);
      if (first == std::string::npos || third == std::string::npos) continue;
      if (line.substr(first + 1, second - first - 1) != channel) continue;
      commands.push_back(line.substr(second + 1, third - second - 1));
    }
    return commands;
  }
  // The commands received on any channel that begin with the text (without regard to case).
  std::vector<std::string> CommandsStartingWith(const std::string& channel, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& command : Commands(channel)) {
      if (command.size() >= prefix.size() &&
          std::equal(prefix.begin(), prefix.end(), command.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        found.push_back(command);
      }
    }
    return found;
  }
  // What the module answers now to one command (as `testbed modem at` prints it, escaped).
  std::string ModemAnswer(const std::string& command) { return laptop.Output("modem at '" + command + "'"); }

  testsupport::Laptop laptop;
  std::filesystem::path folder;
  std::size_t traceMark = 0;
};
