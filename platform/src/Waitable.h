// Kernel objects a thread can wait on: events, threads and the spooler's
// printer change notifications.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Handles.h"

namespace platform {

struct Waitable : KernelObject {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
  bool manualReset = true;

  void Signal() {
    {
      std::lock_guard<std::mutex> g(lock);
      signalled = true;
    }
    changed.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock);
    signalled = false;
  }
  // True when signalled within the time (0xFFFFFFFF: no limit).
  bool Wait(unsigned long milliseconds) {
    std::unique_lock<std::mutex> g(lock);
    const auto ready = [this] { return signalled; };
    if (milliseconds == 0xFFFFFFFFul) changed.wait(g, ready);
    else if (!changed.wait_for(g, std::chrono::milliseconds(milliseconds), ready)) return false;
    if (!manualReset) signalled = false;
    return true;
  }
};

}  // namespace platform
