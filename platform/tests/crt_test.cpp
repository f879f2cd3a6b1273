#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "plat/crt.h"
#include "plat/files.h"
#include "laptop_test.h"

namespace fs = std::filesystem;

namespace {

class Crt : public testsupport::LaptopTest {
 protected:
  std::string Slurp(const char* path, const char* mode) {
    std::FILE* f = plat::fopen(path, mode);
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return {};
    std::string out;
    char chunk[5];  // small reads cross the stream's buffers often
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
  }
};

TEST_F(Crt, TextModeWritesCrLfAndBinaryModeWritesBytes) {
  const struct {
    const char* mode;
    const char* text;
    const char* onDisk;
  } cases[] = {
      {"w", "a\nb\n", "a\r\nb\r\n"},
      {"wt", "\n\n", "\r\n\r\n"},
      {"w", "already\r\n", "already\r\r\n"},  // as the Windows runtime does
      {"wb", "a\nb\r\n", "a\nb\r\n"},
      {"w+b", "x\n", "x\n"},
      {"w", "no end", "no end"},
  };
  for (const auto& c : cases) {
    std::FILE* f = plat::fopen("C:\\out.txt", c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_GE(std::fprintf(f, "%s", c.text), 0);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(FileBytes(drive_ / "out.txt"), c.onDisk) << c.mode << " " << c.text;
  }
}

TEST_F(Crt, TextModeReadsCrLfAsNewlineAndStopsAtCtrlZ) {
  const std::string longLine = std::string(4095, 'x');  // puts the CR LF across a buffer boundary
  const struct {
    std::string onDisk;
    const char* mode;
    std::string read;
  } cases[] = {
      {"a\r\nb\r\n", "r", "a\nb\n"},
      {"a\r\nb\r\n", "rb", "a\r\nb\r\n"},
      {"lone\rcr\r", "r", "lone\rcr\r"},
      {"cr\r\r\nlf", "rt", "cr\r\nlf"},
      {"ab\x1A" "cd\r\n", "r", "ab"},
      {"ab\x1A" "cd", "rb", "ab\x1A" "cd"},
      {longLine + "\r\ny", "r", longLine + "\ny"},
      {"", "r", ""},
  };
  for (const auto& c : cases) {
    Put("in.txt", c.onDisk);
    EXPECT_EQ(Slurp("C:\\IN.TXT", c.mode), c.read) << c.mode << " " << c.onDisk.substr(0, 20);
  }
}

TEST_F(Crt, LineByLineCopyKeepsTheFileByteForByte) {
  // The service rebuilds SAR.ini from the model's table file with fgets/fputs in text mode.
  const std::string table = "[WCDMA_PARAM]\r\nWCDMA_B1 = 230\r\nWCDMA_B8=200\r\n\r\n[LTE_PARAM]\r\nLTE_B1=200\r\n";
  Put("tessari/WSAR.ini", table);
  Put("tessari/SAR.ini", "dummy\r\n");
  std::FILE* in = plat::fopen("C:\\tessari\\WSAR.ini", "r");
  std::FILE* out = plat::fopen("C:\\tessari\\SAR.ini", "w");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    std::fputs(line, out);
    std::fputs("\n", out);
  }
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(FileBytes(drive_ / "tessari/SAR.ini"), table);
}

TEST_F(Crt, AppendAndUpdateModes) {
  Put("LOG/run.txt", "first\r\n");
  std::FILE* f = plat::fopen("C:\\LOG\\run.txt", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("second\n", f);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "LOG/run.txt"), "first\r\nsecond\r\n");

  // "a+" drops a Ctrl-Z that ends the file and appends after the text.
  Put("LOG/old.txt", "old\r\n\x1A");
  f = plat::fopen("C:\\LOG\\old.txt", "a+");
  ASSERT_NE(f, nullptr);
  std::fputs("new\n", f);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "LOG/old.txt"), "old\r\nnew\r\n");

  // "r+": read a line, then overwrite from a position found with fseek.
  Put("LOG/edit.txt", "one\r\ntwo\r\n");
  f = plat::fopen("C:\\LOG\\edit.txt", "r+");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(std::ftell(f), 5);  // a position in the file, CR included
  ASSERT_EQ(std::fseek(f, 5, SEEK_SET), 0);
  std::fputs("TWO\n", f);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "LOG/edit.txt"), "one\r\nTWO\r\n");

  // Binary streams seek and tell in bytes.
  f = plat::fopen("C:\\LOG\\edit.txt", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 10);
  std::fclose(f);
}

TEST_F(Crt, TextOutputReachesTheFileAtFlushAndClose) {
  for (const char* mode : {"w", "a", "a+", "w+"}) {
    std::FILE* f = plat::fopen("C:\\held.txt", mode);
    ASSERT_NE(f, nullptr) << mode;
    std::fputs("one", f);
    std::fputs("\n", f);
    EXPECT_EQ(FileBytes(drive_ / "held.txt"), "") << mode;  // still in the stream's buffer
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_EQ(FileBytes(drive_ / "held.txt"), "one\r\n") << mode;
    std::fputs("two\n", f);
    EXPECT_EQ(FileBytes(drive_ / "held.txt"), "one\r\n") << mode;
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(FileBytes(drive_ / "held.txt"), "one\r\ntwo\r\n") << mode;
    ASSERT_EQ(plat::remove("C:\\held.txt"), 0);
  }
}

