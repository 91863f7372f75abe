// One table drives both the support answer and the size checks: each code
// names the input and output bytes it needs, and DrvEscape checks them
// before a handler runs, so that no handler reads or writes past a caller's
// buffer. Handlers copy what they keep into blocks the PDEV owns.
#include "Escapes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BrushCache.h"
#include "ColourContract.h"
#include "ModuleBinding.h"
#include "Overlay.h"
#include "Pdev.h"
#include "ScreenSelection.h"
#include "SpoolBuffer.h"

namespace {

// Payload rules of a code.
enum : uint32_t {
  kNeedsInput = 0x1,      // an input buffer of at least minIn bytes
  kNeedsOutput = 0x2,     // an output buffer of at least minOut bytes
  kOptionalOutput = 0x4,  // an output buffer is optional, but when given it holds minOut bytes
  kAltDrawOnly = 0x8,     // supported only while the job allows alternate drawing
};

struct EscapeCall {
  PDEV* pdev;
  ULONG code;
  ULONG inBytes;
  const BYTE* in;  // null when the code reads no input
  ULONG outBytes;
  BYTE* out;  // null when no output buffer is given
};

using EscapeHandler = ULONG (*)(const EscapeCall& call);

struct EscapeRule {
  ULONG code;
  uint32_t flags;
  ULONG minIn;
  ULONG minOut;
  EscapeHandler handler;
};

uint32_t ReadU32(const BYTE* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
uint16_t ReadU16(const BYTE* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
void WriteU32(BYTE* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// A zero-filled block of count + 2 bytes holding the bytes: the zero fill
// ends a text. On failure the field is left empty.
ULONG ReplaceText(JobText* field, const BYTE* bytes, ULONG count, uint32_t storedSize) {
  if (field->bytes) GlobalFree(field->bytes);
  *field = JobText{};
  if (count > 0xFFFFFFFFu - 2) return 0;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(count) + 2));
  if (!block) return 0;
  std::memcpy(block, bytes, count);
  field->bytes = block;
  field->size = storedSize;
  return 1;
}
ULONG ReplaceText(JobText* field, const EscapeCall& c) { return ReplaceText(field, c.in, c.inBytes, c.inBytes + 2); }

// ---- Platform escapes -----------------------------------------------------------------------

ULONG QueryEscSupport(const EscapeCall& c) {
  // A 16-bit sender passes a WORD, a 32-bit one a DWORD: a DWORD must match
  // whole, so that 0x10008 is not taken for 8.
  const ULONG asked = c.inBytes >= 4 ? ReadU32(c.in) : ReadU16(c.in);
  return IsEscapeSupported(c.pdev, asked);
}

ULONG SetCopyCount(const EscapeCall& c) {
  c.pdev->copies = std::clamp<uint32_t>(ReadU32(c.in), 1, 99);
  if (c.out) WriteU32(c.out, c.pdev->copies);
  return 1;
}

ULONG PassThrough(const EscapeCall& c) {
  const ULONG count = ReadU16(c.in);
  if (count > c.inBytes - 2) return 0;
  return WriteToSpoolBuffer(c.pdev, c.in + 2, count) ? 1 : 0;
}

// ---- Alternate drawing ---------------------------------------------------------------------

ULONG QueryAltDrawSupport(const EscapeCall& c) {
  if (c.outBytes == 2) {
    const uint16_t value = static_cast<uint16_t>(c.pdev->altDrawAllowed);
    std::memcpy(c.out, &value, sizeof value);
  } else if (c.outBytes == 4) {
    WriteU32(c.out, c.pdev->altDrawAllowed);
  }
  return 1;
}

// Lines of a K page plane: one more than the page, twice at 600x1200 and
// four times at 300 dpi drawn doubled.
SIZE_T KPlaneBytes(const PDEV* pdev) {
  SIZE_T lines = static_cast<SIZE_T>(pdev->planeHeight) + 1;
  if (pdev->resolutionFlags & kResolutionDoubled300)
    lines *= 4;
  else if (pdev->resolutionFlags & kResolution600x1200)
    lines *= 2;
  return lines * pdev->planeBytesPerLine;
}

ULONG SetAltDrawMode(const EscapeCall& c) {
  PDEV* pdev = c.pdev;
  if (c.inBytes == 2 || c.inBytes == 4) pdev->altDrawMode = static_cast<int16_t>(ReadU16(c.in));
  const int16_t mode = pdev->altDrawMode;
  if (mode < 0 || mode > 2) return 1;
  ClearBrushCache(pdev->brushCache);
  pdev->solidBrushColor = -1;
  BYTE*& current = pdev->planes.plane[kPlaneK];
  BYTE*& setAside = pdev->planes.plane[kPlaneSetAsideK];
  if (mode == 1) {
    // Only a page that has a K plane can set one aside.
    if (setAside || !current) return 1;
    // The fresh plane stands in for the page's K plane, so it is never
    // smaller than that plane: the renderers address both alike.
    const SIZE_T bytes = std::max(KPlaneBytes(pdev), GlobalSize(current));
    auto* fresh = bytes ? static_cast<BYTE*>(GlobalAlloc(GPTR, bytes)) : nullptr;
    if (!fresh) return 0;
    setAside = current;
    current = fresh;
  } else if (setAside) {
    if (current) GlobalFree(current);
    current = setAside;
    setAside = nullptr;
  }
  return 1;
}

ULONG GetModelInfo(const EscapeCall& c) {
  const PrinterInfo* info = c.pdev->printerInfo;
  if (!info) return 0;
  BYTE answer[kModelInfoBytes] = {};
  // The stored name need not be terminated within its 64 units.
  const auto* name = reinterpret_cast<const WCHAR*>(info->DotpenFontName);
  int units = 0;
  while (units < 64 && name[units]) ++units;
  if (units > 0) {
    std::vector<char> ansi(128 + 1, 0);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, name, units, ansi.data(), 128, nullptr, nullptr);
    std::memcpy(answer, ansi.data(), static_cast<std::size_t>(std::clamp(bytes, 0, 63)));
  }
  WriteU32(answer + 64, static_cast<uint32_t>(static_cast<int32_t>(info->DotpenFontFontSize)));
  WriteU32(answer + 68, static_cast<uint32_t>(static_cast<int32_t>(info->DotpenFontSizeUnit)));
  std::memcpy(c.out, answer, sizeof answer);
  return 1;
}

// ---- Switches and job data -----------------------------------------------------------------

ULONG BeginDpaRop(const EscapeCall& c) {
  c.pdev->state |= kStateBeginDpaRop;
  return 1;
}
ULONG EndDpaRop(const EscapeCall& c) {
  c.pdev->state &= ~kStateBeginDpaRop;
  return 1;
}

ULONG SetSecureJobName(const EscapeCall& c) { return ReplaceText(&c.pdev->secureJobName, c); }
ULONG SetExtraJobData(const EscapeCall& c) { return ReplaceText(&c.pdev->extraJobData, c); }

int JobTextSlot(ULONG code) {
  switch (code) {
    case ESC_SETJOBACCOUNTID: return kAccountId;
    case ESC_SETJOBACCOUNTUSERID: return kAccountUserId;
    case ESC_SETJOBACCOUNTJOBNAME: return kAccountJobName;
    case ESC_SETJOBACCOUNTUSERID2: return kAccountUserId2;
    default: return kAuxDocumentName + static_cast<int>(code - ESC_SETAUXDOCUMENTNAME);
  }
}
ULONG SetJobText(const EscapeCall& c) {
  const bool emptyRefused =
      c.code == ESC_SETJOBACCOUNTID || c.code == ESC_SETJOBACCOUNTUSERID || c.code == ESC_SETJOBACCOUNTJOBNAME;
  if (emptyRefused && c.in[0] == 0) return 0;
  return ReplaceText(&c.pdev->jobTexts[JobTextSlot(c.code)], c);
}

ULONG GetJobId(const EscapeCall& c) {
  WriteU32(c.out, c.pdev->jobId);
  return 1;
}

ULONG DevicePatterns(const EscapeCall& c) {
  uint16_t& flags = c.pdev->devmode.Private.DevicePatternFlags;
  if (c.code == ESC_SETDEVICEPATTERNS) flags |= kDevicePatternsSet;
  if (c.code == ESC_CLEARDEVICEPATTERNS) flags &= static_cast<uint16_t>(~kDevicePatternsSet);
  return flags;
}

ULONG SetFirstPageMode(const EscapeCall& c) {
  c.pdev->firstPageMode = ReadU32(c.in);
  return 1;
}

ULONG SetOverlayBitmap(const EscapeCall& c) {
  // The bitmap is checked once here and again at every merge: what is kept
  // must describe no more rows than it holds.
  if (!ValidateOverlayDib(c.in, c.inBytes, nullptr)) return 0;
  auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, c.inBytes));
  if (!copy) return 0;
  std::memcpy(copy, c.in, c.inBytes);
  if (c.pdev->overlayBitmap) GlobalFree(c.pdev->overlayBitmap);
  c.pdev->overlayBitmap = copy;
  return 1;
}

