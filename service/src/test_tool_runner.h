// Runs the test tool with one option, as the service does for the K414 module.
#pragma once

inline constexpr char kTestToolProgram[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\TESSARI_MT_V1.0.7.1.exe";
inline constexpr char kTestToolFolder[] = "C:\\Windows\\SysWOW64\\DPR\\tessari";

// Starts the tool with a command line holding only `option`, in the tool's folder, and waits for it
// to end, or for the service to be asked to stop. False when it could not be started.
bool RunTestTool(const char* option);

// What a run of one "-at:" item came to.
enum class TestToolVerdict {
  kNotStarted,  // the tool could not be started
  kStopped,     // the service was asked to stop before the tool ended
  kFailed,      // the run could not be set up (exit code not 0), or the item's verdict is not a pass
  kPassed,      // the item passed: the module answered with the check text
};

// Runs the tool as RunTestTool does and reads the verdict of the run's "-at:" item. The tool's exit
// code is 0 whatever its verdicts: the verdict is the item's row in the CSV file the run wrote in
// the tool's LOG folder (under the LOG_PATH of its Skeleton.ini when one is set), a STATUS of "0"
// being a pass. A run that left no row of its own counts as failed.
TestToolVerdict RunTestToolItem(const char* option);
