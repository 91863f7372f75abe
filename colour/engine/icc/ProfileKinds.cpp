#include "ProfileKinds.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ColorConversion.h"
#include "IccSignature.h"

namespace {

constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};

constexpr uint32_t kLutSignatures[ICC_prfBase::kLutSlots] = {
    IccSignature("A2B0"), IccSignature("B2A0"), IccSignature("A2B1"),
    IccSignature("B2A1"), IccSignature("A2B2"), IccSignature("B2A2"),
};

// The tag of `signature` in a new object, or null when absent or unreadable.
template <class Tag>
Tag* ReadOptional(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source, uint32_t signature) {
  const int32_t index = directory.FindTag(signature);
  uint32_t consumed = 0;
  return index < 0 ? nullptr : ReadNewTag<Tag>(directory.GetTagDataPointer(index, source), &consumed);
}

// The tags of ICC_prfBase::Write before they go into the builder: each
// serialised, or sharing an earlier entry that holds the same table object.
class TagList {
 public:
  TagList() = default;
  TagList(const TagList&) = delete;
  TagList& operator=(const TagList&) = delete;
  ~TagList() {
    for (int i = 0; i < m_count; ++i) CMS_HeapFree(m_entries[i].bytes);
  }

  // A tag object that must hold data: its Serialize, or a failed list.
  template <class Tag>
  void Add(uint32_t signature, Tag* tag) {
    uint32_t size = 0;
    uint8_t* bytes = tag != nullptr ? tag->Serialize(&size) : nullptr;
    Put(signature, bytes, size, -1, nullptr);
  }
  void AddCurve(uint32_t signature, const ICC_supCurve& curve) { Add(signature, curve.GetActiveCurve()); }
  void AddTable(uint32_t signature, const ICC_supLut* table) {
    for (int i = 0; i < m_count; ++i) {
      if (table != nullptr && m_entries[i].object == table) {
        Put(signature, nullptr, 0, i, table);
        return;
      }
    }
    uint32_t size = 0;
    uint8_t* bytes = table != nullptr ? table->Serialize(&size) : nullptr;
    Put(signature, bytes, size, -1, table);
  }

  // 0 with the builder filled; 1 (builder cleared) when a tag failed.
  int Fill(TagTableBuilder& builder) const {
    if (m_failed || builder.Create(m_count) != 0) {
      builder.Clear();
      return 1;
    }
    for (int i = 0; i < m_count; ++i) {
      const Entry& e = m_entries[i];
      const int result = builder.SetSignature(i, e.signature) |
                         (e.share >= 0 ? builder.SetData(i, nullptr, uint32_t(e.share))
                                       : builder.SetData(i, e.bytes, e.size));
      if (result != 0) {
        builder.Clear();
        return 1;
      }
    }
    return 0;
  }

 private:
  struct Entry {
    uint32_t signature;
    uint8_t* bytes;
    uint32_t size;
    int share;
    const void* object;
  };
  static constexpr int kMaxEntries = 20;

  void Put(uint32_t signature, uint8_t* bytes, uint32_t size, int share, const void* object) {
    if ((bytes == nullptr && share < 0) || m_count == kMaxEntries) {
      CMS_HeapFree(bytes);
      m_failed = true;
      return;
    }
    m_entries[m_count++] = {signature, bytes, size, share, object};
  }

  Entry m_entries[kMaxEntries] = {};
  int m_count = 0;
  bool m_failed = false;
};

// The optional entries every writer adds when it holds them.
void AddOptionalCommon(TagList& list, ICC_supDescription* manufacturer, ICC_supDescription* model,
                       ICC_ttpS15Fixed16Chromatic* adaptation) {
  if (manufacturer != nullptr) list.Add(IccSignature("dmnd"), manufacturer);
  if (model != nullptr) list.Add(IccSignature("dmdd"), model);
  if (adaptation != nullptr) list.Add(IccSignature("chad"), adaptation);
}

