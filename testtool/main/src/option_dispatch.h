// The option dispatch: once the link is open and the module's model known, the first row of the
// dispatch table whose option the command line holds decides the run's one item.
#pragma once

// How a row ended the option: an item ran (the run ends with FinishTest and exit code 0), no item
// ran (exit code 0, the link and the XML file left as they are), or a parameter the row cannot
// use (exit code 255 before any item ran).
enum DispatchEnd { DISPATCH_ITEM_RAN, DISPATCH_NO_ITEM, DISPATCH_PARAM_ERROR };

// One row: the option word that m_szCmdLineBuffer must hold (without regard to case), the model
// word m_szModel must hold as well (null: any model) and what the row does.
struct DispatchRow {
  const char* szOption;
  const char* szModel;
  DispatchEnd (*pfnRun)();
};

// Carries out the first row that holds; a line that no row serves prints the command-line error
// message and ends with no item.
DispatchEnd DispatchOption();

// The "-at:" row: the bracket text of the line to the single AT command item.
DispatchEnd RunSendCheckAtOption();
