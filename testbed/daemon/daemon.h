// The daemon frame: listens on the laptop's socket, runs one reader thread per connection,
// answers the core requests (hello, ping, subscribe, shutdown) and hands every other request to
// the module that registered its type.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/module.h"

namespace testbed::daemon {

class LogCap;

class Daemon : public Host {
 public:
  // `modules`: in the order they start. Two modules claiming one request type is a start error.
  Daemon(std::filesystem::path root, std::vector<std::unique_ptr<Module>> modules);
  ~Daemon() override;

  // Starts the modules, then listens. False with `error` when the socket cannot be made or
  // modules conflict.
  bool Start(std::string& error);
  // Blocks until a shutdown request (or RequestShutdown), then stops everything.
  void Run();
  // Stops modules, closes connections and joins every thread. Safe to call twice.
  void Stop();

  // Host
  const std::filesystem::path& Root() const override { return root_; }
  void Log(std::string_view line) override;
  void Publish(std::uint32_t topic, std::uint16_t type, const std::vector<std::uint8_t>& payload) override;
  void RaiseLaptopEvent(const LaptopEvent& event) override;
  Module* FindModule(std::string_view name) override;
  void RequestShutdown() override;

 private:
  void AcceptLoop();
  void ServeConnection(ConnectionPtr connection);
  // False when the message breaks the protocol (the connection is then closed).
  bool Dispatch(const ConnectionPtr& connection, wire::Message message);

  const std::filesystem::path root_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::map<std::uint16_t, Module*> routes_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool shutdownRequested_ = false;
  bool stopped_ = false;
  bool started_ = false;
  std::uint64_t nextSerial_ = 1;
  std::map<std::uint64_t, ConnectionPtr> connections_;
  std::map<std::uint64_t, std::thread> readers_;
  std::vector<std::thread> finishedReaders_;
  std::mutex logMutex_;
  std::unique_ptr<LogCap> logCap_;  // keeps testbedd.log small while the output goes there
};

}  // namespace testbed::daemon
