// The class library's application calls: initialisation, the application's message box and
// sub-string extraction.
#pragma once

#include "plat/afx_string.h"
#include "plat/compiler.h"
#include "plat/misc.h"
#include "plat/types.h"

namespace plat {

// Initialises the class library for the program: records the instance and the command line and
// takes the application name from the program's file name (without folder and extension).
// FALSE without an instance.
PLAT_API BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
// The application name ("" before AfxWinInit) and the command line AfxWinInit was given.
PLAT_API LPCSTR AfxGetAppName();
PLAT_API LPCSTR AfxGetCmdLine();

// A message box with the application name as its caption. As every platform message box it
// never blocks: it is recorded and answered with its default button (IDOK for MB_OK).
PLAT_API int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The iSubString-th field (from 0) of lpszFullString, fields separated by chSep. FALSE, with an
// empty rString, when the text has fewer fields (or is null or iSubString negative).
PLAT_API BOOL AfxExtractSubString(CString& rString, LPCSTR lpszFullString, int iSubString, char chSep = '\n');

}  // namespace plat
