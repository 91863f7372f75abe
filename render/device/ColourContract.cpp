/*
 * Copies escape data into storage the DLL owns: tone curves into a zero-padded fixed record, and
 * transform blocks into global memory once their size word checks out. FreeTransformBlocks
 * releases all twelve copies and empties the slots.
 */
#include "ColourContract.h"

#include <algorithm>
#include <cstring>

void CopyGammaResource(GammaResource* out, const void* bytes, std::size_t count) {
  std::memset(out, 0, sizeof *out);
  if (bytes) std::memcpy(out, bytes, std::min(count, sizeof *out));
}

bool TransformBlockFits(const void* bytes, std::size_t count) {
  if (!bytes || count < sizeof(uint32_t)) return false;
  // For example, 16 bytes received that claim 20 fail, and so does any claim below 4.
  uint32_t claimed = 0;
  std::memcpy(&claimed, bytes, sizeof claimed);
  // A block smaller than its own size word is no block either.
  return claimed >= sizeof(uint32_t) && claimed <= count;
}

BYTE* CopyTransformBlock(const void* bytes, std::size_t count) {
  if (!TransformBlockFits(bytes, count) || count > 0xFFFFFFFFu) return nullptr;
  auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, count));
  if (copy) std::memcpy(copy, bytes, count);
  return copy;
}

void FreeTransformBlocks(TransformSlots* slots) {
  for (TransformBlockCopy& slot : slots->slots) {
    if (slot.bytes) GlobalFree(slot.bytes);
    slot = TransformBlockCopy{};
  }
}
