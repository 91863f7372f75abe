// The handlers of the profile kinds: each holds a profile's tags as tag
// objects, loads them, and converts pixel buffers between device values and
// the connection space (PCS) under a rendering intent.
//
// Conversions that a kind does not have (from the PCS of an input table
// profile and of a device link, both ways for colour-space, abstract and
// named-colour profiles) leave the pixels untouched and answer 1;
// ConvertsToPCS/ConvertsFromPCS tell so beforehand, and ICC_Profile then
// fails the call rather than hand back PCS values as device values.
//
// Grey profiles follow ICC.1: the grey curve gives Y with an XYZ PCS and
// L* / 100 with a Lab PCS (and is inverted from the same).
#pragma once

#include <cstdint>

#include "AdaptationTag.h"
#include "CurveTag.h"
#include "IdentifyTag.h"
#include "LutTag.h"
#include "ProfileSource.h"
#include "ProfileTagSets.h"
#include "SequenceTag.h"
#include "TagTableBuilder.h"
#include "TextTag.h"
#include "XyzTag.h"

class ICC_prfBase : public ICC_HeapObject {
 public:
  // Table slots, in the order of the fields.
  enum LutSlot { kA2B0, kB2A0, kA2B1, kB2A1, kA2B2, kB2A2, kLutSlots };

  ICC_prfBase();
  virtual ~ICC_prfBase();
  ICC_prfBase(const ICC_prfBase&) = delete;
  ICC_prfBase& operator=(const ICC_prfBase&) = delete;

  // 'gamt' forward with both colour-space signatures 0 (values already in
  // 0..1). 0 ok; 1 not supported by the kind.
  virtual int CheckGamut(float* pixels, int count);
  // PCS -> device codes on the 4,913-node PCS grid: *grid (CMS_HeapAllocate;
  // the caller frees it) holds 8-bit codes. *count is 4,913 whatever the
  // result. 0 ok; 1 failure or not supported (direction 0 never is).
  virtual int SamplePcsGrid(int direction, int intent, uint32_t deviceSpace, uint32_t pcs, float** grid, int* count);
  // Fills `builder` with the handler's tags. 0 ok; 1 when a tag is missing
  // or cannot be serialised ('para' curves, 'mluc' texts, 'mAB '/'mBA '
  // tables) or not supported by the kind.
  virtual int Write(TagTableBuilder& builder);
  // In place; 0 when converted, 1 when the kind has no such conversion
  // (pixels untouched) or holds no table for it.
  virtual int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent);
  virtual int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent);
  // 256 codes of one channel's curve and the matrix as fixed point. 0 ok;
  // 1 failure or not supported.
  virtual int ExportTrc(int channel, uint16_t table[256], int32_t matrix[9]);
  virtual bool ConvertsToPCS() const { return true; }
  virtual bool ConvertsFromPCS() const { return true; }

  // The kind's loader: 0 ok, 1 failure (a required tag missing or unreadable).
  virtual int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source);
  // 0 ok; 1 failure or not supported by the kind.
  virtual int BuildFromTagSet(const MatrixProfileTagSet& tags);
  virtual int BuildFromTagSet(const OutputProfileTagSet& tags);

  // Optional tags of every loader: 'dmnd', 'dmdd', 'desc', 'wtpt', 'chad'
  // and the six tables. A tag that fails to read is dropped. Always 0.
  int LoadCommonTags(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source);
  // One table into its slot; intents 1 and 2 share the object of an earlier
  // intent whose tag has the same data offset.
  void LoadLutTag(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source, uint32_t signature,
                  LutSlot slot);
  // The connection-space white: the media white's reference white and the
  // adaptation's set-up (a failed set-up drops the adaptation).
  void SetPcsWhite(const float white[3]);
  // Channel counts of every held table against the spaces: 0 ok, 1 mismatch.
  int CheckLutChannels(uint32_t colorSpace, uint32_t pcs) const;
  // Of the held 'B2A0' table: grid points of input 0, precision; 0 without.
  int GetLutGridPoints() const;
  int GetLutPrecision() const;

  ICC_supLut* GetLut(LutSlot slot) const { return m_luts[slot]; }
  ICC_supDescription* GetDescription() const { return m_description; }
  ICC_supDescription* GetManufacturerDescription() const { return m_manufacturerDescription; }
  ICC_supDescription* GetModelDescription() const { return m_modelDescription; }
  ICC_ttpXYZMediaWhite* GetMediaWhite() const { return m_mediaWhite; }
  ICC_ttpS15Fixed16Chromatic* GetAdaptation() const { return m_adaptation; }
  const ICC_ttpText& GetCopyright() const { return m_copyright; }

 protected:
  // The PCS white: the media white's reference white, D50 without one.
  const float* PcsWhite() const;
  // Runs `step` on XYZ values: directly for an XYZ PCS, between
  // LabToXyzPixels and XyzToLabPixels (PCS white) for a Lab PCS.
  template <class Step>
  void ViaXyz(uint32_t pcs, float* pixels, int count, Step step) const;
  void ToAbsolute(uint32_t pcs, float* pixels, int count) const;
  void ToRelative(uint32_t pcs, float* pixels, int count) const;
  void AdaptToPcs(uint32_t pcs, float* pixels, int count) const;
  void AdaptFromPcs(uint32_t pcs, float* pixels, int count) const;
  // Intent routing of the kinds with a device path of their own (grey,
  // matrix/TRC): intents 0 and 2 take 'A2B0' and 'A2B2' when held, else the
  // path; intent 1 the path; intent 3 the path, then to absolute
  // colorimetry; the adaptation follows intents 0 to 3; any other intent runs
  // the path alone. -> whether the intent was 0 to 3.
  template <class Path>
  bool PathToPcs(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent, Path path);
  // The way back: the inverse adaptation; intents 0 and 2 take 'B2A0' and
  // 'B2A2' when held (through the white mapping when asked); intent 3 goes
  // to relative colorimetry and runs the path; any other intent the path.
  template <class Path>
  int PathFromPcs(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent, bool whiteMapping,
                  Path path);
  // Evaluates the slot's table, or the fallback slot's when it is empty: 0,
  // or 1 when neither is held.
  int Evaluate(LutSlot slot, LutSlot fallback, uint32_t in, float* pixels, int count, uint32_t out);
  bool Holds(LutSlot slot) const { return m_luts[slot] != nullptr && m_luts[slot]->GetHeldTypeSignature() != 0; }
  // The common part of the tag set builds: description, media white,
  // adaptation and copyright copied. 0 ok, 1 failure.
  int CopyCommonTags(const ICC_supDescription& description, const ICC_ttpXYZ& white, const ICC_ttpText& copyright,
                     const ICC_ttpS15Fixed16Chromatic& adaptation);

  ICC_supDescription* m_manufacturerDescription = nullptr;
  ICC_supDescription* m_modelDescription = nullptr;
  ICC_supDescription* m_description = nullptr;
  ICC_ttpXYZMediaWhite* m_mediaWhite = nullptr;
  ICC_ttpText m_copyright;
  ICC_supLut* m_luts[kLutSlots] = {};  // several slots may hold one object, owned once
  ICC_ttpS15Fixed16Chromatic* m_adaptation = nullptr;
};

