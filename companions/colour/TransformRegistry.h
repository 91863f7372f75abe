// Transform handles and the lifetime of the blocks they are made from.
//
// A handle keeps a pointer to the caller's block, which must stay allocated
// and unchanged until the handle is released. The registry checks that on
// every use and at release, without trusting the handle or the block:
// - handles are numbers from a range that is never a valid address and are
//   never reused, so a stale or twice-released handle is always recognised
//   and never dereferenced;
// - a block from the platform's global heap is looked up there first
//   (GlobalHandle, GlobalSize), so a released block is found without
//   touching its memory;
// - the first bytes of the block (up to 256, never past its own size) are
//   kept and compared, which finds a changed block and most reuses of a
//   released one. They cover the size word and the fixed tables at the
//   start of a transform block, which no consumer writes; the consumer area
//   and the work areas further on are left out.
// A block whose layout checks out in full and has stages from 8-bit RGB is
// read once, when its handle is made, into its separation; its tables are
// read in place afterwards, which is why it must not change.
// A violation is counted once per handle; every later use of that handle
// fails. Counters are read through GetColourModuleStatistics.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "BlockSeparation.h"
#include "ColourModuleContract.h"

namespace ktrv::colour {

class TransformRegistry {
 public:
  static TransformRegistry& Instance();

  // A new handle for the block, or null (null block, a block whose size
  // word is below 4 or, for a global block, above the block's size).
  ColorTransformHandle Make(PVOID block);
  // Null when released, the handle itself when refused.
  ColorTransformHandle Release(ColorTransformHandle handle);
  // Whether a converter may use the handle: a handle held by the registry
  // whose block is still intact. The block's separation, when it has stages
  // to evaluate, goes to *separation (null otherwise).
  bool Usable(ColorTransformHandle handle, std::shared_ptr<const BlockSeparation>* separation = nullptr);

  void CountUnusedEntryCall();
  // A stretch conversion's outcome; a failure of any other call.
  void CountConversion(bool succeeded);
  void CountFailure();
  bool Statistics(ColourModuleStatistics* out, bool reset);

 private:
  struct Record {
    const uint8_t* block;
    HGLOBAL global;  // the platform heap's handle of the block, or null
    SIZE_T globalSize;
    std::vector<uint8_t> head;  // the block's first bytes when the handle was made
    bool broken;
    std::shared_ptr<const BlockSeparation> separation;  // null: the fixed separation
  };
  // Finds a released or changed block (counting it once); with the lock held.
  bool Intact(Record& record);

  std::mutex m_lock;
  std::unordered_map<uintptr_t, Record> m_records;
  uintptr_t m_nextHandle;
  ColourModuleStatistics m_stats{};

  TransformRegistry();
};

}  // namespace ktrv::colour
