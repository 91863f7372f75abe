// Roots of the colour engine's long-lived objects, their identity counters
// and the heap every allocation of the ICC library goes through.
//
// All library memory comes from CMS_HeapAllocate so that tests can make any
// allocation fail (CMS_SetAllocationGate) and prove that out-of-memory turns
// into a reported failure. Heap objects derive from ICC_HeapObject, whose
// class-level operator new is the non-throwing form only: `new T` does not
// compile, `new (std::nothrow) T` returns null when the gate refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Decides whether an allocation of `bytes` may proceed; false simulates an
// exhausted heap. Process-wide; meant for tests.
using CMS_AllocationGate = bool (*)(size_t bytes, void* context);

// Installs the gate (null removes it).
void CMS_SetAllocationGate(CMS_AllocationGate gate, void* context);

// The library's heap: null when the gate refuses or the heap is exhausted.
// Blocks are ordinary malloc blocks, so free() and CMS_HeapFree both release them.
void* CMS_HeapAllocate(size_t bytes);
// As CMS_HeapAllocate, with the block zero-filled.
void* CMS_HeapAllocateZeroed(size_t bytes);
void CMS_HeapFree(void* block);

// Base of every heap-allocated library object.
struct ICC_HeapObject {
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return CMS_HeapAllocate(bytes); }
  static void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return CMS_HeapAllocate(bytes); }
  static void operator delete(void* block) noexcept { CMS_HeapFree(block); }
  static void operator delete[](void* block) noexcept { CMS_HeapFree(block); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { CMS_HeapFree(block); }
  static void operator delete[](void* block, const std::nothrow_t&) noexcept { CMS_HeapFree(block); }
  // Placement forms for objects built inside library-owned blocks.
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

// Root of profiles and transform tables.
class CMS_Unification : public ICC_HeapObject {
 public:
  CMS_Unification() = default;
  virtual ~CMS_Unification();
  virtual uint32_t GetClassCode();
  virtual uint32_t GetGroupCode();
  virtual uint32_t GetId();

  // Raised only by a CMS_ProfileMemoryManager that has this object as owner.
  bool HasAllocationFailed() const { return m_allocationFailed != 0; }
  void SetAllocationFailed() { m_allocationFailed = 1; }
  void ClearAllocationFailed() { m_allocationFailed = 0; }

 private:
  uint8_t m_allocationFailed = 0;
};

// Owner of the process-wide table identity counter.
class CMS_CounterASICTable : public CMS_Unification {
 public:
  // Counter + 1, skipping 0: the first identity is 1 and 1 follows 0xFFFFFFFF.
  static uint32_t NextId();
};

// Owner of the process-wide profile identity counter.
class CMS_CounterColorProfile : public CMS_Unification {
 public:
  static uint32_t NextId();
};

// Allocator of the sample vectors; flags its owner (if any) on failure.
class CMS_ProfileMemoryManager : public ICC_HeapObject {
 public:
  // A manager without owner, or null when memory is exhausted.
  static CMS_ProfileMemoryManager* Create();
  // Deletes a manager; null is ignored.
  static void Destroy(CMS_ProfileMemoryManager* manager);
  // Releases a block from Allocate of any manager; null is ignored.
  static void Free(void* block);

  virtual ~CMS_ProfileMemoryManager();

  // Uninitialised block of `bytes`, or null (after flagging the owner, if any).
  void* Allocate(size_t bytes);

  void SetOwner(CMS_Unification* owner) { m_owner = owner; }
  CMS_Unification* GetOwner() const { return m_owner; }

 private:
  CMS_ProfileMemoryManager() = default;
  CMS_Unification* m_owner = nullptr;
};
