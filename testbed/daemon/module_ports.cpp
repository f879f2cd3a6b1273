// The modem's COM ports: one pseudo-terminal per module port (the AT port and, on laptops that
// have one, the ACM port), linked as <root>/dev/COMn. The module answers on each as the real one
// does: it echoes each command line (ended by CR), then the answer lines with OK or ERROR (lines a
// fault rule sends ahead, unsolicited ones, come before the echo). A fault
// rule's delay holds the answer back on the scaled clock; a silent module echoes and answers
// nothing more. The module never waits for a program that does not read: what no longer fits the
// program's receive queue is lost, as on a real port that overruns (and the platform layer empties
// that queue when a program opens the port).
//
// Output the module sends of its own after an answer (the NMEA sentences of a location request)
// follows on the port that carried the command, on the scaled clock, until the module ends it.
//
// The ports exist while the module's USB function shows them (its USB mode, switched by a
// restart): then they are served and their devices are present in devices/devices.ini; otherwise
// their links are gone and their devices absent.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "protocol/layout.h"
#include "protocol/timescale.h"
#include "daemon/interface_change.h"
#include "daemon/module.h"
#include "daemon/port_devices.h"
#include "modem/at_interpreter.h"
#include "modem/modem.h"

namespace testbed::daemon {

namespace {

namespace fs = std::filesystem;

// One served port: a pseudo-terminal linked as dev/COMn, with its own serving thread.
class ServedPort {
 public:
  ServedPort(Host& host, std::shared_ptr<modem::Modem> modem, int number)
      : host_(host), modem_(std::move(modem)), number_(number) {}
  ~ServedPort() { Stop(); }
  ServedPort(const ServedPort&) = delete;
  ServedPort& operator=(const ServedPort&) = delete;

  void Start() {
    std::string error;
    const std::string name = "COM" + std::to_string(number_);
    if (!Open(host_.Root(), number_, error)) {
      host_.Log("ports: " + name + " not available: " + error);
      Close();
      return;
    }
    host_.Log("ports: " + name + " is " + slavePath_);
    thread_ = std::thread([this] { Serve(); });
  }

  void Stop() {
    if (wake_[1] >= 0) {
      const char byte = 1;
      (void)!::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    Close();
  }

 private:
  bool Open(const fs::path& root, int number, std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      error = std::strerror(errno);
      return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
      error = std::strerror(errno);
      return false;
    }
    slavePath_ = name;
    // The daemon keeps the terminal side open itself, so that a program closing the port does
    // not hang up the line for the next one.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(slave_, TCSANOW, &tio);
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      error = std::strerror(errno);
      return false;
    }
    std::error_code ec;
    fs::create_directories(layout::PortsDir(root), ec);
    link_ = layout::PortLink(root, number);
    fs::remove(link_, ec);
    fs::create_symlink(slavePath_, link_, ec);
    if (ec) {
      error = "cannot link " + link_.string() + ": " + ec.message();
      link_.clear();
      return false;
    }
    return true;
  }

  void Close() {
    std::error_code ec;
    if (!link_.empty()) fs::remove(link_, ec);
    link_.clear();
    for (int* fd : {&master_, &slave_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // False when the daemon is stopping.
  bool WaitScaled(uint32_t platformMs) {
    const auto end = std::chrono::steady_clock::now() + testbed::Scaled(platformMs);
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return true;
      pollfd p{wake_[0], POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (rc > 0) return false;
    }
  }

  // Sends what the module says; what finds the receive queue full (nobody reads it, or nobody has
  // the port open) is lost.
  void Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        return;
      }
    }
  }

