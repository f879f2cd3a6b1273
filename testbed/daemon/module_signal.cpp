// The radio around the modem: `testbed signal` sets the receive levels the module's test modes
// measure, and shows them with what the test modes are doing. It works on the modem object the
// modem module owns, so a level set is in force for the next command any program sends.
#include <memory>
#include <string>

#include "daemon/module.h"
#include "modem/modem.h"
#include "protocol/win32_codes.h"

namespace testbed::daemon {

namespace {

constexpr std::uint32_t kErrorInvalidParameter = win32::ERROR_INVALID_PARAMETER;  // a key or value that cannot be used

class SignalModule : public Module {
 public:
  std::string_view Name() const override { return "signal"; }
  std::vector<std::uint16_t> RequestTypes() const override {
    return {wire::kSignalShow, wire::kSignalSet, wire::kSignalReset};
  }

  void Start(Host& host) override {
    host_ = &host;
    modem_ = modem::Modem::ForLaptop(host.Root());
  }
  void Stop() override {}

  bool HandleRequest(const Request& request) override {
    wire::Reader r(request.message.payload);
    wire::Writer w;
    switch (request.message.type) {
      case wire::kSignalShow:
        if (!r.Done()) return false;
        request.Reply(0, w.Str(modem_->DescribeRadio()).Take());
        return true;
      case wire::kSignalSet: {
        const std::string key = r.Str();
        const std::string value = r.Str();
        if (!r.Done()) return false;
        std::string error;
        if (!modem_->SetRadioLevel(key, value, error)) {
          request.Reply(kErrorInvalidParameter, w.Str(error).Take());
          return true;
        }
        host_->Log("signal: " + key + " = " + value);
        request.Reply(0);
        return true;
      }
      case wire::kSignalReset:
        if (!r.Done()) return false;
        modem_->ResetRadioLevels();
        host_->Log("signal: levels back to the laptop description's");
        request.Reply(0);
        return true;
      default:
        return false;
    }
  }

 private:
  Host* host_ = nullptr;
  std::shared_ptr<modem::Modem> modem_;
};

}  // namespace

// After the modem module (250), which takes the modem's owner lock first.
TESTBEDD_MODULE(260, "signal", [] { return std::make_unique<SignalModule>(); });

}  // namespace testbed::daemon
