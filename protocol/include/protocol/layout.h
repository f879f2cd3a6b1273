// The laptop folder: where each piece of a testbed laptop's state lives. Everything the laptop is
// lies under one folder (TESTBED_ROOT), as plain files that ordinary tools can inspect.
#pragma once

#include <filesystem>
#include <string>

namespace testbed::layout {

namespace fs = std::filesystem;

// These functions only join names onto root: they do not touch the disk, so a returned path may
// not exist, and a relative root gives a path that moves with the working directory.
inline fs::path LaptopDescription(const fs::path& root) { return root / "laptop.ini"; }  // what init copied
// Unlike registry::RegistryDir, this neither makes the path absolute nor reports a missing laptop
// folder.
inline fs::path RegistryDir(const fs::path& root) { return root / "registry"; }
inline fs::path DriveC(const fs::path& root) { return root / "drive_c"; }
inline fs::path DevicesDir(const fs::path& root) { return root / "devices"; }
inline fs::path DevicesFile(const fs::path& root) { return DevicesDir(root) / "devices.ini"; }
// The driver folder has no function of its own; code that needs it can take this path's parent.
inline fs::path DriverStateFile(const fs::path& root) { return root / "driver" / "zqxpmdrv.ini"; }
inline fs::path DaemonSocket(const fs::path& root) { return root / "testbedd.sock"; }
inline fs::path DaemonPidFile(const fs::path& root) { return root / "testbedd.pid"; }
inline fs::path DaemonLog(const fs::path& root) { return root / "testbedd.log"; }
inline fs::path PortsDir(const fs::path& root) { return root / "dev"; }  // dev/COMn pseudo-terminals
// The number is written in plain decimal without padding or a range check, so 3 gives dev/COM3 and
// 12 gives dev/COM12. The parentheses build that name first, because / binds tighter than +.
inline fs::path PortLink(const fs::path& root, unsigned number) { return PortsDir(root) / ("COM" + std::to_string(number)); }
inline fs::path ModemStateDir(const fs::path& root) { return root / "modem"; }
inline fs::path ModemStateFile(const fs::path& root) { return ModemStateDir(root) / "state.ini"; }
inline fs::path ModemBodySarItemFile(const fs::path& root) { return ModemStateDir(root) / "nvm_103d0000.bin"; }
inline fs::path ModemBandDprFile(const fs::path& root) { return ModemStateDir(root) / "band_dpr.ini"; }
// This lies in the modem folder but the rules file lies in the root, so removing the modem folder
// loses this file and keeps the rules.
inline fs::path FaultsUsedFile(const fs::path& root) { return ModemStateDir(root) / "faults.used"; }
inline fs::path ModemOwnerLock(const fs::path& root) { return ModemStateDir(root) / "owner.lock"; }
inline fs::path FaultRulesFile(const fs::path& root) { return root / "faults.rules"; }
inline fs::path NamedObjectsDir(const fs::path& root) { return root / "objects"; }  // the programs' named mutexes
inline fs::path ProcessesDir(const fs::path& root) { return root / "procs"; }  // processes started inside the laptop
inline fs::path TraceDir(const fs::path& root) { return root / "trace"; }
// The trace files spell out the folder name instead of calling TraceDir, so a new folder name must
// be changed in each of them too.
inline fs::path DebuggerTrace(const fs::path& root) { return root / "trace" / "debugger.log"; }
inline fs::path MessageBoxTrace(const fs::path& root) { return root / "trace" / "messagebox.log"; }
inline fs::path ModemTrace(const fs::path& root) { return root / "trace" / "modem.log"; }
inline fs::path ServiceTrace(const fs::path& root) { return root / "trace" / "scm.log"; }

}  // namespace testbed::layout
