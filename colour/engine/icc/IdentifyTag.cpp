#include "IdentifyTag.h"

#include "ColorConversion.h"
#include "IccSignature.h"

namespace {

struct TagSetDefinition {
  int count;
  uint32_t tags[10];
};

constexpr uint32_t kDesc = IccSignature("desc");
constexpr uint32_t kWtpt = IccSignature("wtpt");
constexpr uint32_t kCprt = IccSignature("cprt");
constexpr uint32_t kChad = IccSignature("chad");
constexpr uint32_t kA2B0 = IccSignature("A2B0");
constexpr uint32_t kB2A0 = IccSignature("B2A0");

// Indexed by RequiredTagSet; slot order is what the kind loaders rely on.
constexpr TagSetDefinition kRequiredTagSets[] = {
    {4, {kDesc, IccSignature("kTRC"), kWtpt, kCprt}},
    {9,
     {kDesc, IccSignature("rXYZ"), IccSignature("gXYZ"), IccSignature("bXYZ"), IccSignature("rTRC"),
      IccSignature("gTRC"), IccSignature("bTRC"), kWtpt, kCprt}},
    {4, {kDesc, kA2B0, kWtpt, kCprt}},
    {5, {kDesc, kA2B0, kB2A0, kWtpt, kCprt}},
    {10,
     {kDesc, kA2B0, kB2A0, IccSignature("gamt"), IccSignature("A2B1"), IccSignature("B2A1"),
      IccSignature("A2B2"), IccSignature("B2A2"), kWtpt, kCprt}},
    {4, {kDesc, kA2B0, IccSignature("pseq"), kCprt}},
    {6, {kDesc, kB2A0, kA2B0, kWtpt, kCprt, kChad}},
    {5, {kDesc, kA2B0, kWtpt, kCprt, kChad}},
    {5, {kDesc, IccSignature("ncl2"), kWtpt, kCprt, kChad}},
};

constexpr uint64_t kEntryBytes = 12;

}  // namespace

ICC_IdentifyTag::ICC_IdentifyTag() = default;

ICC_IdentifyTag::~ICC_IdentifyTag() { CMS_HeapFree(m_entries); }

void ICC_IdentifyTag::Reset() {
  CMS_HeapFree(m_entries);
  m_entries = nullptr;
  m_count = 0;
  m_wantedCount = 0;
  m_testedCount = 0;
  for (int i = 0; i < kWantedSlots; ++i) {
    m_wantedSignatures[i] = 0;
    m_wantedIndices[i] = 0;
  }
}

int ICC_IdentifyTag::Read(const ICC_ProfileSource& source) {
  Reset();
  const ICC_SourceSpan whole = source.Whole();
  uint32_t count = 0;
  if (!whole.ReadU32(kHeaderSize, &count) || count > kMaxTags) return 1;
  if (count == 0) return 0;
  uint8_t table[kMaxTags * kEntryBytes];
  if (!whole.Read(kHeaderSize + 4, table, count * kEntryBytes)) return 1;
  Entry* entries = static_cast<Entry*>(CMS_HeapAllocate(sizeof(Entry) * count));
  if (entries == nullptr) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* raw = table + i * kEntryBytes;
    Entry& e = entries[i];
    e.signature = ReadBigEndian32(raw);
    e.offset = ReadBigEndian32(raw + 4);
    e.size = ReadBigEndian32(raw + 8);
    // A tag inside the header or past the source is a damaged profile: every
    // later read of the tag would leave the profile's bytes.
    if (e.offset < kHeaderSize || !whole.Contains(e.offset, e.size)) {
      CMS_HeapFree(entries);
      return 1;
    }
  }
  m_entries = entries;
  m_count = count;
  return 0;
}

const ICC_IdentifyTag::Entry* ICC_IdentifyTag::GetEntry(int32_t index) const {
  return IsValidIndex(index) ? &m_entries[index] : nullptr;
}

int32_t ICC_IdentifyTag::FindTag(uint32_t signature) const {
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_entries[i].signature == signature) return int32_t(i);
  }
  return -1;
}

uint32_t ICC_IdentifyTag::GetTagSize(int32_t index) const {
  return IsValidIndex(index) ? m_entries[index].size : 0;
}

ICC_SourceSpan ICC_IdentifyTag::GetTagDataPointer(int32_t index, const ICC_ProfileSource& source) const {
  if (!IsValidIndex(index)) return ICC_SourceSpan();
  return ICC_SourceSpan(&source, m_entries[index].offset, m_entries[index].size);
}

int32_t ICC_IdentifyTag::GetWantedIndex(int32_t slot) const {
  return (slot >= 0 && slot < kWantedSlots) ? m_wantedIndices[slot] : -1;
}

