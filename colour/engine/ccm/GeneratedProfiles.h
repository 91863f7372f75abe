// Profiles the engine generates in memory instead of reading them:
// - the monitor matrix profile of a calibrated-RGB logical colour space
//   without a file name (CreateColorTransform);
// - for a printer transform, two ICC_ccmProfile objects that reproduce the
//   colour-matching engine inside an ordinary profile chain: the monitor
//   side "ccm test profile", whose connection-space conversion hands the RGB
//   values on as 16-bit codes, and the printer side "Resident Color
//   Profile", whose B2A0 table is the engine sampled on a 17-point RGB grid.
//   Together, evaluated as transform stages, they give the engine's inks at
//   every grid node (outside the skin-tone box, where the printer side
//   raises red on purpose).
// Generated profiles never leave the engine; they live while a transform is
// built. The Make...Tags functions fill tag sets and header records that the
// Load... functions load (tests also serialise them).
#pragma once

#include <cstdint>

#include "Profile.h"
#include "platform/WinIcm.h"

namespace ktrv::colourengine {

class CMS_CCM;
struct CcmRgbDefinition;

inline constexpr int kCcmMonitorCurvePoints = 1024;
inline constexpr int kResidentGridPoints = 17;

// A generated profile of a printer transform. Its connection-space
// conversions differ from the library's for the monitor ('mntr', RGB to XYZ)
// and printer ('prtr', Lab to CMY or CMYK) cases; see the .cpp.
class ICC_ccmProfile : public ICC_Profile {
 public:
  uint32_t GetClassCode() override { return 1; }
  uint32_t GetGroupCode() override { return 1; }
  int ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t wantedPcs) override;
  int ConvertFromPCS(uint32_t givenPcs, float* pixels, int count, uint32_t deviceSpace) override;
};

// The monitor profile of a LOGCOLORSPACEA: colorants from lcsEndpoints
// (2.30), white D65, 1,024-entry curves of the lcsGamma values (16.16),
// intent lcsIntent. 0 ok, 1 failure (reported).
int MakeLogicalColourSpaceTags(const LOGCOLORSPACEA& source, MatrixProfileTagSet& tags, ICC_ProfileHeader& record);
// The "ccm test profile" of the engine's RGB definition.
int MakeCcmMonitorTags(const CcmRgbDefinition& definition, MatrixProfileTagSet& tags, ICC_ProfileHeader& record);
// The "Resident Color Profile": B2A0 sampled from the set-up engine
// ('CMY ' for ink set 3, with its grey axis smoothed; else 'CMYK').
int MakeResidentPrinterTags(CMS_CCM& engine, OutputProfileTagSet& tags, ICC_ProfileHeader& record);

// The tag sets made and loaded into `profile`. 0 ok, 1 failure (reported).
int LoadLogicalColourSpaceProfile(ICC_Profile& profile, const LOGCOLORSPACEA& source);
int LoadCcmMonitorProfile(ICC_Profile& profile, const CcmRgbDefinition& definition);
int LoadResidentPrinterProfile(ICC_Profile& profile, CMS_CCM& engine);

// The skin-tone step on pixels in the 16-bit code range (four floats each;
// the first three are R, G, B codes): inside the box of RGB (171, 122, 99)
// to (251, 192, 169) red is raised by up to 6.04 / 255 of itself, most at
// the box's centre.
void ApplySkinTone(float* pixels, int count);

// Grey-axis smoothing of a CMY grid of `grid` points per axis (nodes of
// four bytes, R index slowest), per ink over the six side corners of each
// cube along the grey diagonal.
void SmoothGreyAxis(uint8_t* nodes, int grid);

}  // namespace ktrv::colourengine
