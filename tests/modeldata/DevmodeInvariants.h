// What every merged DEVMODE must satisfy, whatever the caller's record held:
// the identity of the driver's own record and each field within its legal
// values. Shared by the merge tests and the DEVMODE fuzz target, so it
// depends on nothing but the record layout.
#pragma once

#include <algorithm>
#include <string>

#include "CustomSizeLimits.h"
#include "DriverDevmode.h"

namespace devmodeinvariants {

// Inclusive at both ends: In(v, 1, 2) holds for 1 and 2 only.
inline bool In(long v, long low, long high) { return v >= low && v <= high; }

// True when a terminator lies in the first min(units, N) units of the array. With units 0 the
// range is empty and the text counts as unterminated.
template <std::size_t N>
bool Terminated(const char16_t (&text)[N], std::size_t units = N) {
  return std::find(text, text + std::min(units, N), u'\0') != text + std::min(units, N);
}

}  // namespace devmodeinvariants

// True when `dm` is a valid merged record; otherwise `why` names the first
// field that is not. With `limits`, custom sizes are checked against them and
// a custom paper's public size against its private one.
inline bool DevmodeInvariantsHold(const DriverDevmode& dm, std::string* why, const CustomSizeLimits* limits = nullptr) {
  using devmodeinvariants::In;
  using devmodeinvariants::Terminated;
  const DEVMODEW& d = dm.Public;
  const PrivateDevmode& p = dm.Private;
  // Records the text of the failing check, when a string was given, and returns false so the macro
  // below can return it at once.
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
// The condition is stringized, so `why` holds the exact expression that failed; checks run in
// order, so only the first failure is reported.
#define KTRV_CHECK(cond) \
  if (!(cond)) return fail(#cond)
  // A merged record must carry the driver's own sizes and versions, whatever the caller's record
  // said.
  KTRV_CHECK(d.dmSize == kDevmodePublicSize && d.dmDriverExtra == kPrivateDevmodeSize);
  KTRV_CHECK(d.dmSpecVersion == kDevmodeSpecVersion && d.dmDriverVersion == kDevmodeDriverVersion);
  KTRV_CHECK(Terminated(p.ModelName));
  KTRV_CHECK(In(d.dmOrientation, 1, 2));
  KTRV_CHECK(In(d.dmCopies, 1, 999));
  KTRV_CHECK(In(d.dmDuplex, 1, 3));
  KTRV_CHECK(In(d.dmTTOption, 1, 4));
  KTRV_CHECK(In(d.dmColor, 1, 2));
  // Collate is 0 or 1 and must mirror the private CollateFlag, the pair that SetCollate keeps
  // together.
  KTRV_CHECK(In(d.dmCollate, 0, 1) && d.dmCollate == p.CollateFlag);
  // Quality is either a negative preset from -4 to -1 or a resolution from 300 to 1200; 0 and 200
  // both fail.
  KTRV_CHECK(In(d.dmPrintQuality, -4, -1) || In(d.dmPrintQuality, 300, 1200));
  KTRV_CHECK(d.dmPaperSize != 0);
  // The width and length fields are set exactly when the paper is 256; a 256 paper with neither
  // field set fails, and so does another paper with either one set.
  KTRV_CHECK(((d.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH)) != 0) == (d.dmPaperSize == 256));
  // The ICM method and intent fields are both set or both clear.
  KTRV_CHECK(!(d.dmFields & DM_ICMMETHOD) == !(d.dmFields & DM_ICMINTENT));
  KTRV_CHECK(In(p.UDdwFinishingMode, 0, 2));
  KTRV_CHECK(!(p.FitToPageFlags & ~kFitToPageFlagsLegal));
  KTRV_CHECK(!(p.DeviceOption & ~kDeviceOptionLegal));
  KTRV_CHECK(In(p.UDmultipage, 0, 6));
  // The sheet layout must multiply out: 6 pages per sheet passes with 3 columns and 2 rows, but
  // fails with 2 and 2.
  KTRV_CHECK(In(p.PagesPerSheet, 1, 16) && p.NupColumns * p.NupRows == p.PagesPerSheet);
  KTRV_CHECK(!(p.NupOrder & ~kNupOrderLegal));
  KTRV_CHECK(In(p.NupOrderCode, 0, 6));
  // The signature is either -1 or from 1 to 4; 0 fails.
  KTRV_CHECK(p.UDdwSignature == -1 || In(p.UDdwSignature, 1, 4));
  KTRV_CHECK(!(p.BookletFlags & ~kBookletFlagsLegal));
  KTRV_CHECK(In(p.UDEnlarge, 0, 3));
  KTRV_CHECK(In(p.UDCstmX, 0, 4) && In(p.UDCstmY, 0, 4));
  KTRV_CHECK(!(p.PosterFlags & ~kPosterFlagsLegal));
  KTRV_CHECK(p.UDdwRegistColor <= 0xFFFFFFu);
  KTRV_CHECK(In(p.UDOverlapWidth, 0, 200));
  KTRV_CHECK(p.UDDizaling <= 3);
  KTRV_CHECK(In(p.DitherLevel, -3, 5));
  KTRV_CHECK(In(p.UDDarkness, 0, 255) && In(p.UDContrast, 0, 255));
  KTRV_CHECK(!(p.PageTurnFlags & ~kPageTurnFlagsLegal));
  KTRV_CHECK(In(p.PageStartValue, 0, 4));
  KTRV_CHECK(!(p.ColorOptionFlags & ~kColorOptionFlagsLegal));
  KTRV_CHECK(In(p.ImageOption, 0, 2));
  KTRV_CHECK(In(p.UDdwPageBorder, 0, 5) && p.PageBorderCopy == p.UDdwPageBorder);
  KTRV_CHECK(In(p.HbrMode, 0, 4));
  KTRV_CHECK(p.ReservedOne == 1 && p.Reserved0x0D0 == 0 && p.Reserved0x0EF == 0 && p.Reserved0x0F8 == 0);
  KTRV_CHECK(p.UDPrDensity != 0 && In(p.UDPrDensity, -5, 5));
  KTRV_CHECK(In(p.PaperOption, 0, 1));
  KTRV_CHECK(!(p.SourceOption & ~kSourceOptionLegal));
  // The low byte may be at most 3 and the part above it at most 1: 0x103 passes, 0x203 and 0x004
  // fail.
  KTRV_CHECK((p.FeedOption & 0xFF) <= 3 && (p.FeedOption >> 8) <= 1);
  KTRV_CHECK(In(p.UDTonerSave, 0, 2));
  KTRV_CHECK(!(p.WatermarkFlags & ~kWatermarkFlagsLegal));
  KTRV_CHECK(In(p.Reserved0x242, 0, 3) && In(p.Reserved0x244, 0, 17) && In(p.Reserved0x246, 0, 17));
  KTRV_CHECK(In(p.LandscapeDirection, 0, 1) && In(p.PortraitTurned, 0, 1));
  KTRV_CHECK(In(p.BindingWidth, 0, 300) && In(p.UDBandWidth_Nup, 0, 300) && In(p.UDBandWidth_BookLet, 0, 300));
  KTRV_CHECK(In(p.UDPrintMode, 0, 1) && In(p.FontSubstitutionOn, 0, 1));
  KTRV_CHECK(In(p.ColorAdjustMode, 0, 1) && In(p.ColorSettingSource, 0, 1) && In(p.UDbIgnoreAPScale, 0, 1));
  KTRV_CHECK(In(p.Reserved0x2C4, 0, 1) && In(p.ColorOption, 0, 1) && In(p.UDMonoStupDlg, 0, 1));
  KTRV_CHECK(In(p.LayoutExtraFlag, 0, 1));
  KTRV_CHECK(In(p.ColorFlag, 0, 1) && In(p.StandardColorMode, 0, 1) && In(p.ColorPageFlag, 0, 1));
  KTRV_CHECK(In(p.BlackFinishMode, 0, 2) && In(p.BandingFlag, 0, 1));
  // Only 0, 1 and 3 are accepted; 2 fails.
  KTRV_CHECK(p.BlackFinishCode == 0 || p.BlackFinishCode == 1 || p.BlackFinishCode == 3);
  KTRV_CHECK(In(p.UDhalftone, 0, 2) && In(p.UDcoloradjust, 0, 3) && In(p.UDcoloradjustOpt, 0, 4));
  KTRV_CHECK(In(p.ColorSettingId, 0, 100));
  KTRV_CHECK(In(p.UDColorDarkness, -100, 100) && In(p.UDColorContrast, -100, 100));
  KTRV_CHECK(In(p.UDwJobType, 0, 2));
  KTRV_CHECK(p.UDOutputBin == 0 || p.UDOutputBin == 1 || p.UDOutputBin == 0x11 || p.UDOutputBin == 0x12);
  KTRV_CHECK(!(p.FinishingFlags & ~kFinishingFlagsLegal));
  KTRV_CHECK(In(p.ColorModeCode, 0, 3));
  // For dmColor 1, which is monochrome, the job colour mode code must be 3; otherwise it must
  // equal ColorModeCode.
  KTRV_CHECK(p.JobColorModeCode == (d.dmColor == 1 ? 3 : p.ColorModeCode));
  KTRV_CHECK(In(p.LowResOption, 0, 1) && In(p.JobOptionValue, 0, 2));
  KTRV_CHECK(!(p.SecureJobFlags & ~kSecureJobFlagsLegal));
  KTRV_CHECK(In(p.SavedSettingMark, 0, 2));
  KTRV_CHECK(!(p.DetailFlags & ~kDetailFlagsLegal));
  KTRV_CHECK(In(p.UDColorProcessMode, 0, 3) && In(p.UDImageThinOut, 33, 100));
  KTRV_CHECK(!(p.BlackFinishFlags & ~kBlackFinishFlagsLegal));
  KTRV_CHECK(In(p.AdvancedNumber, 0, 999) && !(p.UDfOverPrint & ~0x3));
  KTRV_CHECK(In(p.UDColorDensity, 0, 1) && In(p.UDVuzedIvori, 0, 1));
  KTRV_CHECK(Terminated(p.WatermarkName) && Terminated(p.WatermarkText) && Terminated(p.WatermarkFaceName));
  KTRV_CHECK(Terminated(p.JobName) && Terminated(p.PromptJobName) && Terminated(p.ApplicationName));
  // Only the first 32 units of the saved setting name are searched for a terminator.
  KTRV_CHECK(Terminated(p.SavedSettingName, 32));
  // Without limits, the custom sizes are not checked at all.
  if (limits) {
    KTRV_CHECK(limits->Contains(p.CustomPaperWidth, p.CustomPaperLength));
    const int id = d.dmPaperSize;
    // For these paper ids the public size must equal the private custom size either as it is or
    // with width and length swapped; for example 2100 by 2970 passes against 2970 by 2100.
    if (id == 256 || id == 263 || id == 264) {
      // The public size is the private one, before or after its turn.
      int pw = d.dmPaperWidth, pl = d.dmPaperLength, cw = p.CustomPaperWidth, cl = p.CustomPaperLength;
      KTRV_CHECK((pw == cw && pl == cl) || (pw == cl && pl == cw));
    }
  }
#undef KTRV_CHECK
  // Reached only when every check above has passed, in which case `why` is left as it was.
  return true;
}