// A holder copied from a tag set's: 1 when none can be allocated.
int NewTableCopy(const ICC_supLut& from, ICC_supLut** to, int* failed) {
  *to = new (std::nothrow) ICC_supLut();
  if (*to == nullptr) return 1;
  *failed |= from.CopyTo(**to);
  return 0;
}

}  // namespace

// Base.

ICC_prfBase::ICC_prfBase() = default;

ICC_prfBase::~ICC_prfBase() {
  delete m_manufacturerDescription;
  delete m_modelDescription;
  delete m_description;
  delete m_mediaWhite;
  delete m_adaptation;
  for (int i = 0; i < kLutSlots; ++i) {
    bool sharedEarlier = false;
    for (int j = 0; j < i; ++j) sharedEarlier = sharedEarlier || m_luts[j] == m_luts[i];
    if (!sharedEarlier) delete m_luts[i];
  }
}

int ICC_prfBase::CheckGamut(float*, int) { return 1; }

int ICC_prfBase::SamplePcsGrid(int, int, uint32_t, uint32_t, float** grid, int* count) {
  if (grid != nullptr) *grid = nullptr;
  if (count != nullptr) *count = kPcsSampleGridNodes;
  return 1;
}

int ICC_prfBase::Write(TagTableBuilder&) { return 1; }

int ICC_prfBase::ExportTrc(int, uint16_t*, int32_t*) { return 1; }

int ICC_prfBase::Load(const ICC_IdentifyTag&, const ICC_ProfileSource&) { return 1; }

int ICC_prfBase::BuildFromTagSet(const MatrixProfileTagSet&) { return 1; }

int ICC_prfBase::BuildFromTagSet(const OutputProfileTagSet&) { return 1; }

const float* ICC_prfBase::PcsWhite() const {
  return m_mediaWhite != nullptr ? m_mediaWhite->GetReferenceWhite() : kD50;
}

template <class Step>
void ICC_prfBase::ViaXyz(uint32_t pcs, float* pixels, int count, Step step) const {
  if (pcs != kIccSigLab) {
    step();
    return;
  }
  LabToXyzPixels(pixels, count, PcsWhite());
  step();
  XyzToLabPixels(pixels, count, PcsWhite());
}

void ICC_prfBase::ToAbsolute(uint32_t pcs, float* pixels, int count) const {
  if (m_mediaWhite == nullptr) return;
  ViaXyz(pcs, pixels, count, [&] { m_mediaWhite->ToAbsolute(pixels, count); });
}

void ICC_prfBase::ToRelative(uint32_t pcs, float* pixels, int count) const {
  if (m_mediaWhite == nullptr) return;
  ViaXyz(pcs, pixels, count, [&] { m_mediaWhite->ToRelative(pixels, count); });
}

void ICC_prfBase::AdaptToPcs(uint32_t pcs, float* pixels, int count) const {
  if (m_adaptation == nullptr) return;
  ViaXyz(pcs, pixels, count, [&] { m_adaptation->ToPCS(pixels, count); });
}

void ICC_prfBase::AdaptFromPcs(uint32_t pcs, float* pixels, int count) const {
  if (m_adaptation == nullptr) return;
  ViaXyz(pcs, pixels, count, [&] { m_adaptation->FromPCS(pixels, count); });
}

int ICC_prfBase::Evaluate(LutSlot slot, LutSlot fallback, uint32_t in, float* pixels, int count, uint32_t out) {
  ICC_supLut* table = Holds(slot) ? m_luts[slot] : (Holds(fallback) ? m_luts[fallback] : nullptr);
  return table != nullptr ? table->Convert(in, pixels, count, out) : 1;
}