TEST_F(Crt, PositionsCountTheBytesOfOutputStillHeld) {
  // ftell while the stream holds output gives the byte offset that output will end at.
  std::FILE* f = plat::fopen("C:\\pos.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("ab\ncd\n", f);
  EXPECT_EQ(std::ftell(f), 8);
  std::fputs("e", f);
  EXPECT_EQ(std::ftell(f), 9);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "pos.txt"), "ab\r\ncd\r\ne");

  f = plat::fopen("C:\\pos.txt", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("\nf\n", f);
  EXPECT_EQ(std::ftell(f), 14);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "pos.txt"), "ab\r\ncd\r\ne\r\nf\r\n");

  // After a seek, written text moves the position by its bytes in the file.
  f = plat::fopen("C:\\pos.txt", "r+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  std::fputs("CD\n", f);
  EXPECT_EQ(std::ftell(f), 8);
  ASSERT_EQ(std::fflush(f), 0);
  EXPECT_EQ(std::ftell(f), 8);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "e\n");
  EXPECT_EQ(std::ftell(f), 11);
  std::fclose(f);
  EXPECT_EQ(FileBytes(drive_ / "pos.txt"), "ab\r\nCD\r\ne\r\nf\r\n");
}

// A log written a line at a time (open to append, one line, close): each line is in the file at
// its close, and goes where a fresh open would put it even when the file was moved, deleted or
// replaced between two lines, or when another laptop's drive is in use.
TEST_F(Crt, LinesAppendedOneOpenAtATimeFollowThePath) {
  auto line = [](const char* path, const char* text) {
    std::FILE* f = plat::fopen(path, "a");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
  };
  const char* log = "C:\\Tool\\LOG\\\\run.txt";
  const char* csv = "C:\\Tool\\LOG\\run.csv";
  fs::create_directories(drive_ / "Tool/LOG");
  const fs::path host = drive_ / "Tool/LOG/run.txt";
  line(log, "one\n");
  EXPECT_EQ(FileBytes(host), "one\r\n");  // read while the writer holds the file
  line(csv, "a\n");
  line(log, "two\n");
  EXPECT_EQ(FileBytes(host), "one\r\ntwo\r\n");
  // Moved away: the next line begins a new file at the path.
  fs::rename(host, drive_ / "Tool/LOG/moved.txt");
  line(log, "three\n");
  EXPECT_EQ(FileBytes(drive_ / "Tool/LOG/moved.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(FileBytes(host), "three\r\n");
  // Another file put in its place takes the next line.
  Put("Tool/LOG/other.txt", "other\r\n");
  fs::rename(drive_ / "Tool/LOG/other.txt", host);
  line(log, "four\n");
  EXPECT_EQ(FileBytes(host), "other\r\nfour\r\n");
  // Deleted: made again.
  fs::remove(host);
  line(log, "five\n");
  EXPECT_EQ(FileBytes(host), "five\r\n");
  // Its permissions changed: opened anew (here still writable).
  fs::permissions(host, fs::perms(0600));
  line(log, "six\n");
  EXPECT_EQ(FileBytes(host), "five\r\nsix\r\n");
  // More files than are kept open, in turns: every line in its own file.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 6; ++i) line(("C:\\Tool\\LOG\\f" + std::to_string(i) + ".txt").c_str(), "x\n");
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FileBytes(drive_ / ("Tool/LOG/f" + std::to_string(i) + ".txt")), "x\r\nx\r\nx\r\n");
  EXPECT_EQ(FileBytes(drive_ / "Tool/LOG/run.csv"), "a\r\n");
  // The same path on another laptop (in force while it lives) is another file.
  {
    testsupport::Laptop other;
    ASSERT_TRUE(other.Ok());
    fs::create_directories(other.DriveC("Tool/LOG"));
    line(log, "elsewhere\n");
    EXPECT_EQ(FileBytes(other.DriveC("Tool/LOG/run.txt")), "elsewhere\r\n");
  }
  line(log, "seven\n");
  EXPECT_EQ(FileBytes(host), "five\r\nsix\r\nseven\r\n");
}

class CrtAppenders : public testsupport::LaptopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CrtAppenders, TwoProcessesAppendingLinesLeaveEveryLineWhole) {
  // Two processes append 10,000 lines each, opening and closing the file for every line, as the
  // service's and the DPR API library's logs do.
  constexpr int kLines = 10000;
  const std::string helper = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "plat_log_appender");
  auto run = [&](const char* tag) {
    const std::string command =
        testsupport::ShellPrefix() + helper + " '" + GetParam() + "' 'C:\\LOG\\shared.txt' " + tag + " " +
        std::to_string(kLines);
    return std::system(command.c_str());
  };
  std::filesystem::create_directories(drive_ / "LOG");
  auto first = std::async(std::launch::async, run, "A");
  auto second = std::async(std::launch::async, run, "B");
  ASSERT_EQ(first.get(), 0);
  ASSERT_EQ(second.get(), 0);

  const std::string text = FileBytes(drive_ / "LOG" / "shared.txt");
  const std::string filler(60, '.');
  int next[2] = {0, 0};
  size_t lines = 0;
  size_t broken = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    ++lines;
    const int which = line.rfind("A ", 0) == 0 ? 0 : (line.rfind("B ", 0) == 0 ? 1 : -1);
    if (which < 0 || line != std::string(which == 0 ? "A " : "B ") + std::to_string(next[which]) + " " + filler) {
      if (++broken <= 3) ADD_FAILURE() << "broken line " << lines << ": " << line.substr(0, 100);
      continue;
    }
    ++next[which];
  }
  EXPECT_EQ(lines, 2u * kLines);
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrtAppenders, ::testing::Values("a", "a+"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "a" ? "Append" : "AppendUpdateFlushed";
                         });