ULONG SetOverlayPosition(const EscapeCall& c) {
  c.pdev->overlayX = static_cast<int32_t>(ReadU32(c.in));
  c.pdev->overlayY = static_cast<int32_t>(ReadU32(c.in + 4));
  return 1;
}

ULONG SetKeyCommand(const EscapeCall& c) {
  c.pdev->keyCommand = ReadU32(c.in);
  return 1;
}

ULONG SetJobInfoCommand(const EscapeCall& c) { return ReplaceText(&c.pdev->jobInfoCommand, c.in, c.inBytes, c.inBytes); }

ULONG SetPaperSizeUnit(const EscapeCall& c) {
  c.pdev->paperSizeUnit = static_cast<int16_t>(c.inBytes & 0xFFFF);
  return 1;
}

ULONG SetApplicationName(const EscapeCall& c) {
  JobText& field = c.pdev->applicationName;
  if (field.bytes) GlobalFree(field.bytes);
  field = JobText{};
  if (c.inBytes > 0xFFFFFFFFu - 2) return 0;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(c.inBytes) + 2));
  if (!block) return 0;
  // The text ends at its terminator or at the end of the input, whichever
  // comes first; read through an aligned copy.
  std::vector<WCHAR> text(c.inBytes / sizeof(WCHAR) + 1, 0);
  std::memcpy(text.data(), c.in, c.inBytes / sizeof(WCHAR) * sizeof(WCHAR));
  int units = 0;
  while (static_cast<std::size_t>(units) + 1 < text.size() && text[static_cast<std::size_t>(units)]) ++units;
  if (units > 0) {
    const int room = static_cast<int>(std::min<ULONG>(c.inBytes, 0x7FFFFFFF));
    if (WideCharToMultiByte(CP_ACP, 0, text.data(), units, reinterpret_cast<char*>(block), room, nullptr, nullptr) <=
        0)
      std::memset(block, 0, static_cast<std::size_t>(c.inBytes) + 2);
  }
  field.bytes = block;
  field.size = c.inBytes + 2;
  return 1;
}

