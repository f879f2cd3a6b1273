// A testbed laptop set up with the `testbed` command for the length of a test: TESTBED_ROOT points
// at it, and the daemon is taken down at the end when the test started it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TestbedLaptop {
 public:
  explicit TestbedLaptop(const std::string& laptop) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar-laptop-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    root_ = dir_ / "laptop";
    ok_ = Testbed("init " + Quote(root_.string()) + " --laptop " + laptop) == 0;
    setenv("TESTBED_ROOT", root_.c_str(), 1);
  }
  ~TestbedLaptop() {
    if (up_) Testbed("down");
    unsetenv("TESTBED_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Ok() const { return ok_; }
  const std::filesystem::path& Dir() const { return dir_; }
  // The host path of a file on the laptop's drive C:, e.g. DriveC("ProgramData/Velmar").
  std::filesystem::path DriveC(const std::string& relative = "") const { return root_ / "drive_c" / relative; }
  const std::filesystem::path& Root() const { return root_; }

  // Runs the testbed command on this laptop; its output goes to a log beside the laptop.
  int Testbed(const std::string& args) {
    std::string command = Quote(BinDir() / "testbed") + " --root " + Quote(root_.string()) + " " + args + " >>" +
                          Quote((dir_ / "testbed-commands.log").string()) + " 2>&1";
    int status = std::system(command.c_str());
    if (args.rfind("up", 0) == 0 && status == 0) up_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the testbed command and returns what it printed.
  std::string Output(const std::string& args) {
    auto file = dir_ / "testbed-output.txt";
    std::string command = Quote(BinDir() / "testbed") + " --root " + Quote(root_.string()) + " " + args + " >" +
                          Quote(file.string()) + " 2>&1";
    (void)std::system(command.c_str());
    return ReadFile(file);
  }

  static std::filesystem::path BinDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }
  static std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path root_;
  bool ok_ = false;
  bool up_ = false;
};
