// The COM settings the test tool opens a module's AT port with, for the link tests: 115200 baud,
// 8 data bits, no parity, binary, with flow control.
#pragma once

#include "core/com_settings.h"

inline COM_SETTINGS PortSettings(int port) {
  COM_SETTINGS settings{};
  settings.iOpenFlag = 1;
  settings.iPort = port;
  settings.iBaudRate = 115200;
  settings.cParity = 0;
  settings.cByteSize = 8;
  settings.iBinary = 1;
  settings.iFlowControl = 1;
  settings.cFlag = 1;
  return settings;
}
