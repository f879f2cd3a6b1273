// The serial settings record that the port discovery fills and the COM port takes when it opens.
#pragma once

struct COM_SETTINGS {
  int iOpenFlag;      // set to 1 by the discovery; not read by the port
  int iPort;          // COM port number n ("\\.\COMn")
  int iBaudRate;
  char cParity;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
  char cByteSize;     // data bits per character
  int iBinary;        // bit 0: binary mode
  int iFlowControl;   // 0 none, 1 XON/XOFF, 2 hardware handshake; other values: left as they are
  char cFlag;         // set to 1 by the discovery; not read by the port
};