int ICC_prfBase::ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) {
  static constexpr LutSlot kTables[4] = {kA2B0, kA2B1, kA2B2, kA2B1};
  if (intent < 0 || intent > 3) return Evaluate(kA2B0, kA2B0, inputSpace, pixels, count, pcs);
  const int result = Evaluate(kTables[intent], kA2B0, inputSpace, pixels, count, pcs);
  if (result != 0) return result;
  if (intent == 3) ToAbsolute(pcs, pixels, count);
  AdaptToPcs(pcs, pixels, count);
  return 0;
}

int ICC_prfBase::ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) {
  if (!Holds(kB2A0) && !Holds(kB2A1) && !Holds(kB2A2)) return 1;
  AdaptFromPcs(pcs, pixels, count);
  LutSlot table = kB2A0;
  if (intent == 2) {
    table = kB2A2;
  } else if (intent == 3) {
    ToRelative(pcs, pixels, count);
    table = kB2A1;
  } else if (intent == 1) {
    table = kB2A1;
  }
  return Evaluate(table, kB2A0, pcs, pixels, count, outputSpace);
}

template <class Path>
bool ICC_prfBase::PathToPcs(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent, Path path) {
  if (intent < 0 || intent > 3) {
    path();
    return false;
  }
  const LutSlot table = intent == 0 ? kA2B0 : kA2B2;
  if ((intent != 0 && intent != 2) || !Holds(table) || Evaluate(table, table, inputSpace, pixels, count, pcs) != 0)
    path();
  if (intent == 3) ToAbsolute(pcs, pixels, count);
  AdaptToPcs(pcs, pixels, count);
  return true;
}

template <class Path>
int ICC_prfBase::PathFromPcs(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent,
                             bool whiteMapping, Path path) {
  AdaptFromPcs(pcs, pixels, count);
  const LutSlot table = intent == 0 ? kB2A0 : kB2A2;
  if ((intent == 0 || intent == 2) && Holds(table)) {
    return whiteMapping ? m_luts[table]->ConvertWithWhiteMapping(pcs, pixels, count, outputSpace)
                        : m_luts[table]->Convert(pcs, pixels, count, outputSpace);
  }
  if (intent == 3) ToRelative(pcs, pixels, count);
  path();
  return 0;
}

int ICC_prfBase::LoadCommonTags(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  m_manufacturerDescription = ReadOptional<ICC_supDescription>(directory, source, IccSignature("dmnd"));
  m_modelDescription = ReadOptional<ICC_supDescription>(directory, source, IccSignature("dmdd"));
  m_description = ReadOptional<ICC_supDescription>(directory, source, IccSignature("desc"));
  m_mediaWhite = ReadOptional<ICC_ttpXYZMediaWhite>(directory, source, IccSignature("wtpt"));
  m_adaptation = ReadOptional<ICC_ttpS15Fixed16Chromatic>(directory, source, IccSignature("chad"));
  for (LutSlot slot : {kA2B0, kA2B1, kA2B2, kB2A0, kB2A1, kB2A2})
    LoadLutTag(directory, source, kLutSignatures[slot], slot);
  return 0;
}

void ICC_prfBase::LoadLutTag(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source, uint32_t signature,
                             LutSlot slot) {
  const int32_t index = directory.FindTag(signature);
  if (index < 0) return;
  // Intents 1 and 2 take the object of an earlier intent whose tag points at
  // the same data, so one table is read, held and released once.
  // Slots run A2B0, B2A0, A2B1, B2A1, A2B2, B2A2: the earlier intents of a
  // slot are 2 and 4 places before it.
  for (int earlier = slot - 4; earlier < slot && slot >= kA2B1; earlier += 2) {
    if (earlier < 0) continue;
    const int32_t other = directory.FindTag(kLutSignatures[earlier]);
    if (m_luts[earlier] != nullptr && other >= 0 && !directory.HasOwnData(index, other)) {
      m_luts[slot] = m_luts[earlier];
      return;
    }
  }
  uint32_t consumed = 0;
  m_luts[slot] = ReadNewTag<ICC_supLut>(directory.GetTagDataPointer(index, source), &consumed);
}

