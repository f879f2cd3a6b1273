// Runs tasks at given times on one thread of its own. The thread sleeps on a condition variable
// until the earliest task is due or a new one comes; it never polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace testbed::daemon {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  TimerQueue() : thread_([this] { Loop(); }) {}
  ~TimerQueue() { Stop(); }
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs `task` after `delay`; returns an id for Cancel.
  std::uint64_t After(std::chrono::nanoseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    tasks_.emplace(std::make_pair(Clock::now() + delay, id), std::move(task));
    cv_.notify_all();
    return id;
  }
  // Drops a task that has not run yet; false when it ran or was unknown.
  bool Cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->first.second == id) {
        tasks_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Drops every pending task and ends the thread (waits for a running task to finish).
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (tasks_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = tasks_.begin();
      // A copy: the task may be cancelled (its node freed) while this thread waits.
      const Clock::time_point due = first->first.first;
      if (due > Clock::now()) {
        cv_.wait_until(lock, due);
        continue;
      }
      std::function<void()> task = std::move(first->second);
      tasks_.erase(first);
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace testbed::daemon