ULONG SetSpoolDataType(const EscapeCall& c) {
  c.pdev->spoolDataType = c.inBytes == 0 ? 1 : 0;
  return 1;
}

// ---- Colour transforms ----------------------------------------------------------------------

struct TransformTarget {
  ULONG code;
  int slot;    // stored block
  int handle;  // transform handle
  bool deferrable;
};
constexpr TransformTarget kTransformTargets[] = {
    {ESC_SETCOLORTRANSFORM0, 0, 0, true},         {ESC_SETCOLORTRANSFORM1, 1, 1, true},
    {ESC_SETCOLORTRANSFORM2, 2, 2, false},        {ESC_SETFIRSTPAGETRANSFORM0, 3, 0, false},
    {ESC_SETFIRSTPAGETRANSFORM1, 4, 1, false},    {ESC_SETFIRSTPAGETRANSFORM2, 5, 2, false},
    {ESC_SETALTCOLORTRANSFORM0, 6, 3, true},      {ESC_SETALTCOLORTRANSFORM1, 7, 4, true},
    {ESC_SETALTCOLORTRANSFORM2, 8, 5, false},     {ESC_SETALTFIRSTPAGETRANSFORM0, 9, 3, false},
    {ESC_SETALTFIRSTPAGETRANSFORM1, 10, 4, false}, {ESC_SETALTFIRSTPAGETRANSFORM2, 11, 5, false},
};

ULONG SetColorTransform(const EscapeCall& c) {
  const TransformTarget* target = nullptr;
  for (const TransformTarget& t : kTransformTargets)
    if (t.code == c.code) target = &t;
  if (!target) return 0;
  PDEV* pdev = c.pdev;
  TransformBlockCopy& slot = pdev->transformSlots.slots[target->slot];
  if (slot.bytes) return 1;  // the first block of a job stays
  // The block's own size word decides what the colour module reads: it must
  // be a whole header and lie within what the escape carried.
  if (ReadU32(c.in) < kTransformBlockHeaderBytes) return 0;
  BYTE* copy = CopyTransformBlock(c.in, c.inBytes);
  if (!copy) return 0;
  slot.bytes = copy;
  slot.size = c.inBytes;
  const bool deferred = target->deferrable && pdev->firstPageMode != 0;
  const ColorModuleBinding& module = pdev->colorModule;
  if (!deferred && module.module && module.CopyColorTransformMToH && !MakeTransformHandle(pdev, target->handle, copy))
    return 0;
  return 1;
}