void ICC_prfBase::SetPcsWhite(const float white[3]) {
  if (m_mediaWhite != nullptr) m_mediaWhite->SetReferenceWhite(white);
  if (m_adaptation != nullptr && m_adaptation->Setup(white) != 0) {
    delete m_adaptation;
    m_adaptation = nullptr;
  }
}

int ICC_prfBase::CheckLutChannels(uint32_t colorSpace, uint32_t pcs) const {
  const int c = GetColorSpaceChannels(colorSpace);
  const int p = GetColorSpaceChannels(pcs);
  for (int slot = 0; slot < kLutSlots; ++slot) {
    if (!Holds(LutSlot(slot))) continue;
    const bool forward = slot == kA2B0 || slot == kA2B1 || slot == kA2B2;
    const int in = forward ? c : p;
    const int out = forward ? p : c;
    if (m_luts[slot]->GetInputCount() != in || m_luts[slot]->GetOutputCount() != out) return 1;
  }
  return 0;
}

int ICC_prfBase::GetLutGridPoints() const { return Holds(kB2A0) ? m_luts[kB2A0]->GetGridPoints() : 0; }

int ICC_prfBase::GetLutPrecision() const { return Holds(kB2A0) ? m_luts[kB2A0]->GetPrecision() : 0; }

int ICC_prfBase::CopyCommonTags(const ICC_supDescription& description, const ICC_ttpXYZ& white,
                                const ICC_ttpText& copyright, const ICC_ttpS15Fixed16Chromatic& adaptation) {
  m_description = new (std::nothrow) ICC_supDescription();
  m_mediaWhite = new (std::nothrow) ICC_ttpXYZMediaWhite();
  m_adaptation = new (std::nothrow) ICC_ttpS15Fixed16Chromatic();
  if (m_description == nullptr || m_mediaWhite == nullptr || m_adaptation == nullptr) return 1;
  int failed = description.CopyTo(*m_description);
  failed |= white.CopyTo(*m_mediaWhite);
  failed |= adaptation.CopyTo(*m_adaptation);
  failed |= copyright.CopyTo(m_copyright);
  return failed;
}

// Grey.

void ICC_prfMono::GreyForward(uint32_t pcs, float* pixels, int count) {
  m_grey.Evaluate(pixels, count, 4);
  const float* w = PcsWhite();
  const bool lab = pcs == kIccSigLab;
  for (int i = 0; i < count; ++i, pixels += 4) {
    const float v = pixels[0];
    if (lab) {
      pixels[0] = v * 100.0f;
      pixels[1] = pixels[2] = 0.0f;
    } else {
      pixels[0] = v * w[0];
      pixels[1] = v * w[1];
      pixels[2] = v * w[2];
    }
    pixels[3] = 0.0f;
  }
}

void ICC_prfMono::GreyInverse(uint32_t pcs, float* pixels, int count) {
  const bool lab = pcs == kIccSigLab;
  float* p = pixels;
  for (int i = 0; i < count; ++i, p += 4) {
    const float v = lab ? p[0] / 100.0f : p[1];
    p[0] = v;
    p[1] = p[2] = p[3] = 0.0f;
  }
  m_grey.EvaluateInverse(pixels, count, 4);
}

int ICC_prfMono::ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) {
  const bool adapted = PathToPcs(inputSpace, pixels, count, pcs, intent,
                                 [&] { GreyForward(pcs, pixels, count); });
  if (adapted && intent != 3 && pcs == kIccSigXYZ && m_mediaWhite != nullptr)
    m_mediaWhite->ClipToReferenceWhite(pixels, count);
  return 0;
}

int ICC_prfMono::ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) {
  return PathFromPcs(pcs, pixels, count, outputSpace, intent, true, [&] { GreyInverse(pcs, pixels, count); });
}

