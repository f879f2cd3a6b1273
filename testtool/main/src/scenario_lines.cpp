/*
 * Reads a scenario file byte by byte into fixed-size lines, then splits each into a command word
 * and its parameters. A caller opens the file, rewinds it past any byte-order mark, and reads
 * until End; the tests at the bottom work on lines already split.
 */
#include "scenario_lines.h"

#include <cstring>

#include "core/text_helpers.h"

namespace {

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool OpenScenarioFile(plat::CStdioFile& file, const char* szPath) {
  return file.Open(szPath, plat::CStdioFile::modeRead | plat::CStdioFile::typeBinary) != 0;
}

void RewindScenario(plat::CStdioFile& file) {
  file.SeekToBegin();
  char mark[3] = {};
  // A file shorter than three bytes fails the length test and is rewound too, so its bytes are
  // still read as text.
  if (file.Read(mark, sizeof mark) != sizeof mark || std::memcmp(mark, "\xEF\xBB\xBF", sizeof mark) != 0) {
    file.SeekToBegin();
  }
}

ScenarioRead ReadScenarioLine(plat::CStdioFile& file, char (&szLine)[kScenarioLineSize]) {
  std::memset(szLine, 0, sizeof szLine);
  constexpr std::size_t kKept = sizeof szLine - 1;
  std::size_t length = 0;  // characters of the line read so far, kept or not
  bool bAny = false;
  bool bEnded = false;
  char last = '\0';
  char c = '\0';
  while (file.Read(&c, 1) == 1) {
    bAny = true;
    if (c == '\n') {
      bEnded = true;
      break;
    }
    if (length < kKept) szLine[length] = c;
    ++length;
    last = c;
  }
  // A last line without a line feed still counts as a line, and an empty line is not End.
  if (!bAny) return ScenarioRead::End;
  // The CR of a CR LF line end is no part of the line.
  if (bEnded && last == '\r') {
    --length;
    // With 511 characters before CR LF, length reaches 512 and the CR was never stored; taking it
    // off gives 511, so the line still fits.
    if (length < kKept) szLine[length] = '\0';
  }
  return length <= kKept ? ScenarioRead::Line : ScenarioRead::TooLong;
}

void SplitScenarioLine(const char* szLine, ScenarioLine* pLine) {
  const char* p = szLine;
  while (*p != '\0' && IsWordSeparator(*p)) ++p;
  const char* pWordEnd = p;
  while (*pWordEnd != '\0' && !IsWordSeparator(*pWordEnd)) ++pWordEnd;
  std::size_t wordLength = static_cast<std::size_t>(pWordEnd - p);
  if (wordLength >= sizeof pLine->szWord) wordLength = sizeof pLine->szWord - 1;
  std::memcpy(pLine->szWord, p, wordLength);
  pLine->szWord[wordLength] = '\0';
  CopyText(pLine->szParam, pWordEnd);
  Trim(pLine->szParam);
}

bool IsScenarioComment(const ScenarioLine& line) {
  // The mark may stand anywhere in the first word, so "CHECK;" is a comment too.
  return std::strchr(line.szWord, '#') != nullptr || std::strchr(line.szWord, ';') != nullptr;
}

bool IsSkippedScenarioLine(const ScenarioLine& line) { return line.szWord[0] == '\0' || IsScenarioComment(line); }

bool IsEndTestLine(const ScenarioLine& line) { return std::strstr(line.szWord, "END_TEST") != nullptr; }