  // Milliseconds until the stream's next chunk is due (0 when due), -1 when none is waiting.
  int StreamTimeout() const {
    if (!pending_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
  }

  void StartStream(std::shared_ptr<modem::OutputStream> stream) {
    stream_ = std::move(stream);
    pending_ = stream_->Next();
    if (pending_) due_ = std::chrono::steady_clock::now() + testbed::Scaled(pending_->delayMs);
  }

  // Sends the chunk that is due, if the module has not ended its stream meanwhile.
  void PlayStream() {
    if (!pending_ || std::chrono::steady_clock::now() < due_) return;
    if (!stream_->Alive()) {
      stream_.reset();
      pending_.reset();
      return;
    }
    Send(pending_->bytes);
    pending_ = stream_->Next();
    if (!pending_) {
      stream_.reset();
      return;
    }
    // Timed from when the last chunk was due, so the epochs keep their pace; after a long stall
    // from now.
    const auto now = std::chrono::steady_clock::now();
    due_ += testbed::Scaled(pending_->delayMs);
    if (due_ < now - std::chrono::seconds(1)) due_ = now;
  }

  void Serve() {
    std::string line;
    char buffer[4096];
    while (true) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, StreamTimeout()) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      PlayStream();
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n' && line.empty()) continue;  // the LF of a CR LF line end
        if (c != '\r') {
          if (line.size() <= modem::kMaxAtLine) {
            line += c;
          }  // a longer line keeps one byte over the limit and is answered ERROR at its CR
          continue;
        }
        if (!Answer(line)) return;
        line.clear();
      }
    }
  }

  // Echo and answer of one command line; false when the daemon is stopping.
  bool Answer(const std::string& line) {
    if (modem_->Restarting()) {
      modem_->ExecuteAt(modem::Channel::Com, line);  // traced as unanswered
      PublishInterfaceChange(host_, *modem_);
      return true;
    }
    const bool echo = modem_->EchoOn();
    if (line.empty()) {
      if (echo) Send("\r");
      return true;
    }
    const modem::AtReply reply = modem_->ExecuteAt(modem::Channel::Com, line);
    PublishInterfaceChange(host_, *modem_);
    // Lines a fault rule puts ahead come before the echo, as lines the module sent of its own just
    // as the command arrived.
    Send(reply.first);
    if (echo) Send(line + "\r");
    if (!reply.answer) return true;
    if (reply.delayMs > 0 && !WaitScaled(reply.delayMs)) return false;
    Send(*reply.answer);
    if (reply.stream) StartStream(std::move(reply.stream));
    return true;
  }

  Host& host_;
  std::shared_ptr<modem::Modem> modem_;
  const int number_;
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  fs::path link_;
  std::thread thread_;
  std::shared_ptr<modem::OutputStream> stream_;  // the module's own output on this port
  std::optional<modem::StreamChunk> pending_;    // its next chunk, due at due_
  std::chrono::steady_clock::time_point due_;
};

// The module's ports: the AT port (com_port) and, when the laptop has one, the ACM port
// (acm_port). Both answer the AT commands of the one modem. They are there while the module's USB
// mode shows them; a supervisor follows its switches.
class PortsModule : public Module {
 public:
  ~PortsModule() override { Stop(); }

  std::string_view Name() const override { return "ports"; }
  std::vector<std::uint16_t> RequestTypes() const override { return {}; }

  void Start(Host& host) override {
    host_ = &host;
    modem_ = modem::Modem::ForLaptop(host.Root());
    if (modem_->Config().comPort <= 0) host.Log("ports: the module has no COM port");
    for (const int number : {modem_->Config().comPort, modem_->Config().acmPort}) {
      if (number > 0) numbers_.push_back(number);
    }
    Follow(modem_->ComPortsPresent());
    modem_->SetUsbSwitchListener([this] {
      std::lock_guard lock(mutex_);
      changed_ = true;
      cv_.notify_all();
    });
    supervisor_ = std::thread([this] { Supervise(); });
  }

  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    if (supervisor_.joinable()) supervisor_.join();
    if (modem_) modem_->SetUsbSwitchListener(nullptr);
    for (auto& port : ports_) port->Stop();
    ports_.clear();
  }

  bool HandleRequest(const Request&) override { return false; }

 private:
  // Waits for a switch to be scheduled or to fall due, and makes the ports follow it.
  void Supervise() {
    while (true) {
      const auto due = modem_->UsbSwitchDue();
      {
        std::unique_lock lock(mutex_);
        const auto woken = [this] { return stopping_ || changed_; };
        if (due) {
          cv_.wait_until(lock, *due, woken);
        } else {
          cv_.wait(lock, woken);
        }
        if (stopping_) return;
        changed_ = false;
      }
      Follow(modem_->ComPortsPresent());
    }
  }

  // Serves the ports and marks their devices present, or stops them and marks them absent (the
  // device list is written only where it differs).
  void Follow(bool present) {
    if (numbers_.empty()) return;
    // Coming, the ports are served before their devices are listed; going, the devices leave the
    // list first: a port listed is always there to be opened.
    const bool serving = !ports_.empty();
    if (present && !serving) {
      for (const int number : numbers_) {
        ports_.push_back(std::make_unique<ServedPort>(*host_, modem_, number));
        ports_.back()->Start();
      }
    }
    MarkDevices(present);
    if (!present && serving) {
      for (auto& port : ports_) port->Stop();
      ports_.clear();
    }
    if (present != serving && (started_ || !present)) {
      host_->Log(std::string("ports: the module's USB function ") + (present ? "shows" : "hides") + " its COM ports");
    }
    started_ = true;
  }

  void MarkDevices(bool present) {
    std::string error;
    if (!SetPortDevicesPresent(host_->Root(), numbers_, present, error)) host_->Log("ports: " + error);
  }

  Host* host_ = nullptr;
  std::shared_ptr<modem::Modem> modem_;
  std::vector<int> numbers_;
  std::vector<std::unique_ptr<ServedPort>> ports_;
  bool started_ = false;
  std::thread supervisor_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool changed_ = false;
  bool stopping_ = false;
};

}  // namespace

TESTBEDD_MODULE(350, "ports", [] { return std::make_unique<PortsModule>(); });

}  // namespace testbed::daemon