int ICC_prfMono::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (m_mediaWhite == nullptr) return 1;
  if (m_grey.Read(directory.GetWantedTagDataPointer(1, source)) == 0) return 1;
  m_copyright.Read(directory.GetWantedTagDataPointer(3, source));
  return 0;
}

// Matrix/TRC.

int ICC_prf3ComMat::MakeMatrices() {
  for (int primary = 0; primary < 3; ++primary) {
    float xyz[3];
    m_colorants[primary].GetValue(0, xyz);
    for (int row = 0; row < 3; ++row) m_matrix[3 * row + primary] = xyz[row];
  }
  return InvertMatrix3x3(m_matrix, m_inverse);
}

void ICC_prf3ComMat::MatrixForward(uint32_t pcs, float* pixels, int count) {
  for (int c = 0; c < 3; ++c) m_trc[c].Evaluate(pixels + c, count, 4);
  ApplyMatrix3x3(m_matrix, pixels, count);
  if (pcs == kIccSigLab) XyzToLabPixels(pixels, count, PcsWhite());
}

void ICC_prf3ComMat::MatrixInverse(uint32_t pcs, float* pixels, int count) {
  if (pcs == kIccSigLab) LabToXyzPixels(pixels, count, PcsWhite());
  ApplyMatrix3x3(m_inverse, pixels, count);
  for (int c = 0; c < 3; ++c) m_trc[c].EvaluateInverse(pixels + c, count, 4);
}

int ICC_prf3ComMat::ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) {
  PathToPcs(inputSpace, pixels, count, pcs, intent, [&] { MatrixForward(pcs, pixels, count); });
  return 0;
}

int ICC_prf3ComMat::ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) {
  return PathFromPcs(pcs, pixels, count, outputSpace, intent, false, [&] { MatrixInverse(pcs, pixels, count); });
}

int ICC_prf3ComMat::ExportTrc(int channel, uint16_t table[256], int32_t matrix[9]) {
  if (channel < 0 || channel > 2 || table == nullptr || matrix == nullptr) return 1;
  // The matrix is checked first, so a refused export leaves the table as it was.
  for (float m : m_matrix) {
    if (!(m >= 0.0f && m < 2.0f)) return 1;
  }
  float values[256];
  for (int k = 0; k < 256; ++k) values[k] = float(table[k]) / 65535.0f;
  m_trc[channel].Evaluate(values, 256, 1);
  for (int k = 0; k < 256; ++k) {
    float v = values[k];
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    table[k] = uint16_t(v * 65535.0f);
  }
  for (int i = 0; i < 9; ++i) matrix[i] = int32_t(std::ceil(double(m_matrix[i]) * 65536.0));
  return 0;
}

int ICC_prf3ComMat::Write(TagTableBuilder& builder) {
  static constexpr uint32_t kXyz[3] = {IccSignature("rXYZ"), IccSignature("gXYZ"), IccSignature("bXYZ")};
  static constexpr uint32_t kTrc[3] = {IccSignature("rTRC"), IccSignature("gTRC"), IccSignature("bTRC")};
  TagList list;
  list.Add(IccSignature("desc"), m_description);
  list.Add(IccSignature("wtpt"), m_mediaWhite);
  list.Add(IccSignature("cprt"), &m_copyright);
  for (int c = 0; c < 3; ++c) list.Add(kXyz[c], &m_colorants[c]);
  for (int c = 0; c < 3; ++c) list.AddCurve(kTrc[c], m_trc[c]);
  AddOptionalCommon(list, m_manufacturerDescription, m_modelDescription, m_adaptation);
  for (LutSlot first : {kA2B0, kB2A0}) {
    if (!Holds(first)) continue;
    const LutSlot family[3] = {first, LutSlot(first + 2), LutSlot(first + 4)};
    for (LutSlot slot : family) {
      if (Holds(slot)) list.AddTable(kLutSignatures[slot], m_luts[slot]);
    }
  }
  return list.Fill(builder);
}

