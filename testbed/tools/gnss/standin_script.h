// What the stand-ins for the GNSS test's outside programs share: their scripts and their run
// record in the laptop folder (<TESTBED_ROOT>/gnss_standins/), so that a test or a user decides
// what the next run of a tool does and sees how each was started.
//
//   gnss_standins/<tool>.ini   the script of a tool (orvikgnss.ini, kestrelcmd.ini, lfsvc.ini);
//                              read at each run, defaults for a missing file or key
//   gnss_standins/runs.log     one line per run: "<tool>|<working folder>|<raw command line>"
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "protocol/ini.h"

namespace gnss_standins {

// The laptop folder (TESTBED_ROOT); empty when unset.
std::filesystem::path LaptopRoot();
// The tool's script; an empty file when there is none.
testbed::IniFile LoadScript(const std::string& name);
// Appends the run's line to runs.log.
void RecordRun(const std::string& tool, const std::string& commandLine);
// Writes and flushes one line of output (the tools' output goes to a file that the test tool reads,
// also when a tool is ended half-way).
void Say(const std::string& line);

}  // namespace gnss_standins
