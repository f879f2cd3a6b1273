// Helpers that drive programs outside the tool: the restart of the module's driver with the
// device console tool devcon, and the chip maker's firmware download tool with its blank
// adaptation image.
#pragma once

// The driver log: devcon's output, relative to the current directory.
inline constexpr const char* kDriverLog = ".\\LOG\\driver.log";

// The firmware package: taken from <current directory>\EmptyAdaptSet, put in place for the
// download tool and removed again.
inline constexpr const char* kPackageFolder = "EmptyAdaptSet";
inline constexpr const char* kFlashLoaderFile = "cmdFlashLoader.exe";
inline constexpr const char* kBlankImageFile = "Plain_adapt.001.001_sealed_full_empty.fls";
inline constexpr const char* kFlashLoaderFolder = "C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset";
inline constexpr const char* kFlashLoaderTarget = "C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset\\cmdFlashLoader.exe";
inline constexpr const char* kBlankImageTarget =
    "C:\\Windows\\Firmware\\Firmwareflash\\Plain_adapt.001.001_sealed_full_empty.fls";

// "devcon disable" (or enable) for m_strRestartDriverVidPid, its output replacing the driver
// log; after 2 s the log is read. True when it holds "device(s) disabled" ("device(s) are
// enabled"); the log goes to the run log either way, after "Check Disable Driver Fail !" ("Check
// Enable Driver Fail !") on failure. A device id that cannot be passed as one argument (it holds
// a double quote) is not passed to devcon at all: the step fails.
bool DisableDriver();
bool EnableDriver();

// Copies the download tool and then, only when that worked, the blank image from the package
// folder over their targets. What stood at a target is recorded first: the file (the station's
// installed download tool) kept as "<target>.saved", or an empty "<target>.placed" when nothing
// stood there. The run holds the package's targets from here to DeleteBlankPackage (no other run
// copies or puts back meanwhile); when another run holds them for more than five minutes, nothing
// is copied. True when both were copied.
bool CopyBlankPackage();
// Runs the download tool in its folder through the command interpreter and waits for it; its
// output goes to the console. Always true.
bool RunFlashLoader();
// Puts the targets back as they were before the copy, by their records: a kept file is moved
// back, a target that was not there before is deleted, a target without a record stays; the
// tool first, 200 ms later the image. Always true.
bool DeleteBlankPackage();
// Every run calls this first: a run killed between CopyBlankPackage and DeleteBlankPackage left
// the package over the station's files (their records beside them). Unless a run is in its flash
// step now, the targets are put back as DeleteBlankPackage does and the console says so. True
// when something was put back.
bool PutBackLeftBlankPackage();
