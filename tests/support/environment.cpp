/*
 * Keeps one pair of laptop folder and clock scale for the whole process, behind a lock, and passes
 * each change on to the platform layer. Readers work on a copy of the pair, which they turn into
 * shell text or into an environment array for a new process. A scope saves the pair when it is
 * made and puts it back at its end, so nested scopes must end in reverse order.
 */
#include "environment.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "files.h"
#include "plat/testbed_environment.h"

namespace testsupport {

namespace {

struct Current {
  std::mutex lock;
  TestbedValues values;
};

std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Made once at first use and not freed, so it stays usable for threads that still run while the
// program exits.
Current& State() {
  static Current* current = [] {
    auto* c = new Current;
    c->values = {FromEnvironment("TESTBED_ROOT"), FromEnvironment("TESTBED_TIME_SCALE")};
    return c;
  }();
  return *current;
}

// The lock is held across the platform call, so two threads cannot leave the stored pair and the
// platform's pair different.
void Apply(const TestbedValues& values) {
  Current& c = State();
  std::lock_guard<std::mutex> guard(c.lock);
  c.values = values;
  plat::SetTestbedEnvironment(values.root ? values.root->c_str() : nullptr,
                              values.timeScale ? values.timeScale->c_str() : nullptr);
}


}  // namespace

TestbedValues CurrentTestbed() {
  Current& c = State();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.values;
}

std::string ShellPrefix() {
  const TestbedValues v = CurrentTestbed();
  std::string prefix;
  for (const auto& [name, value] : {std::pair{"TESTBED_ROOT", v.root}, std::pair{"TESTBED_TIME_SCALE", v.timeScale}}) {
    // A missing value is unset explicitly, or the command would inherit the one this process was
    // started with.
    prefix += value ? std::string("export ") + name + "=" + ShellQuote(*value) + "; " : std::string("unset ") + name + "; ";
  }
  return prefix;
}

ChildEnvironment::ChildEnvironment() {
  const TestbedValues v = CurrentTestbed();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.rfind("TESTBED_ROOT=", 0) == 0 || entry.rfind("TESTBED_TIME_SCALE=", 0) == 0) continue;
    entries_.emplace_back(entry);
  }
  if (v.root) entries_.push_back("TESTBED_ROOT=" + *v.root);
  if (v.timeScale) entries_.push_back("TESTBED_TIME_SCALE=" + *v.timeScale);
  // An empty entry adds nothing but builds the pointer array for the first time.
  Set(std::string());
}

void ChildEnvironment::Set(const std::string& entry) {
  if (!entry.empty()) {
    // The name keeps its "=", so setting "A=1" replaces "A=2" and leaves "AB=2" alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(entries_, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    entries_.push_back(entry);
  }
  // The strings may have moved when the vector changed, so all pointers are taken anew; an array
  // got from Get() earlier is no longer valid. The closing null marks its end, as execve needs.
  pointers_.clear();
  for (std::string& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

TestbedScope::TestbedScope(TestbedValues values) : saved_(CurrentTestbed()) { Apply(values); }

TestbedScope::~TestbedScope() { Apply(saved_); }

void TestbedScope::SetRoot(std::optional<std::string> root) {
  TestbedValues v = CurrentTestbed();
  v.root = std::move(root);
  Apply(v);
}

void TestbedScope::SetTimeScale(std::optional<std::string> timeScale) {
  TestbedValues v = CurrentTestbed();
  v.timeScale = std::move(timeScale);
  Apply(v);
}

}  // namespace testsupport
