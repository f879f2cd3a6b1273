// A global test environment that belongs to one test file. A component's test files are linked into
// one program, and every run of that program would otherwise set up every file's environment (a
// laptop with its daemon each) although CTest runs one case at a time. Set up through this, an
// environment is set up only when the run holds a test of the file that registered it, and torn
// down only when it was set up.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <string>

namespace testsupport {

class FileEnvironment : public ::testing::Environment {
 public:
  FileEnvironment(::testing::Environment* environment, std::string file)
      : environment_(environment), file_(std::move(file)) {}
  ~FileEnvironment() override { delete environment_; }

  void SetUp() override {
    if (!RunsTestOfFile()) return;
    up_ = true;
    environment_->SetUp();
  }
  void TearDown() override {
    if (up_) environment_->TearDown();
    up_ = false;
  }

 private:
  bool RunsTestOfFile() const {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestInfo& info = *suite.GetTestInfo(t);
        if (info.should_run() && file_ == info.file()) return true;
      }
    }
    return false;
  }

  ::testing::Environment* environment_;
  std::string file_;
  bool up_ = false;
};

// Registers `environment` for the tests of the calling file; returns it, as
// ::testing::AddGlobalTestEnvironment does.
template <class Environment>
Environment* AddFileEnvironment(Environment* environment,
                                const std::source_location where = std::source_location::current()) {
  ::testing::AddGlobalTestEnvironment(new FileEnvironment(environment, where.file_name()));
  return environment;
}

}  // namespace testsupport
