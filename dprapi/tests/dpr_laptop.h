// A testbed laptop for the DPR API library's tests: a fresh laptop folder of one model with its
// daemon up, the test host program, troxDPRApi.dll and libplat.so installed where the service
// lives ("C:\Program Files\Velmar\DPR"), optionally a SAR MBIM library and "qzconfig.ini" beside
// them. The host runs as its own process; its result lines, the modem's trace and the stand-in's
// log show what the library did.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "laptop.h"

namespace dprtest {

namespace fs = std::filesystem;

using testsupport::BinDir;
using testsupport::Lines;
using testsupport::ReadFile;
inline std::string Quote(const std::string& word) { return testsupport::ShellQuote(word); }

struct HostRun {
  int exitCode = -1;       // exit status, or 128 + signal
  std::vector<std::string> lines;
  // The first result line that begins with `call` (for example "get_BodySarON rc="), without
  // the time fields.
  std::string Line(const std::string& call, size_t nth = 0) const {
    for (const auto& line : lines) {
      if (line.rfind(call, 0) == 0 && nth-- == 0) {
        const size_t t = line.find(" t0=");
        return t == std::string::npos ? line : line.substr(0, t);
      }
    }
    return "<no " + call + " line>";
  }
};

enum class SarLibrary { None, StandIn, Real };

class DprLaptop {
 public:
  // `beforeUp` may change the laptop folder before its daemon starts.
  DprLaptop(const std::string& model, SarLibrary sar, double scale = 0.05,
            const std::function<void(const fs::path&)>& beforeUp = nullptr)
      : laptop_(model, std::to_string(scale)), root_(laptop_.Root()) {
    if (!laptop_.Ok()) throw std::runtime_error("init");
    if (beforeUp) beforeUp(root_);
    if (laptop_.Up() != 0) throw std::runtime_error("up");
    fs::create_directories(Folder());
    for (const char* file : {"dprapi_host", "libplat.so", "troxDPRApi.dll"}) {
      fs::copy_file(BinDir() / file, Folder() / file, fs::copy_options::overwrite_existing);
    }
    if (sar == SarLibrary::StandIn) {
      fs::copy_file(BinDir() / "OrvikSarStandIn.dll", Folder() / "OrvikSarDll.dll");
    } else if (sar == SarLibrary::Real) {
      fs::copy_file(BinDir() / "OrvikSarDll.dll", Folder() / "OrvikSarDll.dll");
    }
  }
  DprLaptop(const DprLaptop&) = delete;
  DprLaptop& operator=(const DprLaptop&) = delete;

  static bool RealSarLibraryBuilt() { return fs::exists(BinDir() / "OrvikSarDll.dll"); }

  int Testbed(const std::string& args) const { return laptop_.Testbed(args); }

  // "C:\Program Files\Velmar\DPR" on the host.
  fs::path Folder() const { return root_ / "drive_c" / "Program Files" / "Velmar" / "DPR"; }
  fs::path Drive() const { return root_ / "drive_c"; }
  const fs::path& Root() const { return root_; }

  // The shipped settings, with the log level given (nullopt: no settings file at all).
  void Settings(std::optional<int> logLevel, const std::string& extra = "") const {
    if (!logLevel) {
      fs::remove(Folder() / "qzconfig.ini");
      return;
    }
    std::string text = ReadFile(fs::path(DPRAPI_SOURCE_DIR) / "qzconfig.ini");
    const size_t at = text.find("LOG_LV=-1");
    if (at != std::string::npos) text.replace(at, 9, "LOG_LV=" + std::to_string(*logLevel));
    std::ofstream(Folder() / "qzconfig.ini", std::ios::trunc) << text << extra;
  }
  void WriteSettings(const std::string& text) const {
    std::ofstream(Folder() / "qzconfig.ini", std::ios::trunc) << text;
  }

  void Faults(const std::string& rules) const {
    std::ofstream(root_ / "faults.rules", std::ios::trunc) << rules;
    EXPECT_EQ(Testbed("faults load"), 0);
  }
  void StandInRules(const std::string& rules) const {
    std::ofstream(Folder() / "standin.ini", std::ios::trunc) << rules;
  }

  // Runs the host with the calls; with `output`, its result lines also go to that file as it
  // prints them (so a test can wait for one while the host runs).
  HostRun Run(const std::vector<std::string>& calls, const std::string& environment = "",
              const fs::path& output = {}) const {
    std::string command = testsupport::ShellPrefix() + environment + " " + Quote((Folder() / "dprapi_host").string());
    for (const auto& call : calls) command += " " + Quote(call);
    command += " 2>/dev/null";
    if (!output.empty()) {
      command += " >" + Quote(output.string()) + "; status=$?; cat " + Quote(output.string()) + "; exit $status";
    }
    HostRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.lines = Lines(out);
    return run;
  }

  // The commands the modem got on the module maker's AT service, as the trace writes them.
  std::vector<std::string> MakerCommands() const { return Commands("maker"); }
  std::vector<std::string> Commands(const std::string& channel) const {
    std::vector<std::string> out;
    for (const auto& line : Lines(ReadFile(root_ / "trace" / "modem.log"))) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
      if (fields.size() >= 3 && fields[1] == channel) out.push_back(fields[2]);
    }
    return out;
  }
  std::vector<std::string> AllChannels() const {
    std::vector<std::string> out;
    for (const auto& line : Lines(ReadFile(root_ / "trace" / "modem.log"))) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
      if (fields.size() >= 2) out.push_back(fields[1]);
    }
    return out;
  }
  // The lines the stand-in SAR MBIM library got.
  std::vector<std::string> StandInLines() const { return Lines(ReadFile(Folder() / "standin.log")); }
  void ClearTraces() const {
    std::ofstream(root_ / "trace" / "modem.log", std::ios::trunc);
    fs::remove(Folder() / "standin.log");
  }

 private:
  testsupport::Laptop laptop_;
  fs::path root_;
};

}  // namespace dprtest
