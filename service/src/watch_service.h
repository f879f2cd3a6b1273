// CWatchService<T>: a subject with a list of observers of interface T.
//
// Observers are added by their owners' threads while the subject's own thread may be notifying
// them. A walk holds the list's lock for its whole length, so that once RemoveObserver (or Stop)
// has returned on another thread no call reaches the removed observer any more; the lock is
// recursive, so an observer may add or remove observers from inside its notification.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

template <class T>
class CWatchService {
 public:
  virtual ~CWatchService() = default;

  virtual void Start() {
    if (!m_bRunning) m_bRunning = true;
  }
  virtual void Stop(bool /*wait*/) {
    if (m_bRunning) {
      ClearObservers();
      m_bRunning = false;
    }
  }
  virtual void Stop() { CWatchService::Stop(false); }

  void AddObserver(T* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> hold(m_observerLock);
    m_observers.push_back(observer);
  }
  void RemoveObserver(T* observer) {
    std::lock_guard<std::recursive_mutex> hold(m_observerLock);
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end()) m_observers.erase(it);
  }
  size_t ObserverCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_observerLock);
    return m_observers.size();
  }
  bool IsRunning() const { return m_bRunning; }

  // Empties the list; a notification under way on another thread ends first.
  void ClearObservers() {
    std::lock_guard<std::recursive_mutex> hold(m_observerLock);
    m_observers.clear();
  }

 protected:
  // Calls `fn(observer)` on every observer in list order. An observer removed during the walk is
  // not called after its removal.
  template <class Fn>
  void ForEachObserver(Fn fn) {
    std::lock_guard<std::recursive_mutex> hold(m_observerLock);
    std::vector<T*> snapshot = m_observers;
    for (T* observer : snapshot) {
      if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) continue;
      fn(observer);
    }
  }

  // Changed by the owner's thread and by Stop on another (the service's stop), read by both.
  std::atomic<bool> m_bRunning{false};

 private:
  mutable std::recursive_mutex m_observerLock;
  std::vector<T*> m_observers;
};
