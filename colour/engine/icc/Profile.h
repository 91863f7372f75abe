// ICC_Profile: the one object through which the colour engine uses an ICC.1
// profile, loaded from a file or a memory image or generated from tag sets,
// converting pixel buffers between device values and the connection space.
//
// Every load is bounded by its source: a memory image with its size, an
// open file with the file's size, and a bare pointer with the header's
// profile-size field, validated (see ICC_ProfileSource::FromHeaderImage).
//
// Results: 0 success, 1 failure. A conversion the profile's kind does not
// have (see ProfileKinds.h) fails with the pixels untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColorConversion.h"
#include "EngineObjects.h"
#include "IccString.h"
#include "IdentifyTag.h"
#include "ProfileHeader.h"
#include "ProfileKinds.h"
#include "ProfileSource.h"
#include "ProfileTagSets.h"

class ICC_Profile : public CMS_CounterColorProfile, public ICC_ColorConversion {
 public:
  // Handler slots, one per handler class.
  enum HandlerSlot {
    kSlotMono,
    kSlot3ComMat,
    kSlotInputNCL,
    kSlotDisplayNCL,
    kSlotOutputColor,
    kSlotDeviceLink,
    kSlotColorSpaceConv,
    kSlotAbstract,
    kSlotNamedColor,
    kHandlerSlots,
  };

  // Both bases bring the library heap's operators; these settle which.
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return CMS_HeapAllocate(bytes); }
  static void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return CMS_HeapAllocate(bytes); }
  static void operator delete(void* block) noexcept { CMS_HeapFree(block); }
  static void operator delete[](void* block) noexcept { CMS_HeapFree(block); }

  ICC_Profile();
  ~ICC_Profile() override;
  ICC_Profile(const ICC_Profile&) = delete;
  ICC_Profile& operator=(const ICC_Profile&) = delete;

  uint32_t GetClassCode() override { return 1; }
  uint32_t GetGroupCode() override { return 1; }
  uint32_t GetId() override { return m_identity; }

  // From a bounded source (memory image with its size, or an open file).
  int Load(const ICC_ProfileSource& source);
  // A memory image when handle is -1 or 0 (sized by its header's
  // profile-size field), else the open file `handle`.
  int Load(const void* memory, int handle);
  // A memory image of `size` bytes.
  int LoadFromMemory(const void* image, size_t size);
  // 1 for a null or empty path or a file that cannot be opened (profile
  // unchanged); otherwise the load's result, with the path kept as name.
  int LoadFile(const char* path);
  // A kind-5 profile from tag objects; the record (host order, as from
  // InitProfileHeader) must carry 'acsp' and three-channel colour space and
  // PCS, else 1 with the profile unchanged.
  int LoadMatrixProfile(const MatrixProfileTagSet& tags, const ICC_ProfileHeader& record);
  // A kind-8 profile; the tables' channel counts must match the record's
  // spaces, else 1 with the profile unchanged.
  int LoadOutputProfile(const OutputProfileTagSet& tags, const ICC_ProfileHeader& record);
  // Empty again: kind 0, name "null", header zeroed, no handlers, identity
  // 0; the rendering intent stays.
  void Reset();

  // Device values of `inputSpace` -> the wanted PCS ('XYZ ' or 'Lab ').
  virtual int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t wantedPcs);
  // Values of the given PCS -> device values of `deviceSpace`.
  virtual int ConvertFromPCS(uint32_t givenPcs, float* pixels, int count, uint32_t deviceSpace);

  // -> the previous intent.
  int32_t SetRenderingIntent(int32_t intent);
  int32_t GetRenderingIntent() const { return m_intent; }
  uint32_t GetDeviceClass() const { return m_header.deviceClass; }
  uint32_t GetColorSpace() const { return m_header.colorSpace; }
  uint32_t GetPCS() const { return m_header.pcs; }
  void GetHeaderIlluminant(float xyz[3]) const;
  // Of the active handler's 'B2A0' table; 0 without.
  int GetLutGridPoints() const;
  int GetLutPrecision() const;

  ProfileKind GetKind() const { return m_kind; }
  const ICC_ProfileHeader& GetHeader() const { return m_header; }
  const ICC_IdentifyTag& GetDirectory() const { return m_directory; }
  // "null" when there is none (also when the name could not be stored).
  const char* GetFileName() const { return m_fileName.GetText() != nullptr ? m_fileName.GetText() : "null"; }
  ICC_prfBase* GetActiveHandler() const { return m_active; }

  static HandlerSlot SlotOfKind(ProfileKind kind);

 private:
  // Deletes the slot's handler and puts a new one of its class there.
  ICC_prfBase* NewHandler(HandlerSlot slot);
  // Fails a load or generation: Reset, 1.
  int Fail();
  // Common end of the two generations.
  int FinishGenerated(const ICC_ProfileHeader& record, const char* fileName);

  uint32_t m_identity = 0;
  ICC_String m_fileName;
  ICC_ProfileHeader m_header;
  ICC_IdentifyTag m_directory;
  int32_t m_intent = 0;
  ProfileKind m_kind = kProfileUnsupported;
  ICC_prfBase* m_active = nullptr;
  ICC_prfBase* m_handlers[kHandlerSlots] = {};
};
