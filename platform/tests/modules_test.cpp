// Dynamic loading: the search order for a bare name, loads by Windows path, export look-up,
// DllMain calls, reference counts and the module file names, with the errors for bad input.
#include "plat/modules.h"

#include <gtest/gtest.h>

#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "process_fixture.h"

using namespace plat;

namespace {

using WhoAmIFn = const char* (*)();
using CountFn = int (*)();
using SetCounterFn = void (*)(int*);

// Asks the loaded library which one it is, since every copy has the same file name. The answer is
// copied into a std::string, so it stays valid after the library is freed.
std::string Who(HMODULE module) {
  auto fn = reinterpret_cast<WhoAmIFn>(GetProcAddress(module, "WhoAmI"));
  return fn ? fn() : "(none)";
}

// The probe name contains the pid, so test processes running at the same time do not overwrite
// each other's copies in the shared build folder.
class ModulesTest : public ProcessLaptop {
 protected:
  void SetUp() override {
    ProcessLaptop::SetUp();
    probe_ = "probe_" + std::to_string(getpid()) + ".dll";
  }
  void TearDown() override {
    std::error_code ec;
    // The build folder is outside the laptop, so the copy placed there has to be deleted here. The
    // error_code overload does not throw when the test placed none.
    fs::remove(BinDir() / probe_, ec);
    ProcessLaptop::TearDown();
  }
  // Places a copy of a test library under the probe's name at a host folder.
  void Place(const std::string& library, const fs::path& folder) {
    // An existing folder is fine here, and overwriting lets a test replace an earlier copy with a
    // different library.
    fs::create_directories(folder);
    fs::copy_file(BinDir() / library, folder / probe_, fs::copy_options::overwrite_existing);
  }
  std::string probe_;
};

// Alpha and beta tell the folders apart. In the second row beta wins although System32 holds
// alpha; in the third, alpha can only have come from System32 because the other two copies are
// gone.
TEST_F(ModulesTest, BareNameSearchesProgramFolderThenCurrentFolderThenSystem32) {
  struct Case {
    bool inProgramFolder;
    bool inCurrentFolder;
    bool inSystem32;
    const char* expected;
  } cases[] = {
      {true, true, true, "alpha"},
      {false, true, true, "beta"},
      {false, false, true, "alpha"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // All three places are cleared first, so a row sees only the copies it asks for.
    fs::remove(BinDir() / probe_, ec);
    fs::remove(drive_ / "Work" / probe_, ec);
    fs::remove(drive_ / "Windows/System32" / probe_, ec);
    if (c.inProgramFolder) Place("modtest_alpha.dll", BinDir());
    if (c.inCurrentFolder) Place("modtest_beta.dll", drive_ / "Work");
    if (c.inSystem32) Place("modtest_alpha.dll", drive_ / "Windows/System32");
    HMODULE module = LoadLibraryA(probe_.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(Who(module), c.expected);
    // The library must be unloaded before the next row. While it is loaded, a load of the same
    // name can return the existing module instead of searching the folders again.
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST_F(ModulesTest, DefaultDirectoriesNeverIncludeTheCurrentFolder) {
  // A library planted in the current folder is not loaded by a search restricted to the default
  // folders; the one beside the program or in System32 is.
  Place("modtest_beta.dll", drive_ / "Work");
  // The only copy is in the current folder at this point, so the failure shows that this folder
  // was not searched.
  EXPECT_EQ(LoadLibraryExA(probe_.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  Place("modtest_alpha.dll", drive_ / "Windows/System32");
  HMODULE module = LoadLibraryExA(probe_.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Who(module), "alpha");
  EXPECT_TRUE(FreeLibrary(module));
  // Without flags the current folder comes before System32.
  module = LoadLibraryA(probe_.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Who(module), "beta");
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, LoadByWindowsPathAndNameWithoutExtension) {
  // A name nothing else in the build folder carries, so the program folder cannot answer first.
  fs::create_directories(drive_ / "Program Files/Trox");
  fs::copy_file(BinDir() / "modtest_beta.dll", drive_ / "Program Files/Trox/troxProbeLib.dll");
  // The path differs from the one on disk in the case of its folders and file name, and must still
  // be found.
  HMODULE byPath = LoadLibraryA("c:\\program files\\TROX\\TROXPROBELIB.DLL");
  ASSERT_NE(byPath, nullptr) << GetLastError();
  EXPECT_EQ(Who(byPath), "beta");
  // The bare name below can only be found through the current folder, so the process moves there
  // first.
  fs::current_path(drive_ / "Program Files/Trox");
  HMODULE byName = LoadLibraryA("troxProbeLib");  // ".dll" added
  // The same handle means the second load only added a reference to the loaded library. That is
  // why two FreeLibrary calls follow.
  EXPECT_EQ(byName, byPath);
  EXPECT_EQ(GetModuleHandleA("TROXPROBELIB.dll"), byPath);
  char path[MAX_PATH] = {};
  // The result is the length without the NUL. The path comes back with the letter case used on
  // disk, not the spelling passed to LoadLibraryA.
  EXPECT_EQ(GetModuleFileNameA(byPath, path, MAX_PATH), std::strlen("C:\\Program Files\\Trox\\troxProbeLib.dll"));
  EXPECT_STREQ(path, "C:\\Program Files\\Trox\\troxProbeLib.dll");
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_TRUE(FreeLibrary(byPath));
}

TEST_F(ModulesTest, DllMainAttachesOnceAndDetachesAtTheLastFree) {
  Place("modtest_alpha.dll", drive_ / "Work");
  HMODULE first = LoadLibraryA(probe_.c_str());
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA(probe_.c_str());
  EXPECT_EQ(first, second);
  auto attachCount = reinterpret_cast<CountFn>(GetProcAddress(first, "AttachCount"));
  auto setCounter = reinterpret_cast<SetCounterFn>(GetProcAddress(first, "SetDetachCounter"));
  ASSERT_NE(attachCount, nullptr);
  ASSERT_NE(setCounter, nullptr);
  // Two loads have happened by now, yet DllMain has run its attach only once.
  EXPECT_EQ(attachCount(), 1);
  int detached = 0;
  // The library keeps this address and writes through it when it detaches, so the variable must
  // outlive the last FreeLibrary.
  setCounter(&detached);
  EXPECT_TRUE(FreeLibrary(first));
  // The first free only drops the count from two to one, so the library is still attached.
  EXPECT_EQ(detached, 0);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(detached, 1);
  // The handle is gone: every call refuses it instead of touching the unloaded library.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(first, "WhoAmI"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Detaching at exit can only be seen from outside the process, so a helper program loads both
// libraries and this test reads what it prints until it ends.
TEST_F(ModulesTest, LibrariesStillLoadedAtExitAreDetachedLastLoadedFirst) {
  const std::string alpha = (BinDir() / "modtest_alpha.dll").string();
  const std::string beta = (BinDir() / "modtest_beta.dll").string();
  const std::string command = (BinDir() / "plat_module_loader").string() + " " + alpha + " " + beta;
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  // pclose returns a wait status, not a plain exit code. Checking WIFEXITED as well makes a helper
  // that was killed by a signal while detaching fail the test.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(output, "loaded " + alpha + "\nloaded " + beta + "\ndetached beta at exit\ndetached alpha at exit\n");
}

TEST_F(ModulesTest, BadNamesAndHandlesFailWithTheirErrors) {
  // This file is found by its bare name but cannot be loaded, which must give a different error
  // from a name that is not found.
  Put("Work/notalib.dll", "this is text, not a library");
  struct LoadCase {
    const char* name;
    DWORD error;
  } loads[] = {
      {"missing.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\Nowhere\\missing.dll", ERROR_MOD_NOT_FOUND},
      {"notalib.dll", ERROR_BAD_EXE_FORMAT},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : loads) {
    // Reset for each row, so the error checked is the one this load set.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);

  Place("modtest_alpha.dll", drive_ / "Work");
  HMODULE module = LoadLibraryA(probe_.c_str());
  ASSERT_NE(module, nullptr);
  // An ordinal is a small integer passed in place of the name pointer. It must be recognised
  // before the name is read as a string, because address 3 cannot be read. The last row uses a
  // handle that no load returned.
  struct ProcCase {
    HMODULE module;
    const char* name;
    DWORD error;
  } procs[] = {
      {module, "NoSuchExport", ERROR_PROC_NOT_FOUND},
      {module, reinterpret_cast<const char*>(static_cast<std::uintptr_t>(3)), ERROR_PROC_NOT_FOUND},  // ordinal
      {reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0xDEAD0)), "WhoAmI", ERROR_INVALID_HANDLE},
  };
  for (const auto& c : procs) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(GetModuleHandleA("never-loaded.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  char path[MAX_PATH];
  // For an unknown handle this call reports ERROR_MOD_NOT_FOUND, whereas GetProcAddress above
  // reports ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0xDEAD0)), path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ProgramFileNameAndTruncation) {
  const std::string exe = fs::read_symlink("/proc/self/exe").string();  // outside the laptop: host path
  char full[1024] = {};
  ASSERT_EQ(GetModuleFileNameA(nullptr, full, sizeof full), exe.size());
  EXPECT_EQ(std::string(full), exe);
  // The handle's value is not fixed by the test, only that repeated calls agree on it.
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));

  // On truncation the result is the buffer size, and the buffer holds size - 1 characters and a
  // NUL: size 5 gives 4 characters and returns 5. With size equal to the path length the result
  // looks the same as success, so only the last error tells them apart.
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
  } cases[] = {
      {static_cast<DWORD>(exe.size() + 1), static_cast<DWORD>(exe.size()), ERROR_SUCCESS},
      {static_cast<DWORD>(exe.size()), static_cast<DWORD>(exe.size()), ERROR_INSUFFICIENT_BUFFER},
      {5, 5, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    char buffer[1024];
    // The filler shows up any write beyond the size passed in, which is checked at buffer[c.size]
    // below.
    std::memset(buffer, 'x', sizeof buffer);
    // A value no row expects, so the success row proves that the call itself sets ERROR_SUCCESS.
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::string(buffer), exe.substr(0, std::min<size_t>(exe.size(), c.size - 1))) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "written past the buffer";
  }
  // With size zero there is no room even for the NUL, so the result is 0 instead of a truncated
  // length.
  EXPECT_EQ(GetModuleFileNameA(nullptr, full, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  WCHAR wide[1024] = {};
  ASSERT_EQ(GetModuleFileNameW(nullptr, wide, 1024), exe.size());
  EXPECT_EQ(wide[0], u'/');
}

TEST_F(ModulesTest, ProgramOnTheLaptopDriveKnowsItselfByItsWindowsPath) {
  // Installed as the testbed installs programs: copied, with the platform library beside it.
  fs::create_directories(drive_ / "Windows/SysWOW64/DPR/tessari");
  fs::copy_file(BinDir() / "plat_echo_args", drive_ / "Windows/SysWOW64/DPR/tessari/TESSARI_MT_V1.0.7.1.exe");
  fs::copy_file(BinDir() / "libplat.so", drive_ / "Windows/SysWOW64/DPR/tessari/libplat.so");
  const fs::path report = root_ / "report.txt";
  // Set before the program starts, so that the child inherits it and knows where to write its
  // report.
  setenv("PLAT_TEST_REPORT", report.c_str(), 1);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A writable array, because CreateProcessA takes the command line as a non-const pointer.
  char line[] = "-f:BODYSAR";
  ASSERT_TRUE(CreateProcessA("C:\\Windows\\SysWOW64\\DPR\\tessari\\TESSARI_MT_V1.0.7.1.exe", line, nullptr,
                             nullptr, FALSE, 0, nullptr, "C:\\Windows\\SysWOW64\\DPR\\tessari", &si, &pi))
      << GetLastError();
  // The report is complete only once the child has ended, so the wait must come before it is read.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Removed again so that programs started by later tests in this process do not inherit it.
  unsetenv("PLAT_TEST_REPORT");
  // A program inside the laptop's drive sees its Windows path, unlike the test program itself,
  // which sees a host path.
  EXPECT_EQ(Report(report)["module"], "C:\\Windows\\SysWOW64\\DPR\\tessari\\TESSARI_MT_V1.0.7.1.exe");
}

}  // namespace
