/*
 * Exercises the layer's Win32-style file calls against a host folder that stands for drive C:. The
 * tests work from both sides: they plant files on the host and reach them through Windows paths
 * and handles, or act through the calls and then check bytes, names and permission bits on the
 * host. Steps within a test build on each other, since files, handles, the file position and the
 * current directory carry over from one step to the next. The last error is checked straight after
 * the call that sets it, because a later call may overwrite it. Disk files finish overlapped work
 * at once, so a fake device supplies the pending case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/sync.h"
#include "internal/kobject.h"
#include "laptop_test.h"
#include "wait.h"

// The fake device below needs the layer's internal headers on the include path.
#if __has_include("internal/io_object.h")
#define PLAT_INTERNAL_HEADERS 1
#include "internal/io_object.h"
#include "internal/kobject.h"
#include "internal/overlapped.h"
#endif

using namespace plat;
namespace fs = std::filesystem;

namespace {

class Files : public testsupport::LaptopTest {
 protected:
  // The flags argument replaces FILE_ATTRIBUTE_NORMAL instead of being added to it, so a caller
  // passes the full set it wants. Failure comes back as INVALID_HANDLE_VALUE, not null.
  HANDLE Open(const char* path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags, nullptr);
  }
  // Reads from the handle's current position, not from the start, so callers move the pointer
  // first when they want the whole file. A failed read ends the loop just as the end of the file
  // does, and then gives a short result without an error.
  std::string ReadAll(HANDLE h) {
    std::string out;
    // Small enough that ordinary test content spans several reads: the 11 bytes of "hello\nworld"
    // arrive as 7, then 4, then 0.
    char chunk[7];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
    return out;
  }
};

// Runs each disposition with and without an existing file, then tries the opens that fail for
// other reasons: a missing folder, an invalid disposition and a folder opened as a file.
TEST_F(Files, CreateDispositionsFollowWindowsRules) {
  const struct {
    DWORD disposition;
    bool exists;
    bool opens;
    // Checked on success too: CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still
    // report ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there.
    DWORD lastError;
    const char* contentAfter;  // null: no file
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  // Gives each row a file name of its own, so a file left by one row cannot change what the next
  // one finds.
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "case" + std::to_string(i++) + ".txt";
    if (c.exists) Put("Data/" + name, "old");
    // Needed for the rows that put no file: without the folder, the first open would fail with a
    // path error instead of creating the file.
    fs::create_directories(drive_ / "Data");
    // A stale value that no row expects. Rows that expect ERROR_SUCCESS therefore show that a
    // successful open resets the last error and does not merely leave it alone.
    SetLastError(12345);
    HANDLE h = Open(("C:\\data\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " exists " << c.exists;
    EXPECT_EQ(GetLastError(), c.lastError) << c.disposition << " exists " << c.exists;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    const fs::path host = drive_ / "Data" / name;
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(fs::exists(host));
    } else {
      // An empty contentAfter means that the file exists with no bytes, which differs from null.
      // For "old" under CREATE_ALWAYS it shows the truncation.
      EXPECT_EQ(FileBytes(host), c.contentAfter);
    }
  }
  // CREATE_ALWAYS makes the file but not its parent folder, hence the path error and not the file
  // error.
  EXPECT_EQ(Open("C:\\Missing\\x.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open("C:\\data\\x.txt", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open("C:\\data", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The same open that was just denied succeeds once FILE_FLAG_BACKUP_SEMANTICS is given; Windows
  // asks for that flag to open a folder.
  HANDLE folder = Open("C:\\data", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(folder, INVALID_HANDLE_VALUE);
  CloseHandle(folder);
}

// Follows one file through writing, seeking, cutting and appending. The later expectations depend
// on the position and content the earlier steps leave.
TEST_F(Files, ReadWriteSeekAndSize) {
  HANDLE h = Open("C:\\log.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello\nworld", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(FileBytes(drive_ / "log.bin"), "hello\nworld");  // no translation, no buffering
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // Five back from the end of an 11-byte file is 6, the "w" of "world", so the read that follows
  // returns just the last word.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(ReadAll(h), "world");
  // At the end a read succeeds with nothing.
  char c;
  // Success with a count of zero is also what ends the loop in ReadAll, so that helper depends on
  // this rule.
  EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_EQ(ReadAll(h), "hello\nworld");
  // Before the start of the file.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  // ReadAll left the position at 11, so moving by -20 would have given -9.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // Cuts the file at the current position, so the pointer has to be moved to 5 beforehand. What
  // remains is "hello".
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);

  // Access is what the handle was opened for.
  HANDLE reader = Open("C:\\LOG.BIN", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
  // FILE_APPEND_DATA alone is enough to write. No seek is made, yet the "!" must land after the
  // five bytes left by the cut and not over the "h".
  HANDLE appender = Open("C:\\log.bin", FILE_APPEND_DATA, OPEN_EXISTING);
  ASSERT_NE(appender, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(appender, "!", 1, &n, nullptr));
  CloseHandle(appender);
  EXPECT_EQ(FileBytes(drive_ / "log.bin"), "hello!");

  // A closed or made-up handle.
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  // The reader and the appender are closed by now as well, so h is invalid even if its value had
  // been given out again in between.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The size call signals failure with INVALID_FILE_SIZE because 0 is a valid size for an empty
  // file.
  EXPECT_EQ(GetFileSize(reinterpret_cast<HANDLE>(0x7777), nullptr), INVALID_FILE_SIZE);
}

// Covers an unknown name and near misses of a serial port name: number zero, no number, a trailing
// letter and a very large number. Each must fail like a missing file, not like a malformed path.
TEST_F(Files, DeviceNamesThatAreNoDeviceAreNotFound) {
  for (const char* name : {"\\\\.\\NOSUCHDEV", "\\\\.\\COM0", "\\\\.\\COM", "\\\\.\\COM1x", "\\\\.\\COM99999"}) {
    EXPECT_EQ(Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
  }
}

// On a POSIX host, a plain open of a FIFO for reading blocks until a writer comes. None ever does
// here, so code that waited would hang the test instead of failing it.
TEST_F(Files, PipesAreRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo((drive_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(Open("C:\\pipe", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileA("C:\\pipe", "C:\\copy", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refusal must come before the target is created, or an empty copy would be left behind.
  EXPECT_FALSE(fs::exists(drive_ / "copy"));
}

// Builds a small tree, queries it and takes it down again from the inside out. The rows of the
// first table run in order and rely on the folders made by the rows before them.
TEST_F(Files, FoldersAndAttributes) {
  const struct {
    const char* path;
    BOOL ok;
    // Compared just for rows that fail. A missing parent gives ERROR_PATH_NOT_FOUND, as with
    // Velmar\\DPR\\Debug, which is tried before Velmar exists; one call creates one level only.
    DWORD error;
  } creates[] = {
      {"C:\\ProgramData", TRUE, 0},
      {"C:\\programdata", FALSE, ERROR_ALREADY_EXISTS},
      {"C:\\ProgramData\\Velmar\\DPR\\Debug", FALSE, ERROR_PATH_NOT_FOUND},
      {"C:\\ProgramData\\Velmar", TRUE, 0},
      {"C:\\ProgramData\\Velmar\\", FALSE, ERROR_ALREADY_EXISTS},
      {"D:\\Velmar", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : creates) {
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryA(c.path, nullptr), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }
  // Serves two later steps: it is the plain file in the attribute table, and it keeps Velmar from
  // being removed while it is there.
  Put("ProgramData/Velmar/file.txt", "x");
  const struct {
    const char* path;
    DWORD attributes;
    // Tells apart what is missing: the last component alone gives the file error, a folder on the
    // way to it gives the path error.
    DWORD error;
  } attributes[] = {
      {"C:\\PROGRAMDATA\\velmar", FILE_ATTRIBUTE_DIRECTORY, 0},
      {"C:\\ProgramData\\Velmar\\FILE.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"C:\\ProgramData\\Velmar\\none.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"C:\\ProgramData\\None\\none.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : attributes) {
    EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
    if (c.attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData"), FILE_ATTRIBUTE_DIRECTORY);

  // A folder that still holds a file is refused. The removal succeeds further down, after the file
  // has been deleted.
  EXPECT_FALSE(RemoveDirectoryA("C:\\ProgramData\\Velmar"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Each call refuses the other's kind with an error of its own: removing a file as a folder gives
  // ERROR_DIRECTORY, deleting a folder as a file gives ERROR_ACCESS_DENIED.
  EXPECT_FALSE(RemoveDirectoryA("C:\\ProgramData\\Velmar\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileA("C:\\ProgramData\\Velmar"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA("C:\\ProgramData\\Velmar\\file.txt"));
  EXPECT_FALSE(DeleteFileA("C:\\ProgramData\\Velmar\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryA("C:\\ProgramData\\Velmar"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\ProgramData"));
  // The drive itself stays, even when empty.
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_TRUE(fs::is_directory(drive_));
}

// Goes through refused and successful copies and moves on the same few files. Each refusal must
// leave both sides as they were, since the next steps use them again.
TEST_F(Files, CopyAndMoveNeverLoseTheSource) {
  Put("tessari/WSAR.ini", "[W]\r\nB1=1\r\n");
  Put("tessari/SAR.ini", "dummy\r\n");
  // Onto itself under another spelling: refused, content intact.
  EXPECT_FALSE(CopyFileA("C:\\tessari\\SAR.ini", "C:\\TESSARI\\sar.ini", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(FileBytes(drive_ / "tessari/SAR.ini"), "dummy\r\n");

  // The last argument forbids overwriting. The same copy with FALSE then goes through and replaces
  // the content.
  EXPECT_FALSE(CopyFileA("C:\\tessari\\WSAR.ini", "C:\\tessari\\SAR.ini", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileA("C:\\tessari\\WSAR.ini", "C:\\tessari\\SAR.ini", FALSE));
  EXPECT_EQ(FileBytes(drive_ / "tessari/SAR.ini"), "[W]\r\nB1=1\r\n");
  EXPECT_FALSE(CopyFileA("C:\\tessari\\none.ini", "C:\\tessari\\x.ini", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileA("C:\\tessari\\WSAR.ini", "C:\\nowhere\\x.ini", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // The refused move must leave new.xml in place, because the replacing move after it takes the
  // same source.
  Put("tessari/new.xml", "<new/>");
  EXPECT_FALSE(MoveFileA("C:\\tessari\\new.xml", "C:\\tessari\\SAR.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA("C:\\tessari\\new.xml", "C:\\tessari\\sar.INI", MOVEFILE_REPLACE_EXISTING));
  // The target was given as "sar.INI", but the content is found under "SAR.ini": replacing a file
  // keeps the spelling already stored on the drive.
  EXPECT_EQ(FileBytes(drive_ / "tessari/SAR.ini"), "<new/>");
  EXPECT_FALSE(fs::exists(drive_ / "tessari/new.xml"));
  // A change of case only is a rename, not a clash.
  EXPECT_TRUE(MoveFileA("C:\\tessari\\SAR.ini", "C:\\tessari\\Sar.Ini"));
  EXPECT_TRUE(fs::exists(drive_ / "tessari/Sar.Ini"));
  // Checking that the old spelling is gone needs a host file system that distinguishes case; on
  // one that does not, both names would exist.
  EXPECT_FALSE(fs::exists(drive_ / "tessari/SAR.ini"));
  EXPECT_TRUE(MoveFileA("C:\\tessari\\Sar.Ini", "C:\\moved.ini"));
  EXPECT_EQ(FileBytes(drive_ / "moved.ini"), "<new/>");
  EXPECT_FALSE(MoveFileA("C:\\tessari\\none", "C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Replacing a file (a move or a copy onto it) leaves the new content under the target's name and
// nothing else in the folder: neither the old file nor a temporary one. A handle open on the old
// file keeps reading the old content, as it would after a plain rename.
TEST_F(Files, ReplacingAFileLeavesOnlyTheNewOne) {
  Put("LOG/COMMON_output.xml", "old");
  Put("LOG/tmp.xml", "new");
  Put("LOG/run.txt", "copied");
  // Has to be opened before the move, so that the handle refers to the old file and not to the one
  // that takes over its name.
  HANDLE reader = Open("C:\\LOG\\COMMON_output.xml", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(MoveFileExA("C:\\LOG\\tmp.xml", "C:\\LOG\\COMMON_output.xml", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(FileBytes(drive_ / "LOG/COMMON_output.xml"), "new");
  EXPECT_EQ(ReadAll(reader), "old");
  CloseHandle(reader);
  Put("LOG/CHECK_IMEI.txt", "PASS");
  ASSERT_TRUE(CopyFileA("C:\\LOG\\run.txt", "C:\\LOG\\CHECK_IMEI.txt", FALSE));
  EXPECT_EQ(FileBytes(drive_ / "LOG/CHECK_IMEI.txt"), "copied");
  // Lists the whole folder, so any leftover shows up as an extra name. tmp.xml is absent because
  // it was moved, while run.txt stays because it was only copied.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive_ / "LOG")) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"CHECK_IMEI.txt", "COMMON_output.xml", "run.txt"}));
}

// A copy takes its source's permission bits, as a Windows copy takes the source's attributes: a
// program copied into place stays runnable, whatever the file it replaces allowed.
TEST_F(Files, CopyTakesTheSourcesPermissionToRun) {
  const struct {
    fs::perms source;
    std::optional<fs::perms> target;  // nothing: no file there before
  } cases[] = {
      {fs::perms(0755), std::nullopt},
      {fs::perms(0755), fs::perms(0644)},
      {fs::perms(0644), fs::perms(0755)},
      {fs::perms(0700), fs::perms(0600)},
  };
  // Rows share the same two paths, so each one sets both sides up afresh. The third row goes the
  // other way: a source without run permission over a runnable target must take the permission
  // away.
  for (const auto& c : cases) {
    const fs::path source = Put("pkg/tool.exe", "#!/bin/sh\n");
    fs::permissions(source, c.source);
    std::error_code ec;
    // Clears the target left by the previous row, or the first case of "no file there before"
    // would not hold for later rows. The error_code form does not throw when there is nothing to
    // remove.
    fs::remove(drive_ / "flash/tool.exe", ec);
    if (c.target) fs::permissions(Put("flash/tool.exe", "old"), *c.target);
    // The first row has no target and so nothing has made the folder yet; without it the copy
    // would fail with a path error.
    fs::create_directories(drive_ / "flash");
    ASSERT_TRUE(CopyFileA("C:\\pkg\\tool.exe", "C:\\flash\\tool.exe", FALSE));
    EXPECT_EQ(fs::status(drive_ / "flash/tool.exe").permissions(), c.source)
        << std::oct << static_cast<unsigned>(c.source) << " over " << (c.target ? static_cast<unsigned>(*c.target) : 0u);
    EXPECT_EQ(FileBytes(drive_ / "flash/tool.exe"), "#!/bin/sh\n");
  }
}

// Compares whole result lists, so order counts as well as membership. Sorting by bytes would put
// "B.TXT" ahead of "a.txt"; the expected order ignores case.
TEST_F(Files, FindListsMatchesSortedWithoutRegardToCase) {
  Put("Logs/a.txt", "1");
  Put("Logs/B.TXT", "22");
  Put("Logs/c.log", "333");
  Put("Logs/readme", "");
  fs::create_directories(drive_ / "Logs/Sub.dir");
  const struct {
    // Two rows are easy to misread: "*.*" also matches names without a dot, such as "readme", and
    // "*a*d*" finds "readme" through the "ad" in its middle.
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\Logs\\*", {".", "..", "a.txt", "B.TXT", "c.log", "readme", "Sub.dir"}},
      {"C:\\logs\\*.*", {".", "..", "a.txt", "B.TXT", "c.log", "readme", "Sub.dir"}},
      {"C:\\Logs\\*.txt", {"a.txt", "B.TXT"}},
      {"C:\\Logs\\?.LOG", {"c.log"}},
      {"C:\\Logs\\b.txt", {"B.TXT"}},
      {"C:\\Logs\\*a*d*", {"readme"}},
      {"C:\\*", {"Logs"}},  // the drive's root has no "." or ".."
  };
  for (const auto& c : cases) {
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA(c.pattern, &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.pattern;
    // FindFirstFileA already delivers the first match, so the list starts with it and the loop
    // adds only the rest.
    std::vector<std::string> names{data.cFileName};
    while (FindNextFileA(h, &data)) names.emplace_back(data.cFileName);
    // Shows that the loop stopped because the matches ran out and not because a call failed.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  WIN32_FIND_DATAA data{};
  HANDLE h = FindFirstFileA("C:\\Logs\\c.log", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The high half of a FILETIME advances about every 429 seconds from the year 1601, so zero would
  // mean that the time was never filled in.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  h = FindFirstFileA("C:\\Logs\\Sub.dir", &data);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  const struct {
    const char* pattern;
    // An existing folder without a match gives the file error. A folder part that is missing, or
    // that is a file like a.txt, gives the path error.
    DWORD error;
  } failures[] = {
      {"C:\\Logs\\*.xml", ERROR_FILE_NOT_FOUND},
      {"C:\\Logs\\", ERROR_FILE_NOT_FOUND},
      {"C:\\Nothing\\*", ERROR_PATH_NOT_FOUND},
      {"C:\\Logs\\a.txt\\*", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x7778)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A pattern built to make naive matching back-track for ever ends at once.
  Put("Logs/" + std::string(200, 'a'), "");
  // The 200 letters "a" match every part of this pattern except the final "b". A matcher that
  // retries each way of dividing them among the stars would effectively not finish.
  const std::string nasty = "C:\\Logs\\" + std::string(30, '*') + "a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_EQ(FindFirstFileA(nasty.c_str(), &data), INVALID_HANDLE_VALUE);
}

// Sets the current directory and reads it back, then uses it for relative paths. It belongs to the
// whole process, so each step starts from where the last successful change left it.
TEST_F(Files, CurrentDirectoryIsAWindowsPath) {
  fs::create_directories(drive_ / "Windows/SysWOW64/DPR/tessari");
  Put("Windows/SysWOW64/DPR/tessari/System.ini", "");
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows\\syswow64\\dpr\\TESSARI"));
  char buffer[MAX_PATH];
  const std::string expected = "C:\\Windows\\SysWOW64\\DPR\\tessari";
  // On success the result is the length without the NUL, here 31. When the buffer is too small,
  // the result is 32, so a caller can tell the two apart by comparing with the size it passed.
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  // Too small: the size needed with its NUL, buffer untouched.
  char small[8] = "xxxxxxx";
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), expected.size() + 1);
  EXPECT_STREQ(small, "xxxxxxx");
  EXPECT_EQ(GetFileAttributesA(".\\SYSTEM.INI"), FILE_ATTRIBUTE_ARCHIVE);

  LPSTR part = nullptr;
  // ".." drops "tessari" from the current directory, which leaves 24 characters up to the last
  // separator plus 5 for "x.txt". The part pointer is set to the final component inside the
  // buffer.
  EXPECT_EQ(GetFullPathNameA("..\\x.txt", MAX_PATH, buffer, &part), 29u);
  EXPECT_STREQ(buffer, "C:\\Windows\\SysWOW64\\DPR\\x.txt");
  EXPECT_STREQ(part, "x.txt");

  EXPECT_FALSE(SetCurrentDirectoryA("System.ini"));
  // The name exists but is a file, which is reported differently from a name that does not exist
  // at all.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(SetCurrentDirectoryA("C:\\"));
  // The root keeps its trailing backslash, since "C:" alone would mean the current directory on
  // that drive.
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 3u);
  EXPECT_STREQ(buffer, "C:\\");

  // Outside the laptop's drive the host path comes back with "\" separators and resolves again.
  fs::current_path(root_);
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, buffer), 0u);
  std::string outside(buffer);
  EXPECT_EQ(outside.find('/'), std::string::npos);
  // Put works from the drive folder, so ".." places the marker beside it, in the folder that is
  // now current.
  Put("../marker.txt", "m");
  EXPECT_EQ(GetFileAttributesA((outside + "\\marker.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
}

#ifdef PLAT_INTERNAL_HEADERS
// An I/O object that leaves its operations pending until the test completes them.
class PendingDevice : public detail::IoObject {
 public:
  // Starts a read without touching the buffer: it remembers the OVERLAPPED and answers with FALSE
  // and ERROR_IO_PENDING, the Win32 way of saying "started". The failing branch returns the same
  // FALSE, so only the last error separates the two.
  BOOL Read(void*, DWORD, DWORD*, OVERLAPPED* overlapped) override {
    if (failAtOnce) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    pending = overlapped;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  // Not owned: it points at the caller's structure, which must live until the operation is
  // completed.
  OVERLAPPED* pending = nullptr;
  bool failAtOnce = false;
};

// Takes one handle through each outcome of an overlapped read: pending, completed by another
// thread, completed with an error, failed at the start, and pending without an event.
TEST_F(Files, OverlappedResultsFollowTheCompletionConvention) {
  // The test keeps its own reference next to the handle's, so it can reach the device's fields
  // while the calls go through the handle.
  auto device = std::make_shared<PendingDevice>();
  HANDLE h = detail::InsertHandle(device);
  auto event = std::make_shared<detail::EventObject>(true, true);  // set: a start must reset it
  HANDLE hEvent = detail::InsertHandle(event);
  OVERLAPPED o{};
  o.hEvent = hEvent;
  char buffer[8];
  DWORD n = 99;

  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(o.Internal, ERROR_IO_PENDING);
  EXPECT_FALSE(HasOverlappedIoCompleted(&o));
  {
    // The signal state is read under the wait lock. The block releases it again before the calls
    // below that wait.
    std::lock_guard<std::mutex> guard(detail::WaitLock());
    EXPECT_FALSE(event->IsSignaledLocked(0));
  }
  // FALSE asks without waiting, so an operation still pending is an error here and not a reason to
  // block.
  EXPECT_FALSE(GetOverlappedResult(h, &o, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  // Completed from another thread while this one waits.
  std::thread completer([&] {
    // Holds the completion back until some thread is counted as blocked, so the main thread is
    // really waiting and does not just find the result ready.
    EXPECT_TRUE(testsupport::WaitUntil([] { return detail::BlockedWaits() > 0; }));
    detail::CompleteOverlapped(device->pending, ERROR_SUCCESS, 5);
  });
  EXPECT_TRUE(GetOverlappedResult(h, &o, &n, TRUE));
  completer.join();
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(HasOverlappedIoCompleted(&o));

  // A completion with an error status fails with it, and still reports the count.
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &o));
  detail::CompleteOverlapped(&o, ERROR_OPERATION_ABORTED, 0);
  EXPECT_FALSE(GetOverlappedResult(h, &o, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(n, 0u);

  // An operation that failed at once leaves nothing to wait for.
  device->failAtOnce = true;
  // Had the result call waited here, it would never return, because nobody completes this
  // operation. It must give the start's own error again instead.
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &o));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_FALSE(GetOverlappedResult(h, &o, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

  // Pending without an event cannot be waited for.
  device->failAtOnce = false;
  // Has no event, so nothing could wake a waiter. The call must refuse at once instead of
  // blocking.
  OVERLAPPED bare{};
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &bare));
  EXPECT_FALSE(GetOverlappedResult(h, &bare, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The object's default answers.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  // PendingDevice overrides Read alone, so a write and a control request reach the base class,
  // which answers ERROR_INVALID_FUNCTION.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(DeviceIoControl(h, 0x222000, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);
  CloseHandle(hEvent);
}
#endif  // PLAT_INTERNAL_HEADERS

// Writes and reads a disk file through an overlapped handle. The position comes from the
// OVERLAPPED each time, so the order of the writes does not decide where the data goes.
TEST_F(Files, DiskFilesCompleteOverlappedOperationsAtTheirOffset) {
  HANDLE h = Open("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // set: each start resets it
  OVERLAPPED o{};
  o.hEvent = hEvent;
  DWORD n = 0;
  // An overlapped handle needs an OVERLAPPED.
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Starts past the end of the empty file and leaves a gap of four bytes, which the later write of
  // "head" at offset 0 fills to make "headtail".
  o.Offset = 4;
  EXPECT_TRUE(WriteFile(h, "tail", 4, nullptr, &o));
  EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);  // completed at once, and signalled
  EXPECT_TRUE(GetOverlappedResult(h, &o, &n, TRUE));
  EXPECT_EQ(n, 4u);
  o.Offset = 0;
  EXPECT_TRUE(WriteFile(h, "head", 4, nullptr, &o));
  char buffer[16] = {};
  // From offset 2 of the 8-byte file, 6 bytes remain although 16 are asked for: "adtail". The
  // count tells how much of the buffer is valid.
  o.Offset = 2;
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, nullptr, &o));
  EXPECT_TRUE(GetOverlappedResult(h, &o, &n, FALSE));
  EXPECT_EQ(std::string(buffer, n), "adtail");
  o.Offset = 100;
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, nullptr, &o));
  // At or past the end, an overlapped read fails with ERROR_HANDLE_EOF, whereas a read on an
  // ordinary handle succeeds with a count of zero.
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  CloseHandle(h);
  CloseHandle(hEvent);
}

}  // namespace
