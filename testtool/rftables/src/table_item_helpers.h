// What the TX power and antenna items share: the path of a table file in the tool's folder, the
// end of the run when it is missing, the parameter words, the reset note, the pauses between
// commands and the commands' length rule.
#pragma once

#include <cstddef>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "plat/afx_string.h"

// An item's command buffer: 511 characters and the NUL.
inline constexpr int kItemCommandSize = 512;
// What the AT tunnel carries of one command (the rest of its 1024 bytes is CR LF and a NUL).
inline constexpr int kTunnelCommandChars = 1021;

// The current directory followed by "\<name>" into szPath; true when the whole path fits and the
// file is there. A path that does not fit counts as a missing file (the cut path is not used).
bool FormTableFilePath(char* szPath, std::size_t size, const char* szName);

// The operator's box (OK button, no caption of its own) for a table file that is not there, then
// the end of the tool with exit code 0: no verdict, the link left as it is.
[[noreturn]] void EndToolForMissingFile(const char* szMessage);

// A loader's message box: OK button, no caption of its own; the run waits for the operator.
void ShowTableMessage(const char* szText);

// "Note:Please Reset Your Device!!!\n\n" on the console and in the run log.
void PrintResetNote();

// The pause after an accepted answer.
void PauseAfterAnswer(unsigned int uMilliseconds);

// The words of an item's parameter text, separated by commas, blanks, tabs, CR and LF.
class ParamWords {
 public:
  explicit ParamWords(const char* szParam);
  // The next word, cut to size - 1 characters; false when there is none.
  bool Next(char* szWord, std::size_t size);

 private:
  char m_szText[kItemParamSize] = {};
  const char* m_pNext = m_szText;
};

// The entry of the antenna-table items: the input logged, the mode and table words taken into
// m_strAntConfigMode and m_strAntConfigTable and "_<mode>_<table>" added to the item's name.
// kAntItemGoesOn then, else the item's result: 1101 for an empty parameter, 0 when a word is
// missing (nothing recorded).
inline constexpr int kAntItemGoesOn = -1;
int EnterAntConfigItem(const char* szParam, TEST_RECORD* pTest);

// True when the command fits an item's command buffer; otherwise the step fails before anything
// is sent: value "ERROR", error code "2" and a run-log line naming the command's start.
bool CommandFits(const plat::CString& strCommand, TEST_RECORD* pTest, int iLimit = kItemCommandSize - 1);

// The four exchanges of the table items, each through SendItemAt with the answer form coded.
ItemAnswerClass SendTableAt(const char* szCommand, int iComTimeoutMs, ItemMbimPath mbimPath, ItemLogForm logForm,
                            const char* szLogLabel = nullptr);