int ICC_prf3ComMat::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (m_mediaWhite == nullptr) return 1;
  for (int c = 0; c < 3; ++c) {
    if (m_colorants[c].Read(directory.GetWantedTagDataPointer(1 + c, source)) == 0) return 1;
  }
  for (int c = 0; c < 3; ++c) {
    if (m_trc[c].Read(directory.GetWantedTagDataPointer(4 + c, source)) == 0) return 1;
  }
  m_copyright.Read(directory.GetWantedTagDataPointer(8, source));
  return MakeMatrices();
}

int ICC_prf3ComMat::BuildFromTagSet(const MatrixProfileTagSet& tags) {
  const ICC_ttpXYZ* colorants[3] = {&tags.redColorant, &tags.greenColorant, &tags.blueColorant};
  const ICC_supCurve* curves[3] = {&tags.redTrc, &tags.greenTrc, &tags.blueTrc};
  if (tags.description.GetHeldTypeSignature() == 0 || tags.copyright.GetTypeSignature() == 0 ||
      tags.mediaWhite.GetTypeSignature() == 0)
    return 1;
  for (int c = 0; c < 3; ++c) {
    if (colorants[c]->GetTypeSignature() == 0 || curves[c]->GetHeldTypeSignature() == 0) return 1;
  }
  int failed = CopyCommonTags(tags.description, tags.mediaWhite, tags.copyright, tags.adaptation);
  for (int c = 0; c < 3; ++c) {
    failed |= colorants[c]->CopyTo(m_colorants[c]);
    failed |= curves[c]->CopyTo(m_trc[c]);
  }
  return failed != 0 ? 1 : MakeMatrices();
}

// Input and display tables.

int ICC_prfInputNCL::ConvertFromPCS(uint32_t, float*, int, uint32_t, int) { return 1; }

int ICC_prfInputNCL::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (m_mediaWhite == nullptr || !Holds(kA2B0)) return 1;
  m_copyright.Read(directory.GetWantedTagDataPointer(3, source));
  return 0;
}

int ICC_prfDisplayNCL::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (m_mediaWhite == nullptr || !Holds(kA2B0) || !Holds(kB2A0)) return 1;
  m_copyright.Read(directory.GetWantedTagDataPointer(4, source));
  return 0;
}

// Output tables.

ICC_prfOutputColor::~ICC_prfOutputColor() { delete m_grey; }

int ICC_prfOutputColor::CheckGamut(float* pixels, int count) { return m_gamut.Convert(0, pixels, count, 0); }

int ICC_prfOutputColor::SamplePcsGrid(int direction, int intent, uint32_t deviceSpace, uint32_t pcs, float** grid,
                                      int* count) {
  if (grid != nullptr) *grid = nullptr;
  if (count != nullptr) *count = kPcsSampleGridNodes;
  if (grid == nullptr || !Holds(kA2B0) || !Holds(kB2A0) || direction == 0) return 1;
  if (m_luts[kB2A0]->GetInputCount() != 3) return 1;
  float* nodes = MakePcsSampleGrid(pcs, m_luts[kB2A0]->GetPrecision());
  if (nodes == nullptr) return 1;
  ConvertFromPCS(pcs, nodes, kPcsSampleGridNodes, deviceSpace, intent);
  for (int i = 0; i < 4 * kPcsSampleGridNodes; ++i) {
    const float v = nodes[i];
    // Device values to 8-bit table codes (NaN as 0), then rounded.
    nodes[i] = RoundToInt(!(v > 0.0f) ? 0.0f : (v >= 1.0f ? 255.0f : v * 255.0f));
  }
  *grid = nodes;
  return 0;
}

