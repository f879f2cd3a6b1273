/*
 * Makes a temporary folder, puts its laptop in force through a TestbedScope and drives it by
 * running the testbed command in a shell. Each command gets the values in force as a prefix, so
 * the scope must exist before the first one runs. The destructor goes the opposite way: daemon,
 * scope, folder.
 */
#include "laptop.h"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "files.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

fs::path MakeTemporaryFolder() {
  // mkdtemp writes the final name over the six X's, so the string itself becomes the path.
  std::string pattern = (fs::temp_directory_path() / "velmar-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for a test laptop");
  return pattern;
}

// A command that could not be started or was ended by a signal gives -1.
int ExitCode(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Laptop::Laptop() : Laptop(Options{}) {}

Laptop::Laptop(const std::string& model, const std::string& timeScale) : Laptop(Options{model, timeScale}) {}

Laptop::Laptop(const Options& options) : dir_(MakeTemporaryFolder()), root_(dir_ / "laptop") {
  scope_ = std::make_unique<TestbedScope>(TestbedValues{root_.string(), options.timeScale});
  if (options.model.empty()) {
    std::error_code ec;
    fs::create_directories(root_, ec);
    for (const std::string& folder : options.folders) {
      if (!ec) fs::create_directories(root_ / folder, ec);
    }
    ok_ = !ec;
  } else {
    ok_ = Testbed("init " + ShellQuote(root_.string()) + " --laptop " + ShellQuote(options.model)) == 0;
  }
}

Laptop::~Laptop() {
  // The daemon has to go down while the laptop is still in force and its folder exists.
  if (up_) Down();
  scope_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

fs::path Laptop::DriveC(const std::string& relative) const {
  // Appending an empty path would leave a slash at the end.
  return relative.empty() ? root_ / "drive_c" : root_ / "drive_c" / relative;
}

fs::path Laptop::Trace(const std::string& name) const { return root_ / "trace" / name; }

int Laptop::Testbed(const std::string& args) const {
  const int code = Shell(ShellQuote((BinDir() / "testbed").string()) + " --root " + ShellQuote(root_.string()) + " " +
                         args + " >>" + ShellQuote((dir_ / "testbed-commands.log").string()) + " 2>&1");
  // Only a successful "up" is noted, while "down" clears the mark even when it fails, so the
  // destructor does not try it again.
  if (args.rfind("up", 0) == 0 && code == 0) up_ = true;
  if (args.rfind("down", 0) == 0) up_ = false;
  return code;
}

std::string Laptop::Output(const std::string& args) const {
  const fs::path file = dir_ / "testbed-output.txt";
  (void)Shell(ShellQuote((BinDir() / "testbed").string()) + " --root " + ShellQuote(root_.string()) + " " + args +
              " >" + ShellQuote(file.string()) + " 2>&1");
  return ReadFile(file);
}

int Laptop::Shell(const std::string& command) const {
  return ExitCode(std::system((ShellPrefix() + command).c_str()));
}

void Laptop::Put(const std::string& relative, const std::string& bytes) const { WriteFile(root_ / relative, bytes); }

std::string Laptop::Read(const std::string& relative) const { return ReadFile(root_ / relative); }

void Laptop::SetTimeScale(const std::string& timeScale) { scope_->SetTimeScale(timeScale); }

// Testbed and Output still pass root_ with --root, so they reach this laptop whatever the variable
// says.
void Laptop::SetRootVariable(std::optional<std::string> root) { scope_->SetRoot(std::move(root)); }

}  // namespace testsupport
