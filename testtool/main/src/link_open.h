// The module's link: the operating system decides whether the module is looked for behind a COM
// port or a Mobile Broadband function, and the link found is opened.
#pragma once

// Port choice by m_iOsType (and the ACM and telephony-tool settings), with its messages; fills
// m_bUseComPort. False when no usable port was found: the run ends with 255.
bool ChoosePort();
// Opens the chosen link: the MBIM port object, or the COM port, which must answer "at" with "OK"
// (once more after a 3 s pause on a new port object). False when the COM port cannot be opened
// or stays silent: the run ends with 255.
bool OpenLink();
