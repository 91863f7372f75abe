// The engine heap's gate for tests: every allocation of the ICC library and
// the colour engine goes through CMS_HeapAllocate.
#pragma once

#include <cstddef>

#include "EngineObjects.h"

namespace icctest {

// Makes the Nth allocation from now (0-based) and every later one fail.
class FailingHeap {
 public:
  explicit FailingHeap(long failAt) : m_left(failAt) { CMS_SetAllocationGate(&Gate, this); }
  ~FailingHeap() { CMS_SetAllocationGate(nullptr, nullptr); }
  FailingHeap(const FailingHeap&) = delete;
  bool Failed() const { return m_failed; }

 private:
  static bool Gate(size_t, void* context) {
    FailingHeap* self = static_cast<FailingHeap*>(context);
    if (self->m_left-- > 0) return true;
    self->m_failed = true;
    return false;
  }
  long m_left;
  bool m_failed = false;
};

}  // namespace icctest