uint32_t ICC_IdentifyTag::GetWantedSignature(int32_t slot) const {
  return (slot >= 0 && slot < kWantedSlots) ? m_wantedSignatures[slot] : 0;
}

uint32_t ICC_IdentifyTag::GetWantedTagSize(int32_t slot) const {
  if (slot < 0 || slot >= kWantedSlots) return 0;
  return GetTagSize(m_wantedIndices[slot]);
}

ICC_SourceSpan ICC_IdentifyTag::GetWantedTagDataPointer(int32_t slot, const ICC_ProfileSource& source) const {
  if (slot < 0 || slot >= kWantedSlots) return ICC_SourceSpan();
  return GetTagDataPointer(m_wantedIndices[slot], source);
}

bool ICC_IdentifyTag::HasOwnData(int32_t index, int32_t other) const {
  if (!IsValidIndex(index) || !IsValidIndex(other)) return true;
  return m_entries[index].offset != m_entries[other].offset;
}

int ICC_IdentifyTag::ResolveWantedTag(int32_t slot) {
  if (slot < 0 || slot >= kWantedSlots) return 1;
  const int32_t index = FindTag(m_wantedSignatures[slot]);
  if (index < 0) return 1;
  m_wantedIndices[slot] = index;
  return 0;
}

bool ICC_IdentifyTag::TestSet(RequiredTagSet set) {
  const TagSetDefinition& definition = kRequiredTagSets[set];
  if (m_testedCount < int32_t(sizeof m_testedSets / sizeof m_testedSets[0])) m_testedSets[m_testedCount++] = set;
  for (int i = 0; i < kWantedSlots; ++i) {
    m_wantedSignatures[i] = i < definition.count ? definition.tags[i] : 0;
    m_wantedIndices[i] = -1;  // a missing tag then reads as absent, not as entry 0
  }
  m_wantedCount = definition.count;
  bool complete = true;
  for (int slot = 0; slot < definition.count; ++slot) {
    if (ResolveWantedTag(slot) != 0) complete = false;  // every slot is tried
  }
  return complete;
}

int32_t ICC_IdentifyTag::FindMissingTags(RequiredTagSet set, uint32_t* missing, int32_t capacity) const {
  const TagSetDefinition& definition = kRequiredTagSets[set];
  int32_t count = 0;
  for (int slot = 0; slot < definition.count; ++slot) {
    if (FindTag(definition.tags[slot]) >= 0) continue;
    if (count < capacity) missing[count] = definition.tags[slot];
    ++count;
  }
  return count;
}

ProfileKind ICC_IdentifyTag::IdentifyProfileKind(uint32_t deviceClass, uint32_t pcs, uint32_t colorSpace) {
  m_testedCount = 0;
  const bool gray = colorSpace == kIccSigGray;
  struct DeviceKinds {
    uint32_t deviceClass;
    ProfileKind gray, matrix, table;
    RequiredTagSet tableSet;
  };
  static constexpr DeviceKinds kDeviceKinds[] = {
      {IccSignature("scnr"), kProfileInputGray, kProfileInputMatrix, kProfileInputTable, kTagSetInputTable},
      {IccSignature("mntr"), kProfileDisplayGray, kProfileDisplayMatrix, kProfileDisplayTable,
       kTagSetDisplayTable},
  };
  for (const DeviceKinds& d : kDeviceKinds) {
    if (deviceClass != d.deviceClass) continue;
    if (gray) return TestSet(kTagSetGray) ? d.gray : kProfileUnsupported;
    if (pcs == kIccSigXYZ && TestSet(kTagSetMatrix)) return d.matrix;
    return TestSet(d.tableSet) ? d.table : kProfileUnsupported;
  }
  if (deviceClass == IccSignature("prtr")) {
    if (gray) return TestSet(kTagSetGray) ? kProfileOutputGray : kProfileUnsupported;
    return TestSet(kTagSetOutput) ? kProfileOutputTable : kProfileUnsupported;
  }
  struct SingleSet {
    uint32_t deviceClass;
    RequiredTagSet set;
    ProfileKind kind;
  };
  static constexpr SingleSet kSingleSets[] = {
      {IccSignature("link"), kTagSetDeviceLink, kProfileDeviceLink},
      {IccSignature("spac"), kTagSetColorSpaceConversion, kProfileColorSpaceConversion},
      {IccSignature("abst"), kTagSetAbstract, kProfileAbstract},
      {IccSignature("nmcl"), kTagSetNamedColor, kProfileNamedColor},
  };
  for (const SingleSet& s : kSingleSets) {
    if (deviceClass == s.deviceClass) return TestSet(s.set) ? s.kind : kProfileUnsupported;
  }
  return kProfileUnsupported;
}