TEST_F(Crt, OpenFailuresSetErrno) {
  Put("exists.txt", "x");
  fs::create_directories(drive_ / "folder");
  ASSERT_EQ(mkfifo((drive_ / "pipe").c_str(), 0600), 0);
  const struct {
    const char* path;
    const char* mode;
    int error;
  } cases[] = {
      {"C:\\missing.txt", "r", ENOENT},
      {"C:\\nowhere\\new.txt", "w", ENOENT},
      {"D:\\x.txt", "w", ENOENT},
      {"C:\\folder", "r", EACCES},
      {"C:\\folder", "w", EACCES},
      {"C:\\pipe", "r", EACCES},  // refused at once, not after a writer appears
      {"C:\\exists.txt", "wx", EEXIST},
      {"C:\\exists.txt", "q", EINVAL},
      {"C:\\exists.txt", "", EINVAL},
      {"C:\\exists.txt", "rw", EINVAL},
      {"C:\\exists.txt", "r++", EINVAL},
      {"C:\\exists.txt", "rbt", EINVAL},
      {"C:\\exists.txt", "r,ccs=UTF-8", EINVAL},
      {"C:\\bad*name.txt", "w", EINVAL},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(plat::fopen(c.path, c.mode), nullptr) << c.path << " " << c.mode;
    EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
  }
  EXPECT_EQ(FileBytes(drive_ / "exists.txt"), "x");

  std::FILE* f = reinterpret_cast<std::FILE*>(0x1);
  EXPECT_EQ(plat::fopen_s(&f, "C:\\missing.txt", "r"), ENOENT);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(plat::fopen_s(nullptr, "C:\\exists.txt", "r"), EINVAL);
  EXPECT_EQ(plat::fopen_s(&f, nullptr, "r"), EINVAL);
  ASSERT_EQ(plat::fopen_s(&f, "C:\\exists.txt", "rb"), 0);
  std::fclose(f);
  f = plat::_wfopen(u"C:\\EXISTS.TXT", u"r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST_F(Crt, FolderAndNameCalls) {
  Put("tessari/System.ini", "");
  EXPECT_EQ(plat::_access("C:\\tessari\\system.ini", 0), 0);
  EXPECT_EQ(plat::_access("C:\\tessari\\system.ini", 6), 0);
  EXPECT_EQ(plat::_access("C:\\tessari\\none.ini", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat::_access("C:\\tessari\\system.ini", 1), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(plat::_mkdir("C:\\tessari\\LOG"), 0);
  EXPECT_EQ(plat::_mkdir("C:\\tessari\\log"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(plat::_mkdir("C:\\tessari\\a\\b"), -1);
  EXPECT_EQ(errno, ENOENT);

  ASSERT_EQ(plat::_chdir("c:\\TESSARI"), 0);
  char cwd[plat::MAX_PATH];
  ASSERT_EQ(plat::_getcwd(cwd, sizeof cwd), cwd);
  EXPECT_STREQ(cwd, "C:\\tessari");
  char tiny[4];
  EXPECT_EQ(plat::_getcwd(tiny, sizeof tiny), nullptr);
  EXPECT_EQ(errno, ERANGE);
  char* allocated = plat::_getcwd(nullptr, 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "C:\\tessari");
  std::free(allocated);
  EXPECT_EQ(plat::_chdir("C:\\none"), -1);
  EXPECT_EQ(errno, ENOENT);

  // Relative names resolve against the current directory.
  Put("tessari/LOG/a.txt", "a");
  Put("tessari/LOG/b.txt", "b");
  EXPECT_EQ(plat::rename(".\\LOG\\a.txt", "LOG\\b.txt"), -1);  // the target exists
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(plat::remove("LOG\\b.txt"), 0);
  EXPECT_EQ(plat::rename(".\\LOG\\a.txt", "LOG\\b.txt"), 0);
  EXPECT_EQ(FileBytes(drive_ / "tessari/LOG/b.txt"), "a");
  EXPECT_EQ(plat::remove("LOG\\a.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat::remove("LOG"), -1);  // a folder is not removed this way
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(plat::remove("LOG\\b.txt"), 0);
  EXPECT_EQ(plat::_rmdir("LOG"), 0);
}

}  // namespace
