// The C++ allocations of the modules, counted and failed on request: each
// module built with the allocation gate (platform/gate) sends its operator
// new here, and the memory comes from the process's own operator new, so
// that any operator delete frees it.
#include <atomic>
#include <new>

#include "platform/Control.h"

namespace {

std::atomic<long> g_countdown{0};
std::atomic<unsigned long long> g_count{0};

// True for the allocation the countdown reaches.
bool TakeAllocationFault() {
  long left = g_countdown.load(std::memory_order_relaxed);
  while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 1;
}

}  // namespace

namespace platform {

void ModuleFailNthAllocation(long n) { g_countdown.store(n > 0 ? n : 0); }

unsigned long long ModuleAllocationCount() { return g_count.load(); }

void* ModuleOperatorNew(std::size_t bytes, std::size_t alignment, bool nothrow) {
  g_count.fetch_add(1, std::memory_order_relaxed);
  if (TakeAllocationFault()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    const auto a = static_cast<std::align_val_t>(alignment);
    return nothrow ? ::operator new(bytes, a, std::nothrow) : ::operator new(bytes, a);
  }
  return nothrow ? ::operator new(bytes, std::nothrow) : ::operator new(bytes);
}

}  // namespace platform
