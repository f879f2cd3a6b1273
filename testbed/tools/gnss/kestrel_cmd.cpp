// Stands in for the chip maker's telephony command-line tool "KestrelCMD.exe": "debug on" and
// "debug off" switch the module's ACM (COM) ports on or off, as the tool does, by setting the
// module's USB mode, storing it and restarting the module (through the laptop's daemon); the tool
// then waits until the ports have come or gone and prints "Success". gnss_standins/kestrelcmd.ini:
//
//   [run]
//   result=success    success or fail
//   fail_text=...     what a failed run prints instead (default "Error: the device did not respond")
//   switch=1          0: it prints "Success" without switching anything (a tool that claims success)
//
// Any other command prints a usage line and ends with 1.
#include <filesystem>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/process.h"
#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/simple_client.h"
#include "standin_script.h"

namespace {

using gnss_standins::Say;

// One AT command to the module through the daemon; false when it got no answer.
bool At(const std::filesystem::path& root, const std::string& command) {
  testbed::wire::SimpleReply reply;
  std::string error;
  if (!testbed::wire::CallDaemon(root, testbed::wire::kModemAt, testbed::wire::Writer().Str(command).Take(), reply,
                                 error) ||
      reply.status != 0) {
    return false;
  }
  testbed::wire::Reader r(reply.fields);
  return r.U8() != 0 && r.Ok();
}

// The module's COM port numbers from the laptop description.
std::vector<int> PortNumbers(const std::filesystem::path& root) {
  std::vector<int> numbers;
  const auto description = testbed::IniFile::Load(testbed::layout::LaptopDescription(root));
  if (!description) return numbers;
  for (const char* key : {"com_port", "acm_port"}) {
    const long long n = description->GetInt("module", key, 0);
    if (n > 0 && n < 256) numbers.push_back(static_cast<int>(n));
  }
  return numbers;
}

// The ports' links, and their devices in the device list (listed last when they come, first when
// they go).
bool PortsAre(const std::filesystem::path& root, const std::vector<int>& numbers, bool present) {
  for (const int n : numbers) {
    if (std::filesystem::exists(testbed::layout::PortLink(root, static_cast<unsigned>(n))) != present) return false;
  }
  if (!present) return true;
  const auto devices = testbed::IniFile::Load(testbed::layout::DevicesFile(root));
  if (!devices) return false;
  for (const auto& section : devices->Sections()) {
    const std::string friendly = devices->GetOr(section.name, "friendly_name", "");
    for (const int n : numbers) {
      const std::string tail = "(COM" + std::to_string(n) + ")";
      const bool ours = friendly.size() >= tail.size() && friendly.compare(friendly.size() - tail.size(), tail.size(), tail) == 0;
      if (ours && devices->GetOr(section.name, "class", "") == "Ports" && devices->GetOr(section.name, "present", "1") != "1") {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  const std::string line = plat::GetCommandLineA();
  gnss_standins::RecordRun("KestrelCMD.exe", line);
  const bool on = line.find("debug on") != std::string::npos;
  const bool off = line.find("debug off") != std::string::npos;
  if (on == off) {
    Say("usage: KestrelCMD.exe debug on|off");
    return 1;
  }
  const testbed::IniFile script = gnss_standins::LoadScript("kestrelcmd");
  Say(std::string("KestrelCMD: switching the ACM port ") + (on ? "on" : "off"));
  const auto root = gnss_standins::LaptopRoot();
  if (script.GetOr("run", "result", "success") != "success" || root.empty()) {
    Say(script.GetOr("run", "fail_text", "Error: the device did not respond"));
    return 1;
  }
  if (script.GetInt("run", "switch", 1) == 0) {
    Say("Success");
    return 0;
  }
  const bool sent = At(root, on ? "at+gtusbmode=2" : "at+gtusbmode=1") && At(root, "at@nvm:store_nvm_sync(fix_usb)") &&
                    At(root, "at+cfun=15");
  if (!sent) {
    Say("Error: the device did not respond");
    return 1;
  }
  // The module restarts with its new USB function; a minute at most.
  const std::vector<int> numbers = PortNumbers(root);
  for (int waited = 0; !PortsAre(root, numbers, on); waited += 50) {
    if (waited >= 60000) {
      Say("Error: the ports did not follow the switch");
      return 1;
    }
    plat::Sleep(50);
  }
  Say("Success");
  return 0;
}