// ---- Tone curves ----------------------------------------------------------------------------

// The screens were built from this job's own curves: later curve escapes
// of the job are ignored (the sender's later sends are for other pages).
// A new job (another jobId) gets its curves applied again.
bool JobCurvesApplied(const PDEV* pdev) { return pdev->curvesJobApplied && pdev->curvesJobId == pdev->jobId; }

ULONG SetToneCurves(const EscapeCall& c) {
  PDEV* pdev = c.pdev;
  if (JobCurvesApplied(pdev)) return 1;
  GammaResource curves;
  CopyGammaResource(&curves, c.in, c.inBytes);
  if (c.code == ESC_SETTONECURVES) {
    // Kept for every later build of the job's screens; in first-page mode
    // they are the curves of the pages after the first and wait for them.
    pdev->toneCurves = curves;
    if (pdev->firstPageMode == 1) return 1;
  }
  const bool built = BuildJobScreens(pdev, &curves.curves[0][0]);
  // Cached brush tiles were screened with the old sets.
  ClearBrushCache(pdev->brushCache);
  if (!built) {
    // Without its screens the job would print without these curves.
    FailJob(pdev, GetLastError());
    return 0;
  }
  pdev->curvesJobId = pdev->jobId;
  pdev->curvesJobApplied = 1;
  return 1;
}

// The K curve goes to the monochrome screens at once; a deferred mono curve
// would have to take the job's colour curves' place, so none is deferred.
ULONG SetMonoToneCurve(const EscapeCall& c) {
  PDEV* pdev = c.pdev;
  if (JobCurvesApplied(pdev)) return 1;
  GammaResource curves{};
  std::memcpy(curves.curves[3], c.in, std::min<ULONG>(c.inBytes, kMonoToneCurveBytes));
  const bool built = BuildMonoJobScreens(pdev, &curves.curves[0][0]);
  ClearBrushCache(pdev->brushCache);
  if (!built) {
    FailJob(pdev, GetLastError());
    return 0;
  }
  return 1;
}

// ---- The table -------------------------------------------------------------------------------

