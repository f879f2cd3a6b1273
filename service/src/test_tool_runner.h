// Runs the test tool with one option, as the service does for the K414 module.
#pragma once

inline constexpr char kTestToolProgram[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\TESSARI_MT_V1.0.7.1.exe";
inline constexpr char kTestToolFolder[] = "C:\\Windows\\SysWOW64\\DPR\\tessari";

// Starts the tool with a command line holding only `option`, in the tool's folder, and waits for it
// to end, or for the service to be asked to stop. False when it could not be started.
bool RunTestTool(const char* option);
