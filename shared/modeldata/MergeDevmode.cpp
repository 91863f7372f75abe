// The merge of a caller's DEVMODE into a default record: the caller's values
// are taken where the model can take them, and every field of the result is
// brought into its legal range, whatever the caller's record held.
//
// The source is read only through a zero-filled local copy of at most the
// bytes the caller holds, so no later step can reach beyond them. Members at
// or behind the source's own public size belong to another record version
// (or to its private part) and count as not given.
#include <algorithm>
#include <cstring>

#include "DefaultDevmode.h"
#include "DevmodeRules.h"
#include "DriverModule.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "TrayWord.h"
#include "UserPaperTable.h"

using namespace devmoderules;

namespace {

constexpr std::size_t kHeaderBytes = offsetof(DEVMODEW, dmFields);
#if KTRV_GRAPHICS_DLL
// From here on an unlisted paper id is a user paper for the graphics DLL.
constexpr int kGraphicsUserPaperFloor = 276;
#endif

struct SourceCopy {
  DriverDevmode dm;
  std::size_t publicSize;  // the source's dmSize, as far as it was read

  // A member counts as given when its dmFields bit is set and it lies inside
  // the source's public part.
  bool Given(DWORD bit, std::size_t offset, std::size_t size) const {
    return (dm.Public.dmFields & bit) && offset + size <= publicSize;
  }
};

#define KTRV_GIVEN(s, bit, member) (s).Given(bit, offsetof(DEVMODEW, member), sizeof(short))

void ReadSource(const DEVMODEW* source, std::size_t sourceBytes, SourceCopy* s) {
  std::memset(s, 0, sizeof *s);
  if (!source || sourceBytes < kHeaderBytes) return;
  WORD size = 0, extra = 0;
  std::memcpy(&size, reinterpret_cast<const BYTE*>(source) + offsetof(DEVMODEW, dmSize), sizeof size);
  std::memcpy(&extra, reinterpret_cast<const BYTE*>(source) + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  std::size_t take = std::min({std::size_t{size} + extra, sourceBytes, kDriverDevmodeSize});
  std::memcpy(&s->dm, source, take);
  s->publicSize = std::min<std::size_t>({size, take, kDevmodePublicSize});
  if (s->publicSize < kDevmodePublicSize)
    std::memset(reinterpret_cast<BYTE*>(&s->dm) + s->publicSize, 0, kDevmodePublicSize - s->publicSize);
}

// The platform versions that hand the private part on (major version 4 and
// up; a version 3 system that reports 3.95). The graphics DLL runs only on
// platforms that do.
bool PlatformTakesPrivatePart() {
#if KTRV_GRAPHICS_DLL
  return true;
#else
  DWORD v = IsWindows9xSpooler();
  DWORD major = LOBYTE(LOWORD(v)), minor = HIBYTE(LOWORD(v));
  return major >= 4 || (major == 3 && minor >= 95);
#endif
}

template <std::size_t N>
void Terminate(char16_t (&text)[N]) {
  text[N - 1] = 0;
}

int ClampTo(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// A custom size the rules accept: each side from 1 below its smallest to its
// largest limit. A last digit 9 is taken up (2,099 becomes 2,100), and the
// result is kept within the limits, so a size at the largest limit stays
// there instead of passing it.
bool TakeCustomSize(int width, int length, const CustomSizeLimits& limits, int* outWidth, int* outLength) {
  if (!Within(width, limits.minWidth - 1, limits.maxWidth) || !Within(length, limits.minLength - 1, limits.maxLength))
    return false;
  auto roundUp = [](int v) { return v % 10 == 9 ? v + 1 : v; };
  *outWidth = ClampTo(roundUp(width), limits.minWidth, limits.maxWidth);
  *outLength = ClampTo(roundUp(length), limits.minLength, limits.maxLength);
  return true;
}

void SetCustomSize(PrivateDevmode* p, const PrinterInfo& model, int width, int length) {
  if (!(model.Capabilities & kCapWideUserDefinePaper) && width > length) std::swap(width, length);
  p->CustomPaperWidth = static_cast<int16_t>(width);
  p->CustomPaperLength = static_cast<int16_t>(length);
}

void SetPublicSize(DEVMODEW* dm, int width, int length) {
  dm->dmPaperWidth = static_cast<short>(width);
  dm->dmPaperLength = static_cast<short>(length);
}

void TakeDefaultPaper(DEVMODEW* dm, const PrinterInfo& model) {
  POINT size{};
  GetPaperSize(&model, GetDefaultPaperIndex(&model), &size);
  dm->dmPaperSize = static_cast<short>(GetDefaultPaperId(&model));
  SetPublicSize(dm, size.x, size.y);
}

// The print quality, given or not, against the model's default d.
void MergeQuality(DriverDevmode* t, const PrinterInfo& model, int sourceQuality, int* sourceDpi) {
  DEVMODEW& dm = t->Public;
  PrivateDevmode& p = t->Private;
  const int d = GetDefaultPrintQuality(&model);
  const int q = sourceQuality;
  const bool highOnly = model.UiResHighOnly == 1 && p.UDUiQuality != -4;
  auto keepUi = [&] {
    if (!Within(p.UDUiQuality, -4, -2)) p.UDUiQuality = -2;
  };
  if (d < 0) {
    bool offered = Within(q, -4, -1) && model.QualityType[q + 4] >= 0;
    dm.dmPrintQuality = static_cast<short>(offered ? (q == -4 && highOnly ? -3 : q) : d);
    return;
  }
  switch (q) {
    case -4:
      dm.dmPrintQuality = 600;
      p.UDUiQuality = -4;
      if (highOnly) {
        p.UDUiQuality = -3;
        *sourceDpi = GetResolutionDpi(&model, -3);
      }
      break;
    case -3:
    case -2:
      dm.dmPrintQuality = 600;
      p.UDUiQuality = static_cast<int16_t>(q);
      break;
    case -1:
      dm.dmPrintQuality = 300;
      p.UDUiQuality = -1;
      break;
    case 150:
    case 300:
      // 150 dpi is no resolution of the record: it prints at 300.
      dm.dmPrintQuality = 300;
      p.UDUiQuality = -1;
      break;
    case 600:
      dm.dmPrintQuality = 600;
      keepUi();
      break;
    case 1200:
      dm.dmPrintQuality = static_cast<short>(d);
      keepUi();
      break;
    default:
      dm.dmPrintQuality = static_cast<short>(d);
      break;
  }
}

// The paper, when the source gives one.
void MergePaper(DriverDevmode* t, const SourceCopy& s, const PrinterInfo& model, const CustomSizeLimits& limits) {
  DEVMODEW& dm = t->Public;
  PrivateDevmode& p = t->Private;
  const int id = s.dm.Public.dmPaperSize;
  const int index = FindPaperIndex(&model, id);
  if (index >= 0) {
    dm.dmPaperSize = static_cast<short>(id);
    if (IsCustomPaper(id)) {
      int w = 0, l = 0;
      if (TakeCustomSize(s.dm.Public.dmPaperWidth, s.dm.Public.dmPaperLength, limits, &w, &l)) {
        SetPublicSize(&dm, w, l);
      } else {
        POINT size{};
        GetPaperSize(&model, GetDefaultPaperIndex(&model), &size);
        SetPublicSize(&dm, size.x, size.y);
      }
      SetCustomSize(&p, model, dm.dmPaperWidth, dm.dmPaperLength);
    } else {
      POINT size{};
      GetPaperSize(&model, index, &size);
      SetPublicSize(&dm, size.x, size.y);
    }
  } else if (index == -2 && IsUserPaperId(id)) {
    // A paper of the user paper table that lies outside the model's limits
    // is not offered, and is treated like an unknown one.
    int16_t size[2] = {-1, -1};
    LONG answer = QueryUserPaperTable(&model, kUpqSize, size, sizeof size, id);
    if (answer != -1 && !(answer & 0x8000) && size[0] >= 0) {
      dm.dmPaperSize = static_cast<short>(id);
      SetPublicSize(&dm, size[0], size[1]);
    } else {
      TakeDefaultPaper(&dm, model);
    }
    if (dm.dmPaperSize == id) SetCustomSize(&p, model, dm.dmPaperWidth, dm.dmPaperLength);
#if KTRV_GRAPHICS_DLL
  } else if (id >= kGraphicsUserPaperFloor) {
    // The graphics DLL keeps no user paper table: an unlisted paper from 276
    // on keeps its id and is printed as the custom size, at the size the
    // caller gives for it (DM_PAPERWIDTH and DM_PAPERLENGTH), else at the
    // size the settings INI holds for that user paper (a DEVMODE that did
    // not go through the interface DLL's merge carries the size of the
    // paper it was made for), else at the width and length it carries; as
    // long as the model's limits take that size.
    int w = 0, l = 0;
    const bool given = KTRV_GIVEN(s, DM_PAPERWIDTH, dmPaperWidth) && KTRV_GIVEN(s, DM_PAPERLENGTH, dmPaperLength);
    int16_t listed[2];
    const bool fromTable =
        !given && ReadUserPaperSize(id, &listed[0], &listed[1]) && TakeCustomSize(listed[0], listed[1], limits, &w, &l);
    if (fromTable || TakeCustomSize(s.dm.Public.dmPaperWidth, s.dm.Public.dmPaperLength, limits, &w, &l)) {
      if (!(model.Capabilities & kCapWideUserDefinePaper) && w > l) std::swap(w, l);
      dm.dmPaperSize = static_cast<short>(id);
      SetPublicSize(&dm, w, l);
    } else {
      TakeDefaultPaper(&dm, model);
    }
#endif
  } else {
    TakeDefaultPaper(&dm, model);
  }

  if (p.UDdwFinishingMode == 1) {
    // A booklet is printed on both sides: a paper that cannot be is fitted
    // to one that can.
    if (!(p.FitToPageFlags & kFitToPage) && ResolvePaperId(&model, dm.dmPaperSize) != dm.dmPaperSize)
      p.FitToPageFlags |= kFitToPage;
    int output = ResolvePaperId(&model, p.OutputPaperId);
    if ((p.FitToPageFlags & kFitToPage) && output != p.OutputPaperId) {
      p.FitToPageFlags &= ~0x10u;
      p.OutputPaperId = output;
    }
  } else if (dm.dmDuplex != DMDUP_SIMPLEX) {
    int printed = (p.FitToPageFlags & kFitToPage) ? p.OutputPaperId : dm.dmPaperSize;
    if (IsUserPaperId(printed)) printed = 256;
    if (!(GetPaperSourceTypeWord(&model, FindPaperIndex(&model, printed)) & kTrayDuplex)) dm.dmDuplex = DMDUP_SIMPLEX;
  }
}

uint32_t SourceBit(int source) {
  switch (source) {
    case 1:
      return kTray1;
    case 4:
    case 257:
      return kTrayManual;
    case 258:
      return kTrayPaperType;
    case 259:
      return kTray2;
    case 260:
      return kTray3;
    case 261:
      return kTray4;
    case 262:
      return kTray5;
    default:
      return kTrayAuto;
  }
}

uint32_t BinBit(int bin) {
  switch (bin) {
    case 0:
      return kStackerDown;
    case 1:
      return kStackerUp;
    case 0x11:
      return kFinisherUp;
    case 0x12:
      return kFinisherDown;
    default:
      return 0;
  }
}

// The tray-word bit a finishing choice needs in the given bin; 0 for none.
uint32_t FinishingBit(int bin, uint32_t finishing) {
  if (bin == 0x11) {
    switch (finishing) {
      case 0x10000:
        return kFinish2b;
      case 0x20000:
        return kFinish2a;
      case 0x100000:
      case 0x1000000:
        return kFinish3b;
      case 0x200000:
      case 0x2000000:
        return kFinish3a;
      default:
        return 0;
    }
  }
  if (bin == 0x12) {
    switch (finishing) {
      case 0x1:
      case 0x10000:
      case 0x10001:
      case 0x100000:
      case 0x100001:
      case 0x1000000:
      case 0x1000001:
        return kFinishP;
      default:
        return 0;
    }
  }
  return 0;
}

// Sources, bins and finishing against the tray words of the paper and
// the medium.
void MergeTrays(DriverDevmode* t, const PrinterInfo& model) {
  DEVMODEW& dm = t->Public;
  PrivateDevmode& p = t->Private;
  int printed = (p.FitToPageFlags & kFitToPage) ? p.OutputPaperId : dm.dmPaperSize;
  if (IsUserPaperId(printed)) {
#if KTRV_GRAPHICS_DLL
    // Without the user paper table the caller's word says whether the paper
    // is an envelope.
    bool envelope = p.UDfUserDefPaper != 0;
#else
    bool envelope = IsEnvelopePaper(&model, printed, 0) != 0;
    p.UDfUserDefPaper = envelope ? 1 : 0;
#endif
    printed = envelope ? 264 : 256;
  }
  const uint32_t paperWord = GetPaperSourceTypeWord(&model, FindPaperIndex(&model, printed));
  uint32_t mediaWord = GetMediaTypeWord(&model, FindMediaTypeIndex(&model, p.MediaTypeId));

  uint32_t source = SourceBit(dm.dmDefaultSource);
  if (!(paperWord & source)) {
    dm.dmDefaultSource = 257;
    source = kTrayManual;
  }
  if (!(mediaWord & source)) {
    p.MediaTypeId = 0;
    mediaWord = GetMediaTypeWord(&model, FindMediaTypeIndex(&model, 0));
  }

  uint32_t bin = BinBit(p.UDOutputBin);
  if (!(paperWord & bin) || !(mediaWord & bin)) {
    if (p.DeviceOption & kDeviceOptionFinisher)
      p.UDOutputBin = p.UDOutputBin == 0x11 ? 0 : 0x11;
    else
      p.UDOutputBin = 1;
  }

  if (p.FinishingFlags != 0) {
    uint32_t bit = FinishingBit(p.UDOutputBin, p.FinishingFlags);
    if (bit == 0 || !(paperWord & bit) || !(mediaWord & bit)) p.FinishingFlags = 0;
  }

  if ((dm.dmDefaultSource == 4 || dm.dmDefaultSource == 257) &&
      (dm.dmPaperSize == DMPAPER_A4 || dm.dmPaperSize == DMPAPER_LETTER || dm.dmPaperSize == DMPAPER_B5)) {
    if (p.UDOutputBin == 0x12 || (p.FinishingFlags & 0x1110000)) p.FeedFlags |= kFeedLongEdge;
    if (p.FinishingFlags & 0x2220000) p.FeedFlags &= static_cast<uint16_t>(~kFeedLongEdge);
  }
}

int NupOrderCode(const DriverDevmode& t) {
  const PrivateDevmode& p = t.Private;
  const bool portrait = t.Public.dmOrientation == DMORIENT_PORTRAIT;
  const uint32_t order = portrait ? (p.NupOrder & 0xFFFF) : (p.NupOrder >> 16);
  if (p.UDmultipage == 1) return portrait && (order == 4 || order == 8) ? 4 : 1;
  if (Within(p.UDmultipage, 2, 6)) return order == 2 ? 3 : order == 4 ? 5 : order == 8 ? 6 : 2;
  return 0;
}

}  // namespace

int MergeDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes) {
  DEVMODEW& dm = target->Public;
  PrivateDevmode& p = target->Private;

  // The target is ours, but its name is copied terminated all the same.
  char16_t modelName[kModelNameChars];
  std::memcpy(modelName, p.ModelName, sizeof modelName);
  modelName[kModelNameChars - 1] = 0;
  PrinterInfo* shared = GetPrinterInfo(modelName);
  if (!shared) return 0;

  // The source, as far as the caller holds it.
  SourceCopy s;
  ReadSource(source, sourceBytes, &s);
  const DEVMODEW& sdm = s.dm.Public;

  // The private part of the driver's own record for this model.
  if (PlatformTakesPrivatePart() && IsDriverDevmode(source, sourceBytes, modelName)) {
    std::size_t extra = std::min<std::size_t>(sdm.dmDriverExtra, kPrivateDevmodeSize);
    std::memcpy(&p, &s.dm.Private, extra);
    std::memcpy(dm.dmFormName, sdm.dmFormName, sizeof dm.dmFormName);
    dm.dmLogPixels = sdm.dmLogPixels;
    dm.dmBitsPerPel = sdm.dmBitsPerPel;
    dm.dmPelsWidth = sdm.dmPelsWidth;
    dm.dmPelsHeight = sdm.dmPelsHeight;
    dm.dmNup = sdm.dmNup;
    dm.dmDisplayFrequency = sdm.dmDisplayFrequency;
    // Texts of a caller's record need not be terminated.
    Terminate(p.WatermarkName);
    Terminate(p.WatermarkText);
    Terminate(p.WatermarkFaceName);
    Terminate(p.JobName);
    Terminate(p.PromptJobName);
    Terminate(p.ApplicationName);
    p.SavedSettingName[31] = 0;  // unit 32 holds the saved-setting count
  }

  // The source's resolution.
  int sourceDpi = GetResolutionDpi(shared, sdm.dmPrintQuality);

  // Layout, fit-to-page and installed options.
  if (!Within(p.UDdwFinishingMode, 0, 2)) p.UDdwFinishingMode = 0;
  if (p.FitToPageFlags & ~kFitToPageFlagsLegal) p.FitToPageFlags = 0;
  p.DeviceOption &= kDeviceOptionLegal;

  // The finisher bit follows this printer's installed options. The rest
  // of the merge works on a copy that carries it, so that another printer
  // of the same model merging at the same time cannot change the limits or
  // papers this merge sees.
  PrinterInfo model;
  {
    DriverLockGuard lock;
    uint16_t word = shared->wFinisherType;
    uint16_t wanted = static_cast<uint16_t>((p.DeviceOption & kDeviceOptionFinisher) ? word | kFinisherInstalled
                                                                                     : word & ~kFinisherInstalled);
    if (wanted != word) shared->wFinisherType = wanted;
    model = *shared;
  }
  const CustomSizeLimits limits = GetCustomSizeLimits(&model);

  // Duplex.
  if (p.DeviceOption & kDeviceOptionDuplexUnit) {
    dm.dmFields |= DM_DUPLEX;
    if (!Within(sdm.dmDuplex, 1, 3))
      dm.dmDuplex = DMDUP_SIMPLEX;
    else if (KTRV_GIVEN(s, DM_DUPLEX, dmDuplex))
      dm.dmDuplex = sdm.dmDuplex;
  } else {
    dm.dmFields &= ~static_cast<DWORD>(DM_DUPLEX);
    dm.dmDuplex = DMDUP_SIMPLEX;
  }
  // The default of a model without the duplex capability holds 0, which a
  // caller's installed options may now make visible.
  if (!Within(dm.dmDuplex, 1, 3)) dm.dmDuplex = DMDUP_SIMPLEX;

  // Orientation and copies.
  if (KTRV_GIVEN(s, DM_ORIENTATION, dmOrientation))
    dm.dmOrientation = Within(sdm.dmOrientation, 1, 2) ? sdm.dmOrientation : static_cast<short>(DMORIENT_PORTRAIT);
  if (KTRV_GIVEN(s, DM_COPIES, dmCopies)) dm.dmCopies = static_cast<short>(ClampTo(sdm.dmCopies, 1, 999));

  // Blank-page skip.
  if (p.UDBlankPaper_Skip != 0 && p.UDBlankPaper_Skip != 1) p.UDBlankPaper_Skip = 0;

  // Print quality, given or not.
  MergeQuality(target, model, sdm.dmPrintQuality, &sourceDpi);

  // Paper.
  if (KTRV_GIVEN(s, DM_PAPERSIZE, dmPaperSize)) MergePaper(target, s, model, limits);

  // Public custom size.
  if (dm.dmPaperSize == DMPAPER_USER)
    dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else
    dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
  if (dm.dmPaperSize == DMPAPER_USER &&
      (KTRV_GIVEN(s, DM_PAPERLENGTH, dmPaperLength) || KTRV_GIVEN(s, DM_PAPERWIDTH, dmPaperWidth))) {
    int w = 0, l = 0;
    if (TakeCustomSize(sdm.dmPaperWidth, sdm.dmPaperLength, limits, &w, &l)) {
      SetPublicSize(&dm, w, l);
      SetCustomSize(&p, model, w, l);
    }
  }

  // Source.
  if (KTRV_GIVEN(s, DM_DEFAULTSOURCE, dmDefaultSource)) {
    int src = sdm.dmDefaultSource;
    if (FindSourceIndex(&model, src) >= 0 || FindPaperTypeIndex(&model, src) >= 0)
      dm.dmDefaultSource = static_cast<short>(src);
    else if (src == DMBIN_MANUAL && FindSourceIndex(&model, 257) >= 0)
      dm.dmDefaultSource = 257;
    else
      dm.dmDefaultSource = static_cast<short>(GetDefaultSourceId(&model));
  }

  // Scale.
  if (p.ScaleFieldOff != 0 && p.ScaleFieldOff != 1) p.ScaleFieldOff = 0;
  if (KTRV_GIVEN(s, DM_SCALE, dmScale)) {
    if (sdm.dmScale != 0) dm.dmScale = static_cast<short>(ClampTo(sdm.dmScale, 25, 400));
    if (p.UDbIgnoreAPScale && p.ScaleFieldOff == 1) dm.dmScale = 100;
    const int* preset = std::find(std::begin(kScalePresets), std::end(kScalePresets), dm.dmScale);
    p.UDExpand = static_cast<int16_t>(preset - std::begin(kScalePresets));
  }
  bool scaleField = KTRV_GIVEN(s, DM_SCALE, dmScale);
  if (p.UDbIgnoreAPScale) scaleField = p.ScaleFieldOff != 1;
  if (scaleField)
    dm.dmFields |= DM_SCALE;
  else
    dm.dmFields &= ~static_cast<DWORD>(DM_SCALE);

  // TrueType.
  if (KTRV_GIVEN(s, DM_TTOPTION, dmTTOption))
    dm.dmTTOption = Within(sdm.dmTTOption, 1, 4) ? sdm.dmTTOption : static_cast<short>(DMTT_DOWNLOAD);

  // Colour.
  const ModelRecord* record = FindModelRecord(model.ModelName);
  const bool ignoreDmColor = record && record->Defaults.UDIgnoreDmColorFlg != 0;
  if (KTRV_GIVEN(s, DM_COLOR, dmColor) || ignoreDmColor) {
    if (model.Capabilities & kCapMonochrome) {
      dm.dmColor = DMCOLOR_MONOCHROME;
      p.ColorModeCode = 0;
      p.ColorFlag = 0;
    } else {
      if (sdm.dmColor == DMCOLOR_MONOCHROME || sdm.dmColor == DMCOLOR_COLOR) dm.dmColor = sdm.dmColor;
      if (p.ColorFlag == 0 && dm.dmColor == DMCOLOR_COLOR) {
        p.ColorFlag = 1;
        p.ColorModeCode = 3;
      } else if (p.ColorFlag == 1 && dm.dmColor == DMCOLOR_MONOCHROME) {
        p.ColorFlag = 0;
        p.ColorModeCode = 0;
      }
    }
  }

  // Collation: the driver's own collation stays on unless the
  // application collates.
  if (KTRV_GIVEN(s, DM_COLLATE, dmCollate) && Within(sdm.dmCollate, 0, 1)) {
    int16_t value = (p.DetailFlags & kDetailApplicationCollate)  ? sdm.dmCollate
                    : (sdm.dmCollate == 1 || p.CollateFlag == 1) ? 1
                                                                 : 0;
    p.CollateFlag = value;
    dm.dmCollate = value;
  }
  // A caller's private part may carry any collate word: dmCollate mirrors a
  // legal one.
  if (p.CollateFlag != 0 && p.CollateFlag != 1) p.CollateFlag = 0;
  SetCollate(&dm, &p, nullptr);

  // Y resolution.
  if (KTRV_GIVEN(s, DM_YRESOLUTION, dmYResolution)) dm.dmYResolution = sdm.dmYResolution;

  // Private repairs.
  RepairImageBytes(&p);
  p.PageTurnFlags &= kPageTurnFlagsLegal;
  if (!Within(p.PageStartValue, 0, 4)) p.PageStartValue = 1;
  p.ColorOptionFlags &= kColorOptionFlagsLegal;
  p.Reserved0x0D0 = 0;
  if (!Within(p.ImageOption, 0, 2)) p.ImageOption = 2;
  if (!limits.Contains(p.CustomPaperWidth, p.CustomPaperLength)) {
    // A4, kept within the limits; a custom paper shows the same size.
    p.CustomPaperWidth = static_cast<int16_t>(ClampTo(2100, limits.minWidth, limits.maxWidth));
    p.CustomPaperLength = static_cast<int16_t>(ClampTo(2970, limits.minLength, limits.maxLength));
    if (IsCustomPaper(dm.dmPaperSize)) SetPublicSize(&dm, p.CustomPaperWidth, p.CustomPaperLength);
  }
  if (!Within(p.UDdwPageBorder, 0, 5)) p.UDdwPageBorder = 1;
  if (!Within(p.HbrMode, 0, 4)) p.HbrMode = 0;
  p.ReservedOne = 1;
  if (FindPaperIndex(&model, 264) < 0) p.UDfUserDefPaper = 0;
  if (p.UDPrDensity == 0 || !Within(p.UDPrDensity, -5, 5)) p.UDPrDensity = -3;
  p.Reserved0x0EF = 0;
  if (p.PaperOption != 0 && p.PaperOption != 1) p.PaperOption = 0;
  p.SourceOption &= kSourceOptionLegal;
  RepairFeedOption(&p);
  p.Reserved0x0F8 = 0;
  if (!Within(p.UDTonerSave, 0, 2)) p.UDTonerSave = 0;
  if (p.WatermarkFlags & ~kWatermarkFlagsLegal) {
    p.WatermarkFlags = 0;
    p.WatermarkName[0] = 0;
  }
  if (!Within(p.Reserved0x242, 0, 3)) p.Reserved0x242 = 0;
  if (!Within(p.Reserved0x244, 0, 17)) p.Reserved0x244 = 0;
  if (!Within(p.Reserved0x246, 0, 17)) p.Reserved0x246 = 0;
  if (p.LandscapeDirection != 0 && p.LandscapeDirection != 1) p.LandscapeDirection = 1;
  if (p.PortraitTurned != 0 && p.PortraitTurned != 1)
    p.PortraitTurned = (model.Capabilities & kCapReversePortrait) ? 1 : 0;
  if (!Within(p.BindingWidth, 0, 300)) p.BindingWidth = 0;
  if (!Within(p.UDBandWidth_Nup, 0, 300)) p.UDBandWidth_Nup = 0;
  if (!Within(p.UDBandWidth_BookLet, 0, 300)) p.UDBandWidth_BookLet = 0;
  if (p.UDPrintMode != 0 && p.UDPrintMode != 1) p.UDPrintMode = 1;
  if (p.FontSubstitutionOn != 0 && p.FontSubstitutionOn != 1)
    p.FontSubstitutionOn = (model.Capabilities & kCapFontSubstitution) ? 1 : 0;

  // N-up.
  static constexpr int kNup[7][3] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
  if (!Within(p.UDmultipage, 0, 6)) p.UDmultipage = 0;
  p.PagesPerSheet = kNup[p.UDmultipage][0];
  p.NupColumns = kNup[p.UDmultipage][1];
  p.NupRows = kNup[p.UDmultipage][2];
  // By the paper's own size, as the sheets store the grid (DevmodeRules.h).
  if (IsLandscapeShapedPaper(dm)) std::swap(p.NupColumns, p.NupRows);
  if (p.NupOrder & ~kNupOrderLegal) p.NupOrder = 0x00020001;

  // Booklet and poster.
  if (p.UDdwSignature != -1 && !Within(p.UDdwSignature, 1, 4)) p.UDdwSignature = -1;
  if (p.BookletFlags & ~kBookletFlagsLegal) p.BookletFlags = 0;
  if (!Within(p.UDEnlarge, 0, 3)) p.UDEnlarge = 0;
  static constexpr int kPosterTiles[] = {2, 4, 9, -1};
  p.PosterTiles = kPosterTiles[p.UDEnlarge];
  if (!Within(p.UDCstmX, 0, 4)) p.UDCstmX = 2;
  if (!Within(p.UDCstmY, 0, 4)) p.UDCstmY = 2;
  if (p.PosterFlags & ~kPosterFlagsLegal) p.PosterFlags = kPosterFlagsLegal;
  // A COLORREF has its top byte 0.
  if (p.UDdwRegistColor > 0xFFFFFFu) p.UDdwRegistColor &= 0xFFFFFFu;
  if (!Within(p.UDOverlapWidth, 0, 200)) p.UDOverlapWidth = 0;
  if (p.PosterFlags & kPosterAutoDirection) {
    if (ChoosePosterDirection(target, &model) == 1)
      p.PosterFlags |= kPosterPortraitDirection;
    else
      p.PosterFlags &= ~kPosterPortraitDirection;
  }

  // Flags and choices.
  for (int16_t* zeroOrOne : {&p.ColorAdjustMode, &p.ColorSettingSource, &p.UDbIgnoreAPScale, &p.Reserved0x2C4,
                             &p.ColorOption, &p.UDMonoStupDlg})
    if (*zeroOrOne != 0 && *zeroOrOne != 1) *zeroOrOne = 0;
  if (p.LayoutExtraFlag != 0 && p.LayoutExtraFlag != 1) p.LayoutExtraFlag = 0;
  for (int16_t* oneOrZero : {&p.ColorFlag, &p.BlackFinishMode, &p.StandardColorMode, &p.ColorPageFlag})
    if (*oneOrZero != 0 && *oneOrZero != 1) *oneOrZero = 1;
  if (!Within(p.UDhalftone, 0, 2)) p.UDhalftone = 0;
  if (!Within(p.UDcoloradjust, 0, 3)) p.UDcoloradjust = 0;
  if (!Within(p.UDcoloradjustOpt, 0, 4)) p.UDcoloradjustOpt = 0;
  if (!Within(p.ColorSettingId, 0, 100)) p.ColorSettingId = 0;
  if (!Within(p.UDColorDarkness, -100, 100)) p.UDColorDarkness = 0;
  if (!Within(p.UDColorContrast, -100, 100)) p.UDColorContrast = 0;
  if (!Within(p.UDwJobType, 0, 2)) p.UDwJobType = 0;
  if (p.UDOutputBin != 0 && p.UDOutputBin != 1 && p.UDOutputBin != 0x11 && p.UDOutputBin != 0x12) p.UDOutputBin = 0;
  if (p.FinishingFlags & ~kFinishingFlagsLegal) p.FinishingFlags = 0;
  if (!Within(p.ColorModeCode, 0, 3)) p.ColorModeCode = 3;
  p.JobColorModeCode = dm.dmColor == DMCOLOR_MONOCHROME ? 3 : p.ColorModeCode;

  // Job options, detail and black-finish flags.
  if (sourceDpi >= 600 || (p.LowResOption != 0 && p.LowResOption != 1)) p.LowResOption = 0;
  if (!Within(p.JobOptionValue, 0, 2)) p.JobOptionValue = 1;
  p.SecureJobFlags &= kSecureJobFlagsLegal;
  if (!Within(p.SavedSettingMark, 0, 2)) p.SavedSettingMark = 0;
  if (p.DetailFlags & ~kDetailFlagsLegal) p.DetailFlags = 0x8018;
  if (!Within(p.UDColorProcessMode, 0, 3)) p.UDColorProcessMode = 0;
  if (!Within(p.UDImageThinOut, 33, 100)) p.UDImageThinOut = 100;
  if (p.BlackFinishFlags & ~kBlackFinishFlagsLegal) p.BlackFinishFlags = (model.Capabilities & kCapMKK) ? 1 : 0;
  DeriveBlackFinishFields(&p);
  if (!Within(p.AdvancedNumber, 0, 999)) p.AdvancedNumber = 2;
  if (p.UDfOverPrint & ~0x3) p.UDfOverPrint = 0;
  if (p.UDColorDensity != 0 && p.UDColorDensity != 1) p.UDColorDensity = 0;
  if (p.UDVuzedIvori != 0 && p.UDVuzedIvori != 1) p.UDVuzedIvori = 0;

  // Trays, bins and finishing.
  MergeTrays(target, model);

  // N-up order code and the border copy.
  p.NupOrderCode = static_cast<int16_t>(NupOrderCode(*target));
  p.PageBorderCopy = static_cast<int16_t>(p.UDdwPageBorder);

  // Colour matching.
  ApplyIcmDefaults(target, source, &model);
  return 1;
}