constexpr EscapeRule kRules[] = {
    {QUERYESCSUPPORT, kNeedsInput, 2, 0, QueryEscSupport},
    {SETCOPYCOUNT, kNeedsInput | kOptionalOutput, 4, 4, SetCopyCount},
    {PASSTHROUGH, kNeedsInput, 2, 0, PassThrough},
    {ESC_QUERYALTDRAWSUPPORT, kNeedsOutput | kAltDrawOnly, 0, 1, QueryAltDrawSupport},
    {ESC_SETALTDRAWMODE, kNeedsInput | kAltDrawOnly, 1, 0, SetAltDrawMode},
    {ESC_GETMODELINFO, kNeedsOutput | kAltDrawOnly, 0, kModelInfoBytes, GetModelInfo},
    {ESC_BEGINDPAROP, 0, 0, 0, BeginDpaRop},
    {ESC_ENDDPAROP, 0, 0, 0, EndDpaRop},
    {ESC_SETSECUREJOBNAME, kNeedsInput, 1, 0, SetSecureJobName},
    {ESC_SETEXTRAJOBDATA, kNeedsInput, 1, 0, SetExtraJobData},
    {ESC_SETJOBACCOUNTID, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETJOBACCOUNTUSERID, kNeedsInput, 1, 0, SetJobText},
    {ESC_GETJOBID, kNeedsOutput, 0, 4, GetJobId},
    {ESC_SETJOBACCOUNTJOBNAME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETJOBACCOUNTUSERID2, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETAUXDOCUMENTNAME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETAUXUSERNAME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETAUXCOMPUTERNAME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETAUXRECEPTIONTIME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETAUXPORTNAME, kNeedsInput, 1, 0, SetJobText},
    {ESC_SETDEVICEPATTERNS, 0, 0, 0, DevicePatterns},
    {ESC_CLEARDEVICEPATTERNS, 0, 0, 0, DevicePatterns},
    {ESC_QUERYDEVICEPATTERNS, kNeedsInput, 1, 0, DevicePatterns},
    {ESC_SETCOLORTRANSFORM0, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETCOLORTRANSFORM1, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETFIRSTPAGETRANSFORM0, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETFIRSTPAGETRANSFORM1, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETTONECURVES, kNeedsInput, 1, 0, SetToneCurves},
    {ESC_SETFIRSTPAGETONECURVES, kNeedsInput, 1, 0, SetToneCurves},
    {ESC_SETFIRSTPAGEMODE, kNeedsInput, 4, 0, SetFirstPageMode},
    {ESC_SETCOLORTRANSFORM2, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETFIRSTPAGETRANSFORM2, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETOVERLAYBITMAP, kNeedsInput, 1, 0, SetOverlayBitmap},
    {ESC_SETOVERLAYPOSITION, kNeedsInput, 8, 0, SetOverlayPosition},
    {ESC_SETKEYCOMMAND, kNeedsInput, 4, 0, SetKeyCommand},
    {ESC_SETJOBINFOCOMMAND, kNeedsInput, 1, 0, SetJobInfoCommand},
    {ESC_SETALTCOLORTRANSFORM0, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETALTCOLORTRANSFORM1, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETALTCOLORTRANSFORM2, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETALTFIRSTPAGETRANSFORM0, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETALTFIRSTPAGETRANSFORM1, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETALTFIRSTPAGETRANSFORM2, kNeedsInput, 4, 0, SetColorTransform},
    {ESC_SETMONOTONECURVE, kNeedsInput, 1, 0, SetMonoToneCurve},
    {ESC_SETFIRSTPAGEMONOTONECURVE, kNeedsInput, 1, 0, SetMonoToneCurve},
    // The value travels in the input length; the interface DLL sends no
    // data, other senders a buffer: neither is read.
    {ESC_SETPAPERSIZEUNIT, 0, 0, 0, SetPaperSizeUnit},
    {ESC_SETAPPLICATIONNAME, kNeedsInput, 1, 0, SetApplicationName},
    {ESC_SETSPOOLDATATYPE, 0, 0, 0, SetSpoolDataType},
};

const EscapeRule* FindRule(ULONG code) {
  for (const EscapeRule& rule : kRules)
    if (rule.code == code) return &rule;
  return nullptr;
}

}  // namespace

ULONG IsEscapeSupported(const PDEV* pdev, ULONG code) {
  const EscapeRule* rule = FindRule(code);
  if (!rule || !pdev) return 0;
  if ((rule->flags & kAltDrawOnly) && pdev->altDrawAllowed != 1) return 0;
  return 1;
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev || !IsEscapeSupported(pdev, iEsc)) return 0;
  const EscapeRule& rule = *FindRule(iEsc);
  EscapeCall call{pdev, iEsc, cjIn, nullptr, cjOut, nullptr};
  if (rule.flags & kNeedsInput) {
    if (!pvIn || cjIn < std::max<ULONG>(rule.minIn, 1)) return 0;
    call.in = static_cast<const BYTE*>(pvIn);
  }
  if (rule.flags & kNeedsOutput) {
    if (!pvOut || cjOut < std::max<ULONG>(rule.minOut, 1)) return 0;
    call.out = static_cast<BYTE*>(pvOut);
  } else if ((rule.flags & kOptionalOutput) && cjOut) {
    if (!pvOut || cjOut < rule.minOut) return 0;
    call.out = static_cast<BYTE*>(pvOut);
  }
  return rule.handler(call);
}

ULONG DrvDrawEscape(SURFOBJ*, ULONG iEsc, CLIPOBJ*, RECTL*, ULONG cjIn, PVOID pvIn) {
  if (iEsc != QUERYESCSUPPORT || !pvIn || cjIn < 2) return 0;
  return ReadU16(static_cast<const BYTE*>(pvIn)) == QUERYESCSUPPORT ? 1 : 0;
}

const uint8_t* JobToneCurves(const PDEV* pdev) {
  if (!pdev) return kNoToneCurves;
  const uint8_t* bytes = &pdev->toneCurves.curves[0][0];
  const bool none = std::all_of(bytes, bytes + kGammaResourceBytes, [](uint8_t b) { return b == 0; });
  return none ? kNoToneCurves : bytes;
}
