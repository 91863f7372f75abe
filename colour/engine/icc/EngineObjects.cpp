/*
 * Process-wide allocation and id services. CMS_HeapAllocate consults an optional gate, installed
 * by CMS_SetAllocationGate, before calling malloc. The zeroed and free variants wrap it, and the
 * profile memory manager allocates through it, telling its owner when a request fails. Two
 * counters hand out table ids and profile ids.
 */
#include "EngineObjects.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "EngineObjectsInternal.h"

namespace {

std::atomic<CMS_AllocationGate> g_gate{nullptr};
std::atomic<void*> g_gateContext{nullptr};

// Atomic because the exported profile API also serves callers outside the
// engine's lock; the results are the same as with a plain counter.
std::atomic<uint32_t> g_tableIds{0};
std::atomic<uint32_t> g_profileIds{0};

// The compare-exchange loop gives concurrent callers distinct ids. 0 is skipped on wrap, so
// 0xFFFFFFFF is followed by 1, and the first id is 1.
uint32_t Advance(std::atomic<uint32_t>& counter) {
  uint32_t current = counter.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = current + 1u;
    if (next == 0) next = 1;
  } while (!counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

}  // namespace

namespace icc_internal {
std::atomic<uint32_t>& TableIdCounter() { return g_tableIds; }
std::atomic<uint32_t>& ProfileIdCounter() { return g_profileIds; }
}  // namespace icc_internal

// The context is stored before the gate, so a caller that loads the new gate also loads its
// context.
void CMS_SetAllocationGate(CMS_AllocationGate gate, void* context) {
  g_gateContext.store(context);
  g_gate.store(gate);
}

void* CMS_HeapAllocate(size_t bytes) {
  CMS_AllocationGate gate = g_gate.load();
  // A gate that returns false refuses the request, and the call fails as if malloc had.
  if (gate != nullptr && !gate(bytes, g_gateContext.load())) return nullptr;
  // malloc(0) may return null; callers treat null as failure, so ask for one byte.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* CMS_HeapAllocateZeroed(size_t bytes) {
  void* block = CMS_HeapAllocate(bytes);
  // Zeroing happens only on success; a refused or failed allocation returns null.
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void CMS_HeapFree(void* block) { std::free(block); }

CMS_Unification::~CMS_Unification() = default;
uint32_t CMS_Unification::GetClassCode() { return 0; }
uint32_t CMS_Unification::GetGroupCode() { return 0; }
uint32_t CMS_Unification::GetId() { return 0; }

uint32_t CMS_CounterASICTable::NextId() { return Advance(g_tableIds); }
uint32_t CMS_CounterColorProfile::NextId() { return Advance(g_profileIds); }

CMS_ProfileMemoryManager* CMS_ProfileMemoryManager::Create() {
  return new (std::nothrow) CMS_ProfileMemoryManager();
}

void CMS_ProfileMemoryManager::Destroy(CMS_ProfileMemoryManager* manager) { delete manager; }

void CMS_ProfileMemoryManager::Free(void* block) { CMS_HeapFree(block); }

CMS_ProfileMemoryManager::~CMS_ProfileMemoryManager() = default;

void* CMS_ProfileMemoryManager::Allocate(size_t bytes) {
  void* block = CMS_HeapAllocate(bytes);
  // m_owner may be null, in which case a failure shows only as the null return.
  if (block == nullptr && m_owner != nullptr) m_owner->SetAllocationFailed();
  return block;
}
