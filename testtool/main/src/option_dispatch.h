// The option dispatch: once the link is open and the module's model known, the first row of the
// dispatch table whose option the command line holds decides the run's one item.
#pragma once

// One row: the option word that m_szCmdLineBuffer must hold (without regard to case), the model
// word m_szModel must hold as well (null: any model) and what the row does; its result is the
// process's exit code (0, or 255 for a parameter the row cannot use).
struct DispatchRow {
  const char* szOption;
  const char* szModel;
  int (*pfnRun)();
};

// Carries out the first row that holds; a line that no row serves prints the command-line error
// message and gives 0.
int DispatchOption();

// The "-at:" row: the bracket text of the line to the single AT command item.
int RunSendCheckAtOption();
