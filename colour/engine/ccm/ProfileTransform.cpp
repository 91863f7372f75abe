/*
 * Turns profile references into global memory blocks and builds transform blocks from a source, an
 * optional target and a destination profile. CreateProfileTransform locks the destination and
 * target handles with LockedBlock. BuildTransform then loads the source through LoadSourceProfile
 * (a named file, the built-in sRGB resource or a generated profile), then the target and the
 * destination. It hands that chain, with each profile's rendering intent, to CreateTransformBlock.
 * RGB and CMY outputs then get black tables, and a brightness and contrast pair gets tone tables.
 * Each failure is reported through SignalEngineError before a null or 1 result.
 */
#include "ProfileTransform.h"

#include <cstring>
#include <new>

#include "BlackTables.h"
#include "ColourEngine.h"
#include "ColourEngineResources.h"
#include "EngineErrors.h"
#include "EngineState.h"
#include "GeneratedProfiles.h"
#include "Profile.h"
#include "ToneAdjustment.h"
#include "TransformBlock.h"
#include "platform/WinFile.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace ktrv::colourengine {

namespace {

constexpr uint32_t kRgbSignature = 0x52474220;  // 'RGB '
constexpr uint32_t kCmySignature = 0x434D5920;  // 'CMY '

// Loads `profile` from `size` bytes at `image`. 0 ok, 1 failure (reported).
int LoadImage(ICC_Profile& profile, const void* image, uint64_t size, const char* what) {
  // A null image, such as one from a block that failed to lock, and a refused load both give one
  // report, with `what` naming the source.
  if (image == nullptr || profile.LoadFromMemory(image, size_t(size)) != 0) {
    SignalEngineError(EngineError::kProfileInvalid, what);
    return 1;
  }
  return 0;
}

// A global block locked for as long as this object lives; null data for a
// null handle or one that cannot be locked.
class LockedBlock {
 public:
  // Only a non-null handle is locked; when GlobalLock fails the data is null and the destructor
  // does not unlock.
  explicit LockedBlock(HGLOBAL handle) : m_handle(handle), m_data(handle != nullptr ? GlobalLock(handle) : nullptr) {}
  ~LockedBlock() {
    if (m_data != nullptr) GlobalUnlock(m_handle);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  HGLOBAL Handle() const { return m_handle; }
  void* Data() const { return m_data; }
  // An unlocked block reports size 0, so a failed lock reaches LoadImage as null data and is
  // reported there.
  uint64_t Size() const { return m_data != nullptr ? GlobalSize(m_handle) : 0; }

 private:
  HGLOBAL m_handle;
  void* m_data;
};

int LoadBuiltInSrgb(ICC_Profile& profile) {
  HMODULE module = EngineModule();
  // Each step yields null after a failed one, so the single check on `image` covers a missing
  // module, resource, load or lock.
  HRSRC resource =
      module != nullptr ? FindResourceA(module, MAKEINTRESOURCEA(IDR_SRGB_PROFILE), MAKEINTRESOURCEA(10)) : nullptr;
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void* image = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (image == nullptr) {
    SignalEngineError(EngineError::kProfileUnreadable, "built-in sRGB profile");
    return 1;
  }
  return LoadImage(profile, image, SizeofResource(module, resource), "built-in sRGB profile");
}

int LoadProfileFile(ICC_Profile& profile, const char* path) {
  HGLOBAL file = ReadFileIntoBlock(path);
  if (file == nullptr) return 1;
  int result = 1;
  {
    // The inner scope unlocks the block before GlobalFree releases it, and the file's bytes are
    // freed whether or not the load succeeded.
    LockedBlock bytes(file);
    result = LoadImage(profile, bytes.Data(), bytes.Size(), "profile file");
  }
  GlobalFree(file);
  return result;
}

// The transform of a chain whose source is loaded from `source`; the handles
// are locked by the caller.
HGLOBAL BuildTransform(const LOGCOLORSPACEA& source, const LockedBlock& destination, const LockedBlock* target,
                       const INT* brightnessContrast) {
  // Source, target and destination, constructed and destroyed together.
  ICC_Profile* profiles = new (std::nothrow) ICC_Profile[kMaxChainProfiles];
  if (profiles == nullptr) {
    SignalEngineError(EngineError::kOutOfMemory, "profiles");
    return nullptr;
  }
  int count = 0;
  // The chain runs source, optional target, destination, so `count` ends at 2 or 3 when all load;
  // after a failure no later load runs, because each waits on `ok`.
  bool ok = LoadSourceProfile(profiles[count++], source) == 0;
  if (ok && target != nullptr) ok = LoadImage(profiles[count++], target->Data(), target->Size(), "target profile") == 0;
  if (ok) ok = LoadImage(profiles[count++], destination.Data(), destination.Size(), "destination profile") == 0;
  HGLOBAL handle = nullptr;
  if (ok) {
    ICC_Profile* chain[kMaxChainProfiles] = {};
    int32_t intents[kMaxChainProfiles] = {};
    // Each stage gets the rendering intent stored in its own profile.
    for (int i = 0; i < count; ++i) {
      chain[i] = &profiles[i];
      intents[i] = profiles[i].GetRenderingIntent();
    }
    // false asks for no precomputed corner caches.
    handle = CreateTransformBlock(chain, intents, count, false);
  }
  // The profile array is freed on every path, whether or not a block was made.
  delete[] profiles;
  if (handle == nullptr) return nullptr;

  bool finished = false;
  {
    LockedBlock block(handle);
    if (block.Data() != nullptr) {
      // The last stage's output space decides the finishing steps; here stageCount is the chain
      // length, at least 2, so stageCount - 1 names a real stage.
      const uint32_t stageCount = LoadBlockU32(block.Data(), offsetof(ColorTransformBlock, stageCount));
      const uint32_t output =
          LoadBlockU32(block.Data(), StageFieldOffset(stageCount - 1, offsetof(TransformStage, outputSpace)));
      // Other outputs keep zero tables and no colorants.
      finished = (output != kRgbSignature && output != kCmySignature) || SetBlackTables(block.Data(), 3, 0, 0, 0);
      // Tone tables are written only when a pair was given; ApplyToneAdjustment signals success
      // with 0.
      finished = finished && (brightnessContrast == nullptr ||
                              ApplyToneAdjustment(block.Data(), brightnessContrast[0], brightnessContrast[1]) == 0);
    }
  }
  // A block that could not be locked, or whose black-table or tone step failed, is freed, so the
  // caller sees only null.
  if (!finished) {
    GlobalFree(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

HGLOBAL ReadFileIntoBlock(const char* path) {
  WCHAR widePath[kEnginePathChars];
  if (!WidePathOf(path, widePath)) {
    SignalEngineError(EngineError::kInvalidArgument, "profile file name");
    return nullptr;
  }
  HANDLE file =
      CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SignalEngineError(EngineError::kProfileUnreadable, "profile file cannot be opened");
    return nullptr;
  }
  HGLOBAL block = nullptr;
  LARGE_INTEGER size{};
  // A failed size query, a negative size or one over kMaxProfileFileBytes is refused before
  // anything is allocated.
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || uint64_t(size.QuadPart) > kMaxProfileFileBytes) {
    SignalEngineError(EngineError::kProfileUnreadable, "profile file cannot be sized");
  } else {
    const uint64_t bytes = uint64_t(size.QuadPart);
    block = GlobalAlloc(GMEM_FIXED, SIZE_T(bytes));
    unsigned char* data = block != nullptr ? static_cast<unsigned char*>(GlobalLock(block)) : nullptr;
    uint64_t done = 0;
    while (data != nullptr && done < bytes) {
      DWORD got = 0;
      // ReadFile takes a DWORD count, so reads go in chunks of at most 1 << 24 bytes: a 40 MiB
      // file takes reads of 16, 16 and 8 MiB. A read of 0 bytes ends the loop, and the short total
      // is reported below.
      const uint64_t chunk = bytes - done < (uint64_t(1) << 24) ? bytes - done : (uint64_t(1) << 24);
      if (!ReadFile(file, data + done, DWORD(chunk), &got, nullptr) || got == 0) break;
      done += got;
    }
    if (data != nullptr) GlobalUnlock(block);
    // The error code tells an allocation or lock failure from a short read; either way the block
    // is freed and null returned.
    if (data == nullptr || done != bytes) {
      SignalEngineError(data == nullptr ? EngineError::kOutOfMemory : EngineError::kProfileUnreadable,
                        "profile file cannot be read");
      if (block != nullptr) GlobalFree(block);
      block = nullptr;
    }
  }
  // The file handle is closed on every path after a successful open.
  CloseHandle(file);
  return block;
}

int LoadSourceProfile(ICC_Profile& profile, const LOGCOLORSPACEA& source) {
  switch (source.lcsCSType) {
    case LCS_CALIBRATED_RGB: {
      // strnlen stops at MAX_PATH, so an unterminated name is caught without reading past the
      // array; an empty name selects the generated profile.
      const std::size_t length = strnlen(source.lcsFilename, MAX_PATH);
      if (length == MAX_PATH) {
        SignalEngineError(EngineError::kInvalidArgument, "profile file name");
        return 1;
      }
      if (length > 0) return LoadProfileFile(profile, source.lcsFilename);
      return LoadLogicalColourSpaceProfile(profile, source);
    }
    // Both of these types use the built-in sRGB profile.
    case LCS_sRGB:
    case LCS_WINDOWS_COLOR_SPACE:
      return LoadBuiltInSrgb(profile);
    default:
      SignalEngineError(EngineError::kUnsupportedColorSpace, "logical colour space type");
      return 1;
  }
}

HGLOBAL OpenProfileHandle(const PROFILE* profile) {
  // For a filename only a nonzero cbDataSize is checked; the path itself is read as a
  // null-terminated string.
  if (profile == nullptr || profile->cbDataSize == 0 || profile->pProfileData == nullptr) {
    SignalEngineError(EngineError::kInvalidArgument, "profile reference");
    return nullptr;
  }
  switch (profile->dwType) {
    case PROFILE_FILENAME:
      return ReadFileIntoBlock(static_cast<const char*>(profile->pProfileData));
    case PROFILE_MEMBUFFER: {
      // The caller's bytes are copied into a new fixed block, which is returned unlocked like the
      // blocks ReadFileIntoBlock returns.
      HGLOBAL block = GlobalAlloc(GMEM_FIXED, profile->cbDataSize);
      void* data = block != nullptr ? GlobalLock(block) : nullptr;
      if (data == nullptr) {
        if (block != nullptr) GlobalFree(block);
        SignalEngineError(EngineError::kOutOfMemory, "profile block");
        return nullptr;
      }
      std::memcpy(data, profile->pProfileData, profile->cbDataSize);
      GlobalUnlock(block);
      return block;
    }
    default:
      SignalEngineError(EngineError::kInvalidArgument, "profile reference type");
      return nullptr;
  }
}

BOOL CloseProfileHandle(HGLOBAL profile) {
  if (profile == nullptr) return FALSE;
  // GlobalFree returns null on success, which maps to TRUE.
  return GlobalFree(profile) == nullptr ? TRUE : FALSE;
}

HGLOBAL CreateProfileTransform(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target,
                               const INT* brightnessContrast) {
  // Both handles stay locked for the whole build and are unlocked by the destructors on every
  // return, the early error return included; a null target gives null data.
  LockedBlock destinationBytes(destination);
  LockedBlock targetBytes(target);
  // A null target means no target profile, but a non-null target that cannot be locked is an
  // argument error.
  if (source == nullptr || destinationBytes.Data() == nullptr || (target != nullptr && targetBytes.Data() == nullptr)) {
    SignalEngineError(EngineError::kInvalidArgument, "source or profile handle");
    return nullptr;
  }
  return BuildTransform(*source, destinationBytes, target != nullptr ? &targetBytes : nullptr, brightnessContrast);
}

}  // namespace ktrv::colourengine
