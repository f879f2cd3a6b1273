// A testbed laptop for the length of a test: a fresh folder in a temporary directory, in force
// (TESTBED_ROOT, TESTBED_TIME_SCALE) while the object lives, set up, started and stopped through
// the `testbed` command, and removed with everything in it at the end (its daemon taken down).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environment.h"

namespace testsupport {

class Laptop {
 public:
  struct Options {
    // A description of the testbed's laptops ("wendrick-k416", or a path): `testbed init` makes
    // the laptop. Empty: a bare folder with only `folders` in it, for tests of single areas.
    std::string model;
    std::string timeScale = "0.01";
    std::vector<std::string> folders = {"drive_c"};
  };

  Laptop();
  explicit Laptop(const std::string& model, const std::string& timeScale = "0.01");
  explicit Laptop(const Options& options);
  ~Laptop();
  Laptop(const Laptop&) = delete;
  Laptop& operator=(const Laptop&) = delete;

  // The folder was made (and `testbed init` succeeded).
  bool Ok() const { return ok_; }

  // The temporary folder that holds the laptop and the logs of the commands run on it.
  const std::filesystem::path& Dir() const { return dir_; }
  const std::filesystem::path& Root() const { return root_; }
  // The host path of a file on drive C:, e.g. DriveC("ProgramData/Velmar").
  std::filesystem::path DriveC(const std::string& relative = "") const;
  // A trace of the laptop: "modem.log", "scm.log", "debug.log" ...
  std::filesystem::path Trace(const std::string& name) const;

  // Runs the testbed command on this laptop; its output is appended to Dir()/testbed-commands.log.
  int Testbed(const std::string& args) const;
  // Runs the testbed command and returns what it printed.
  std::string Output(const std::string& args) const;
  int Up(const std::string& options = "") const { return Testbed("up" + (options.empty() ? "" : " " + options)); }
  int Down() const { return Testbed("down"); }
  int Install() const { return Testbed("install"); }

  // Runs a shell command with this laptop in force; returns its exit code (-1: no normal end).
  int Shell(const std::string& command) const;

  // Files relative to the laptop folder.
  void Put(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;

  // The clock scale from now on, for this process and what it starts.
  void SetTimeScale(const std::string& timeScale);
  // What TESTBED_ROOT says from now on (nothing: unset); the laptop folder stays where it is.
  void SetRootVariable(std::optional<std::string> root);

 private:
  std::unique_ptr<TestbedScope> scope_;
  std::filesystem::path dir_;
  std::filesystem::path root_;
  bool ok_ = false;
  mutable bool up_ = false;  // the daemon was started through Testbed
};

}  // namespace testsupport
