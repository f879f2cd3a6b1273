// SendAtCommand: one AT line over the library's own MBIM AT channel.
#pragma once

#include <string>

// Results: 0 success, 1 no channel object, 2 the channel cannot be opened, 3 the command failed,
// 4 the answer is empty. The answer is always assigned: the completion's bytes as they came
// (the module maker's service puts a 4-byte length before the text), empty when none came.
// The line's bytes without its line end (CR LF) go to the module maker's AT service, which takes
// the bare command; the log shows the line as the caller gave it.
int SendAtCommand(const std::string& line, std::string& answer);

// The command of an AT line: the line without the CR and LF bytes at its end.
std::string BareCommand(const std::string& line);
