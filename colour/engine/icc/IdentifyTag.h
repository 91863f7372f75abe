// The tag directory of a profile and the choice of its profile kind.
#pragma once

#include <cstdint>

#include "EngineObjects.h"
#include "ProfileSource.h"

enum ProfileKind : int32_t {
  kProfileUnsupported = 0,
  kProfileInputGray = 1,
  kProfileInputMatrix = 2,
  kProfileInputTable = 3,
  kProfileDisplayGray = 4,
  kProfileDisplayMatrix = 5,
  kProfileDisplayTable = 6,
  kProfileOutputGray = 7,
  kProfileOutputTable = 8,
  kProfileDeviceLink = 9,
  kProfileColorSpaceConversion = 10,
  kProfileAbstract = 11,
  kProfileNamedColor = 12,
};

// The sets of required tags, in slot order (see kRequiredTagSets in the .cpp).
enum RequiredTagSet : int32_t {
  kTagSetGray,
  kTagSetMatrix,
  kTagSetInputTable,
  kTagSetDisplayTable,
  kTagSetOutput,
  kTagSetDeviceLink,
  kTagSetColorSpaceConversion,
  kTagSetAbstract,
  kTagSetNamedColor,
};

class ICC_IdentifyTag : public ICC_HeapObject {
 public:
  static constexpr uint32_t kMaxTags = 100;
  static constexpr int kWantedSlots = 20;
  static constexpr uint64_t kHeaderSize = 128;

  struct Entry {
    uint32_t signature;
    uint32_t offset;  // from the start of the profile
    uint32_t size;
  };

  ICC_IdentifyTag();
  virtual ~ICC_IdentifyTag();
  ICC_IdentifyTag(const ICC_IdentifyTag&) = delete;
  ICC_IdentifyTag& operator=(const ICC_IdentifyTag&) = delete;

  // Reads the tag table at byte 128 of the profile. 0 ok; 1 for more than
  // 100 entries, a table cut short, an entry whose data lies in the header
  // or beyond the end of the source, or no memory (the directory is then
  // empty). A count of 0 gives an empty directory.
  int Read(const ICC_ProfileSource& source);
  void Reset();

  uint32_t GetTagCount() const { return m_count; }
  // The entry at index, or null for an index outside the directory.
  const Entry* GetEntry(int32_t index) const;
  // Index of the first entry with the signature, or -1.
  int32_t FindTag(uint32_t signature) const;
  // The entry's size; 0 for an index outside the directory.
  uint32_t GetTagSize(int32_t index) const;
  // The tag's bytes as a window of the source the directory was read from;
  // empty for a bad index. Reads through it cannot leave the tag.
  ICC_SourceSpan GetTagDataPointer(int32_t index, const ICC_ProfileSource& source) const;

  // The same for the entry recorded in a wanted slot (0..19).
  uint32_t GetWantedTagSize(int32_t slot) const;
  ICC_SourceSpan GetWantedTagDataPointer(int32_t slot, const ICC_ProfileSource& source) const;
  int32_t GetWantedIndex(int32_t slot) const;
  uint32_t GetWantedSignature(int32_t slot) const;
  int32_t GetWantedCount() const { return m_wantedCount; }

  // False only when both are entries of the directory with equal offsets.
  bool HasOwnData(int32_t index, int32_t other) const;
  // Records the first entry with the slot's wanted signature: 0 found, 1 missing.
  int ResolveWantedTag(int32_t slot);
  // Tests the required sets of the device class and leaves the identified
  // set's tags in the wanted slots.
  ProfileKind IdentifyProfileKind(uint32_t deviceClass, uint32_t pcs, uint32_t colorSpace);

  // The sets the last IdentifyProfileKind tested, in order (none for a
  // device class without sets), so that a caller can say what an
  // unsupported profile lacks.
  int32_t GetTestedSetCount() const { return m_testedCount; }
  RequiredTagSet GetTestedSet(int32_t i) const { return m_testedSets[i >= 0 && i < m_testedCount ? i : 0]; }
  // The set's required tags the directory lacks, in slot order, into
  // `missing` (up to `capacity`) -> how many it lacks.
  int32_t FindMissingTags(RequiredTagSet set, uint32_t* missing, int32_t capacity) const;

 private:
  bool IsValidIndex(int32_t index) const { return index >= 0 && uint32_t(index) < m_count; }
  bool TestSet(RequiredTagSet set);

  uint32_t m_count = 0;
  Entry* m_entries = nullptr;
  uint32_t m_wantedSignatures[kWantedSlots] = {};
  int32_t m_wantedIndices[kWantedSlots] = {};
  int32_t m_wantedCount = 0;
  RequiredTagSet m_testedSets[2] = {};  // a class tests at most two sets
  int32_t m_testedCount = 0;
};
