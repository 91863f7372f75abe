// Transform cache files: CreateColorTransformCCMCache keeps the last result
// of each request in a file at a path its caller chooses, and reuses it only
// for exactly the same request by the same engine version.
//
//   0    272  the CcmTransformParams as the caller passed it
//   272   16  the ToneAdjust (zeros when none)
//   288   20  version text "2.0.5.X_0_x64.0", NUL-padded
//   308    4  i32 precompute flag
//   312  ...  the ColorTransformBlock, its first u32 being its size
//
// The four bytes after the version text's NUL (304..307), which the version
// test passes over, hold a CRC-32 of the block as written, its consumer area
// counted as zeros: a block damaged inside its tables, where the layout
// checks below cannot see it, is a miss like a damaged header.
//
// A file is used only when its header matches the request, its checksum
// matches and its block checks out in full: its size word against the file, every stage record,
// the layout adding up, the stages those of this request (a block pasted
// from another request is a miss). The block read is re-based and its
// consumer area zeroed. Anything else is a miss: the transform is built and
// the file replaced as a whole (a temporary file in the same folder renamed
// over it), so a reader never sees half a file.
#pragma once

#include <cstdint>

#include "CcmTransformRequest.h"
#include "platform/WinBase.h"

namespace ktrv::colourengine {

inline constexpr uint32_t kCacheParamsBytes = 272;
inline constexpr uint32_t kCacheAdjustBytes = 16;
inline constexpr uint32_t kCacheVersionBytes = 20;
inline constexpr uint32_t kCacheHeaderBytes = 312;
inline constexpr char kCacheVersion[] = "2.0.5.X_0_x64.0";
inline constexpr uint32_t kCacheChecksumOffset = 304;

// The header a request's file starts with (params and adjust as they are
// now, adjust null as zeros).
struct CacheFileHeader {
  uint8_t bytes[kCacheHeaderBytes];
};
void MakeCacheFileHeader(const CcmTransformParams& params, const ToneAdjust* adjust, int32_t precompute,
                         CacheFileHeader* header);
// The checksum of a block of `size` bytes as the header keeps it.
uint32_t CacheBlockChecksum(const void* block, uint32_t size);
// Puts the checksum of `block` into the header.
void StampCacheChecksum(CacheFileHeader* header, const void* block, uint32_t size);

// Whether `block` (`size` bytes, as read from a file) is a sound block of the
// kind `params` asks for: CheckTransformBlock, vertex offsets, and the stage
// shapes of an identity block (enable 0) or of a printer transform for the
// request's ink set, with corner caches exactly when precompute is asked.
bool CachedBlockFitsRequest(const void* block, uint64_t size, const CcmTransformParams& params, int32_t precompute);

// A transform from a whole cache file image (header and block), or null when
// the image is no hit for this request. The block is copied into a new
// handle, re-based, its consumer area zeroed.
HGLOBAL TransformFromCacheImage(const void* image, uint64_t size, const CcmTransformParams& params,
                                const ToneAdjust* adjust, int32_t precompute);

// The export's work (CreateColorTransformCCMCache).
HGLOBAL BuildCachedCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute,
                                const char* cachePath);

}  // namespace ktrv::colourengine
