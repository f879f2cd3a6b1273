// A scenario file's lines as the runner reads them: a line runs to its line end however long it
// is, and is split into its first word and its parameter text. A line that does not fit the line
// buffer is never cut into lines of its own: it is marked too long and its head kept.
#pragma once

#include <cstddef>

#include "plat/afx_file.h"

// A scenario line holds at most this many characters (and the NUL); its line end (LF, or CR LF)
// is not counted.
inline constexpr int kScenarioLineSize = 512;

enum class ScenarioRead {
  End,      // no line left
  Line,     // a whole line
  TooLong,  // a line longer than the buffer: its head is kept, the rest of it was read past
};

// Opens the scenario file as the settings of the same file are read: as bytes, so that a
// Ctrl-Z is a byte of its line and no end of the file. False when it cannot be opened.
bool OpenScenarioFile(plat::CStdioFile& file, const char* szPath);
// Goes back to the first line: past a UTF-8 byte-order mark the file begins with, which the
// settings reader skips as well.
void RewindScenario(plat::CStdioFile& file);

// Reads the next line of the file into szLine (without its line end; a NUL byte ends its text).
// A longer line keeps its first kScenarioLineSize - 1 characters and is read on to its real
// end, so the next read starts at the next line.
ScenarioRead ReadScenarioLine(plat::CStdioFile& file, char (&szLine)[kScenarioLineSize]);

// One scenario line split into its first word and its parameter text (the rest, trimmed).
struct ScenarioLine {
  char szWord[kScenarioLineSize] = {};
  char szParam[kScenarioLineSize] = {};
};

// Words are separated by blanks, tabs, CR and LF.
void SplitScenarioLine(const char* szLine, ScenarioLine* pLine);

// A first word holding "#" or ";": the line is a comment.
bool IsScenarioComment(const ScenarioLine& line);
// No word at all, or a comment: the line is not a command.
bool IsSkippedScenarioLine(const ScenarioLine& line);
// The first word holds END_TEST: the scenario ends here.
bool IsEndTestLine(const ScenarioLine& line);
