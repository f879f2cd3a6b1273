// Where the module is: its COM port (found by Skeleton.ini's [MULTIPLE_IDS] list and probed with
// "at"), its Mobile Broadband function (by [MULTIPLE_IDS_MBIM]), the device list of
// "-f:DEVICEINFO", and the two questions asked over the open link: the module's model and whether
// it knows the newer TAS command set.
#pragma once

// Entries of the id lists that the searches use: 0 to 9 for COM ports, 0 to 10 for MBIM.
inline constexpr int kComSearchEntries = 10;
inline constexpr int kMbimSearchEntries = 11;
// A device's hardware ids and friendly name are read into buffers of this size; a property that
// does not fit counts as missing.
inline constexpr int kDevicePropertySize = 1024;

// The module's COM port: the first "(COMn)" device of a listed VID/PID that answers "at" with "OK"
// within 2000 ms. 1 found (m_stComSettings holds its port), 0 not. Each port is probed with a port
// object of its own and closed again; the link's m_pComPort is never touched.
int AUTO_DETECT_DEVICE();
// The module's Mobile Broadband function: the first device of a listed VID/PID whose friendly name
// names a module. 1 found, 0 not. Nothing is opened.
int AUTO_DETECT_DEVICE_MBIM();
// As AUTO_DETECT_DEVICE, writing the hardware id of every USB device it walks past into
// <cwd>\LOG\Device.txt. 1 found, 0 not; 1 without doing anything while m_bCreateLogFolder is off.
int ListDevices();

// Sends "ati7" over the open link and sets m_szModuleModel to "K412", "K414" or "K416" (the first
// the answer holds, in this order); otherwise m_szModuleModel keeps its text.
void DetectModuleModel();
// Sends "AT+GTTASEN?" over the open link; false only when the answer holds "ERROR".
bool QueryTasEnable();