class ICC_prfMono : public ICC_prfBase {
 public:
  int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) override;
  int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) override;
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
  const ICC_supCurve& GetGreyCurve() const { return m_grey; }

 private:
  void GreyForward(uint32_t pcs, float* pixels, int count);
  void GreyInverse(uint32_t pcs, float* pixels, int count);

  ICC_supCurve m_grey;
};

class ICC_prf3ComMat : public ICC_prfBase {
 public:
  int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) override;
  int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) override;
  int ExportTrc(int channel, uint16_t table[256], int32_t matrix[9]) override;
  int Write(TagTableBuilder& builder) override;
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
  int BuildFromTagSet(const MatrixProfileTagSet& tags) override;

  const float* GetMatrix() const { return m_matrix; }
  const ICC_supCurve& GetTrc(int channel) const { return m_trc[channel % 3]; }

 private:
  int MakeMatrices();
  void MatrixForward(uint32_t pcs, float* pixels, int count);
  void MatrixInverse(uint32_t pcs, float* pixels, int count);

  ICC_ttpXYZ m_colorants[3];
  ICC_supCurve m_trc[3];
  float m_matrix[9] = {};
  float m_inverse[9] = {};
};

class ICC_prfInputNCL : public ICC_prfBase {
 public:
  int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) override;
  bool ConvertsFromPCS() const override { return false; }
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
};

class ICC_prfDisplayNCL : public ICC_prfBase {
 public:
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
};

class ICC_prfOutputColor : public ICC_prfBase {
 public:
  ~ICC_prfOutputColor() override;
  int CheckGamut(float* pixels, int count) override;
  int SamplePcsGrid(int direction, int intent, uint32_t deviceSpace, uint32_t pcs, float** grid,
                    int* count) override;
  int Write(TagTableBuilder& builder) override;
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
  int BuildFromTagSet(const OutputProfileTagSet& tags) override;

  const ICC_supLut& GetGamut() const { return m_gamut; }
  ICC_supCurve* GetGreyCurve() const { return m_grey; }

 private:
  ICC_supLut m_gamut;
  ICC_supCurve* m_grey = nullptr;
};

class ICC_prfDeviceLink : public ICC_prfBase {
 public:
  int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) override;
  int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) override;
  bool ConvertsFromPCS() const override { return false; }
  int Write(TagTableBuilder& builder) override;
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
  const ICC_ttpProfSeqDesc& GetSequence() const { return m_sequence; }

 private:
  ICC_ttpProfSeqDesc m_sequence;
};

// Kinds the library identifies but does not convert: loaded as constructed.
class ICC_prfNoConversion : public ICC_prfBase {
 public:
  int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t pcs, int intent) override;
  int ConvertFromPCS(uint32_t pcs, float* pixels, int count, uint32_t outputSpace, int intent) override;
  bool ConvertsToPCS() const override { return false; }
  bool ConvertsFromPCS() const override { return false; }
  int Load(const ICC_IdentifyTag& directory, const ICC_ProfileSource& source) override;
};

class ICC_prfColorSpaceConv : public ICC_prfNoConversion {};
class ICC_prfAbstract : public ICC_prfNoConversion {};
class ICC_prfNamedColor : public ICC_prfNoConversion {};
