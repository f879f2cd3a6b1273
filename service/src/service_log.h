// The service's log: lines of an optional tag, a level name and a text, written to the debugger
// output and to the log file, each sink switched on by a registry value read once at start.
#pragma once

#include <string>

// Levels of LogMessage.
enum LogLevel : int {
  LOG_INFO = 0,
  LOG_DEBUG = 1,
  LOG_ERROR = 2,
};

// Reads the switches under HKLM\SYSTEM\CurrentControlSet\Services\VELMAR.DARUVI\Debug\ and
// prepares the log file's folder when the file sink is on. Called once by main before anything
// is logged.
void InitLogging();

// Writes one line: "<tag>\t" when tracing is on, the level name, a TAB and the text. Neither tag
// nor text is ever interpreted as a format.
void LogMessage(const char* tag, const char* text, int level);
inline void LogMessage(const char* tag, const std::string& text, int level) { LogMessage(tag, text.c_str(), level); }

// "DEBUG\tEntering <tag>" and "Exiting <tag>".
void LogEntering(const char* tag);
void LogExiting(const char* tag);

// The time stamp that begins each file line: UTC "yyyy/mm/dd hh:mm:ss.ms - ", every number with
// at least two digits.
std::string LogTimestamp();

// For tests: forgets the switches and the log file path, as at process start.
void ResetLoggingForTest();