int ICC_prfOutputColor::Write(TagTableBuilder& builder) {
  TagList list;
  list.Add(IccSignature("desc"), m_description);
  list.Add(IccSignature("wtpt"), m_mediaWhite);
  list.Add(IccSignature("cprt"), &m_copyright);
  list.AddTable(IccSignature("gamt"), &m_gamut);
  AddOptionalCommon(list, m_manufacturerDescription, m_modelDescription, m_adaptation);
  for (LutSlot slot : {kA2B0, kA2B1, kA2B2, kB2A0, kB2A1, kB2A2}) list.AddTable(kLutSignatures[slot], m_luts[slot]);
  return list.Fill(builder);
}

int ICC_prfOutputColor::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (m_mediaWhite == nullptr) return 1;
  for (int slot = 0; slot < kLutSlots; ++slot) {
    if (!Holds(LutSlot(slot))) return 1;
  }
  if (m_gamut.Read(directory.GetWantedTagDataPointer(3, source)) == 0) return 1;
  m_copyright.Read(directory.GetWantedTagDataPointer(9, source));
  m_grey = ReadOptional<ICC_supCurve>(directory, source, IccSignature("kTRC"));
  return 0;
}

int ICC_prfOutputColor::BuildFromTagSet(const OutputProfileTagSet& tags) {
  if (tags.description.GetHeldTypeSignature() == 0 || tags.aToB0.GetHeldTypeSignature() == 0 ||
      tags.bToA0.GetHeldTypeSignature() == 0 || tags.gamut.GetHeldTypeSignature() == 0 ||
      tags.mediaWhite.GetTypeSignature() == 0 || tags.copyright.GetTypeSignature() == 0)
    return 1;
  int failed = CopyCommonTags(tags.description, tags.mediaWhite, tags.copyright, tags.adaptation);
  if (NewTableCopy(tags.aToB0, &m_luts[kA2B0], &failed) != 0 || NewTableCopy(tags.bToA0, &m_luts[kB2A0], &failed) != 0)
    return 1;
  const struct {
    const ICC_supLut& from;
    LutSlot slot, fallback;
  } optional[] = {{tags.aToB1, kA2B1, kA2B0}, {tags.aToB2, kA2B2, kA2B0}, {tags.bToA1, kB2A1, kB2A0},
                  {tags.bToA2, kB2A2, kB2A0}};
  for (const auto& o : optional) {
    if (o.from.GetHeldTypeSignature() == 0) {
      m_luts[o.slot] = m_luts[o.fallback];
    } else if (NewTableCopy(o.from, &m_luts[o.slot], &failed) != 0) {
      return 1;
    }
  }
  failed |= tags.gamut.CopyTo(m_gamut);
  return failed != 0 ? 1 : 0;
}

// Device link.

int ICC_prfDeviceLink::ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int) {
  return Evaluate(kA2B0, kA2B0, inputSpace, pixels, count, pcs);
}

int ICC_prfDeviceLink::ConvertFromPCS(uint32_t, float*, int, uint32_t, int) { return 1; }

int ICC_prfDeviceLink::Write(TagTableBuilder& builder) {
  TagList list;
  list.Add(IccSignature("desc"), m_description);
  list.Add(IccSignature("cprt"), &m_copyright);
  list.AddTable(IccSignature("A2B0"), Holds(kA2B0) ? m_luts[kA2B0] : nullptr);
  list.Add(IccSignature("pseq"), &m_sequence);
  return list.Fill(builder);
}

int ICC_prfDeviceLink::Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) {
  LoadCommonTags(directory, source);
  if (!Holds(kA2B0)) return 1;
  m_sequence.Read(directory.GetWantedTagDataPointer(2, source));
  m_copyright.Read(directory.GetWantedTagDataPointer(3, source));
  return 0;
}

// Kinds without conversions.

int ICC_prfNoConversion::ConvertToPCS(uint32_t, float*, int, uint32_t, int) { return 1; }

int ICC_prfNoConversion::ConvertFromPCS(uint32_t, float*, int, uint32_t, int) { return 1; }

int ICC_prfNoConversion::Load(const ICC_IdentifyTag&, const ICC_ProfileSource&) { return 0; }
