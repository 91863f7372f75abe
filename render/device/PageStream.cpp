/*
 * Writes one page's printer stream: the job header once per job, then each page's settings, media
 * name and plane headers, its plane blocks raw or through a per-plane JBIG encoder, and its end
 * record. StartPageStream writes one plane header per plane through WritePlaneHeader, which also
 * opens that plane's encoder when compressing. WritePlaneBlock then sends each block of
 * blockLineCount lines, and FinishPagePlanes pads and sends the last block before WritePageEnd
 * closes the page. Encoder output comes back through JbigOutputCallback as records tagged with
 * pdev->encodePlane, and it goes straight to the spooler, so buffered bytes must be flushed before
 * it. The calls share pageBlank, pageOpen, the state bits and the blocks in the PDEV.
 */
#include "PageStream.h"

#include <algorithm>
#include <cstring>

#include "Boundary.h"
#include "ModuleBinding.h"
#include "PageLayout.h"
#include "PjlStream.h"
#include "ScreenSelection.h"
#include "SpoolBuffer.h"

namespace {

// Used when pdev->blockLines is 0; it is also the padding target of the last block.
constexpr uint32_t kDefaultBlockLines = 256;
constexpr BYTE kBihOptions = 0x48;  // LRLTWO and TPBON
constexpr BYTE kBihMx = 16;
constexpr uint32_t kBihBytes = 20;

bool OutputFailed(const PDEV* pdev) { return (pdev->state & kStateOutputFailed) != 0; }
// Both resolutions double the line count announced in the plane header.
bool Doubled(const PDEV* pdev) {
  return (pdev->resolutionFlags & (kResolution600x1200 | kResolutionDoubled300)) != 0;
}
bool TwoBit(const PDEV* pdev) { return (pdev->resolutionFlags & kResolutionTwoBit) != 0; }
uint32_t BlockLinesOf(const PDEV* pdev) { return pdev->blockLines ? pdev->blockLines : kDefaultBlockLines; }

// Plane parameters of one resolution class: C, M, Y, K and the K of a
// one-plane page.
struct PlaneParameters {
  // One value per plane goes into the plane header's parameter word, and its low byte is handed to
  // the encoder; the 300 and 600 rows are equal.
  uint32_t c, m, y, k, kAlone;
};
constexpr PlaneParameters k300Parameters{13, 13, 16, 20, 16};
constexpr PlaneParameters k600Parameters{13, 13, 16, 20, 16};
constexpr PlaneParameters k600x1200Parameters{20, 20, 12, 20, 12};
constexpr PlaneParameters kTwoBitParameters{13, 13, 16, 20, 12};

struct ResolutionMode {
  uint32_t mode;
  const PlaneParameters* parameters;
};

// The mode is 0 at 300 dpi, 0x11 for doubled 300 or plain 600, and 0x21 for 600 x 1200. Two-bit
// pages put the low nibble of twoBitMode in bits 4-7 plus 1, so twoBitMode 3 gives 0x31.
// Compression adds bit 15, so 600 compressed is 0x8011. Doubled 300 takes the 600 parameters.
ResolutionMode ModeOf(const PDEV* pdev) {
  ResolutionMode r{};
  if (pdev->resolution == 300) {
    r = (pdev->resolutionFlags & kResolutionDoubled300) ? ResolutionMode{0x11, &k600Parameters}
                                                         : ResolutionMode{0, &k300Parameters};
  } else if (TwoBit(pdev)) {
    r = ResolutionMode{((pdev->twoBitMode & 0xF) << 4) | 1, &kTwoBitParameters};
  } else if (pdev->resolutionFlags & kResolution600x1200) {
    r = ResolutionMode{0x21, &k600x1200Parameters};
  } else {
    r = ResolutionMode{0x11, &k600Parameters};
  }
  if (pdev->compress) r.mode |= 0x8000;
  return r;
}

// At 300 dpi both paper adjustments can apply and are made before the doubling: planeWidth 2400
// with paperKind6 gives (2400 + 307) * 2 = 5414. At other resolutions paperKind6 excludes
// paperKind7.
uint32_t WidthWord(const PDEV* pdev) {
  int64_t width = pdev->planeWidth;
  const bool turned = IsPageTurned(pdev);
  if (pdev->resolution == 300) {
    if (pdev->paperKind6 == 1) width += 307;
    if (pdev->paperKind7 == 1) width += turned ? 35 : -35;
    if (pdev->resolutionFlags & kResolutionDoubled300) width *= 2;
  } else if (pdev->paperKind6 == 1) {
    width += 614;
  } else if (pdev->paperKind7 == 1) {
    width += turned ? 70 : -70;
  }
  return static_cast<uint32_t>(width);
}

// The 20-byte JBIG bi-level image header: DL and D stay 0, P is 1, XD and YD are big-endian words,
// L0 is 256 lines per stripe, MX is 16, and MY and the order byte are 0.
void PutBih(BYTE* at, uint32_t xd, uint32_t yd) {
  std::memset(at, 0, kBihBytes);
  at[2] = 1;  // P
  PutU32BE(at + 4, xd);
  PutU32BE(at + 8, yd);
  PutU32BE(at + 12, 256);  // L0
  at[16] = kBihMx;
  at[19] = kBihOptions;
}

// Without a set capacity the buffer holds blockLines + 1 lines: with the default 256 lines and 600
// bytes per line that is 257 * 600 = 154200 bytes.
std::size_t BufferBytes(const PDEV* pdev, const PlaneBlockBuffer* block) {
  if (block->capacity) return block->capacity;
  return static_cast<std::size_t>(BlockLinesOf(pdev) + 1) * pdev->planeBytesPerLine;
}

void ResetBlock(const PDEV* pdev, PlaneBlockBuffer* block) {
  block->filled = 0;
  block->cursor = block->base;
  if (block->base) std::memset(block->base, 0, BufferBytes(pdev, block));
}

// Closes every open encoder; the module pads each plane with white to its
// YD, the pieces going out under their own plane code. An encoder that
// reports its plane incomplete ends the output: the data no longer match
// the header.
void CloseEncoders(PDEV* pdev) {
  // encodePlane is set first so that the closing pieces the callback receives are recorded under
  // this plane's code.
  for (uint32_t plane = 0; plane < 4; ++plane) {
    JbigEncoderHandle& encoder = pdev->encoders[plane];
    if (!encoder) continue;
    pdev->encodePlane = plane;
    const JBIGlibEndEncodeFn end = pdev->compressModule.JBIGlibEndEncode;
    // A missing end function counts as a failed close, and the handle is dropped either way.
    if (!end || end(encoder, JBIGLIB_MODE) == JBIGLIB_END_FAILED) FailJob(pdev, GetLastError());
    encoder = nullptr;
  }
}

// A record header of up to five words through the spool buffer.
BOOL WriteWords(PDEV* pdev, std::initializer_list<uint32_t> words) {
  BYTE bytes[4 * 5];
  // More than five words writes nothing and returns 0.
  if (words.size() > 5) return 0;
  BYTE* at = bytes;
  for (uint32_t word : words) PutU32BE(at, word), at += 4;
  return WriteToSpoolBuffer(pdev, bytes, static_cast<DWORD>(at - bytes));
}

// Raw block: `lines` lines of `lineBytes`, read `stride` apart from the
// buffer while it holds them, white after.
bool WriteRawLines(PDEV* pdev, const PlaneBlockBuffer* block, uint32_t lines, uint32_t lineBytes, uint32_t stride,
                   bool* ink) {
  // Lines the buffer does not hold are sent as zeros, in pieces of at most 1024 bytes. Only bytes
  // taken from the buffer can set *ink.
  static const BYTE kWhite[1024] = {};
  const std::size_t held = block->base ? BufferBytes(pdev, block) : 0;
  auto white = [&](std::size_t count) {
    while (count) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, sizeof kWhite));
      if (!WriteToSpoolBuffer(pdev, kWhite, piece)) return false;
      count -= piece;
    }
    return true;
  };
  auto send = [&](const BYTE* bytes, std::size_t count) {
    if (!*ink) *ink = std::any_of(bytes, bytes + count, [](BYTE b) { return b != 0; });
    return WriteToSpoolBuffer(pdev, bytes, static_cast<DWORD>(count)) != 0;
  };
  // When lines are packed with no gap, the held part goes out in one write. Otherwise each line's
  // first lineBytes bytes are sent, as with two-bit non-banding pages whose lineBytes is half the
  // stride.
  if (lineBytes == stride) {
    const std::size_t total = static_cast<std::size_t>(lines) * lineBytes;
    const std::size_t fromBuffer = std::min(total, held);
    if (fromBuffer && !send(block->base, fromBuffer)) return false;
    return white(total - fromBuffer);
  }
  for (uint32_t line = 0; line < lines; ++line) {
    const std::size_t at = static_cast<std::size_t>(line) * stride;
    if (at + lineBytes <= held) {
      if (!send(block->base + at, lineBytes)) return false;
    } else if (!white(lineBytes)) {
      return false;
    }
  }
  return true;
}

// The callback the compression module calls, behind the boundary: an
// exception in it ends the job's output with its cause.
void JbigOutput(JbigOutputChunk* first, DWORD total, void* context) {
  ktrv::AtBoundaryVoid([&] { JbigOutputCallback(first, total, context); },
                       [&] {
                         if (PDEV* pdev = CheckedPdev(context)) FailJob(pdev, ktrv::ErrorOfCurrentException());
                       });
}

}  // namespace

uint32_t BlockLineBytes(const PDEV* pdev) {
  // Two-bit pages outside banding send half of each buffer line.
  if (TwoBit(pdev) && !IsBandingMode(pdev)) return pdev->planeBytesPerLine / 2;
  return pdev->planeBytesPerLine;
}

uint32_t PlaneHeaderLines(const PDEV* pdev) {
  // Example: planeHeight 1000 doubled gives 2000, which rounds up to 2048. The result is at least
  // planeLines and capped at 0xFFFFFF00, itself a multiple of 256, so YD always covers whole
  // 256-line stripes.
  uint64_t lines = pdev->planeHeight;
  if (Doubled(pdev)) lines *= 2;
  if (TwoBit(pdev)) lines *= 4;
  lines = (lines + 255) / 256 * 256;
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(lines, pdev->planeLines), 0xFFFFFF00u));
}

BOOL WriteJobHeaderIfDue(PDEV* pdev, BOOL* written) {
  if (written) *written = FALSE;
  if (!pdev) return 0;
  // The due bit is cleared whether or not the header goes out, so it is considered once, and only
  // while no page has been sent.
  const bool due = (pdev->state & kStateJobHeaderDue) && pdev->pagesSent == 0;
  pdev->state &= ~kStateJobHeaderDue;
  // Not being due is success unless output has already failed.
  if (!due) return OutputFailed(pdev) ? 0 : 1;
  if (!WritePjlJobHeader(pdev)) return 0;
  pdev->state |= kStateJobBegun;
  if (written) *written = TRUE;
  return 1;
}

BOOL StartPageStream(PDEV* pdev, BOOL firstPage) {
  if (!pdev || OutputFailed(pdev)) return 0;
  const DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;

  // 1-3: paper source, media and the PJL paper row.
  const bool cover = pdev->pagesSent == 0 && p.UDCoverPrint != 0;
  int source = dm.dmDefaultSource, media = p.MediaTypeId;
  if (cover) {
    source = p.CoverSourceId;
    media = p.UDCoverPrintThick;
    pdev->state |= kStatePageSettingsAgain;
  }
  PageStreamSettings settings{};
  MapTrayAndMedia(source, media, pdev, &settings);
  const uint32_t tray = settings.trayKind;
  // An A4 page with paperKind7 on trays 1, 259 or 260 is looked up as row 256 instead of
  // DMPAPER_A4.
  const bool a4AsCustom = pdev->paperKind7 == 1 && dm.dmPaperSize == DMPAPER_A4 &&
                          (tray == 1 || tray == 259 || tray == 260);
  settings.paperRow = FindPjlPaperRow(a4AsCustom ? 256 : dm.dmPaperSize);
  const int rowId = PjlPaperTable()[settings.paperRow].paperId;
  settings.customSize = IsCustomSizePaper(rowId) ? 1 : 0;
  // The unit is only ever set to 1 here, never reset.
  if (IsInchPaper(rowId)) pdev->paperSizeUnit = 1;

  // 4: the page settings block.
  const bool booklet = IsBooklet(pdev);
  // Settings are repeated on the page after the cover, which is page 1 normally and page 2 for
  // booklets.
  const bool settingsDue = firstPage || (pdev->state & kStatePageSettingsAgain) ||
                           (pdev->pagesSent == 1 && p.UDCoverPrint && !booklet) ||
                           (pdev->pagesSent == 2 && p.UDCoverPrint && booklet);
  pdev->state &= ~kStatePageSettingsAgain;
  if (settingsDue && !WritePjlPageSettings(pdev, &settings, firstPage)) return 0;

  // 5-6.
  pdev->pageBlank = 1;
  pdev->pageOpen = 1;
  // strnlen stops at the maximum + 1, so an over-long name is caught and skipped. A 5-byte name
  // writes the words 21, 2, 1, 5 and then its bytes.
  const std::size_t nameLength = settings.displayName ? ::strnlen(settings.displayName, kMaxMediaNameLength + 1) : 0;
  if (nameLength >= 1 && nameLength <= kMaxMediaNameLength) {
    const uint32_t length = static_cast<uint32_t>(nameLength);
    if (!WriteWords(pdev, {length + 16, 2, 1, length}) ||
        !WriteToSpoolBuffer(pdev, settings.displayName, static_cast<DWORD>(length)))
      return 0;
  }

  // 7-8: the plane headers.
  const ResolutionMode r = ModeOf(pdev);
  // C, M and Y are written only for colour jobs with ink in the 0xE bits of inkMask, or when
  // banding. The plane index sits in bits 16-23 of the format word, where WritePlaneHeader reads
  // it back: plane 2 at 600 dpi compressed gives 0x04028011.
  const bool fourPlanes = IsColourJob(pdev) && ((pdev->inkMask & 0xE) || IsBandingMode(pdev));
  if (fourPlanes) {
    const PlaneParameters& q = *r.parameters;
    const uint32_t parameters[4] = {q.c, q.m, q.y, q.k};
    for (uint32_t plane = 0; plane < 4; ++plane) {
      if (!WritePlaneHeader(pdev, 0x04000000u | (plane << 16) | r.mode, parameters[plane] | pdev->duplexSide))
        return 0;
    }
  } else {
    // The K-only header uses plane byte 3. Its failure is reported through the output-failed test
    // at the end.
    WritePlaneHeader(pdev, 0x01030000u | r.mode, r.parameters->kAlone | pdev->duplexSide);
  }

  // 9: the cover is a simplex sheet; the next page starts a front side.
  if ((dm.dmFields & DM_DUPLEX) && dm.dmDuplex != DMDUP_SIMPLEX && cover && !booklet) pdev->duplexSide = 0;
  return OutputFailed(pdev) ? 0 : 1;
}

BOOL WritePlaneHeader(PDEV* pdev, uint32_t formatWord, uint32_t parameter) {
  if (!pdev || OutputFailed(pdev)) return 0;
  const uint32_t plane = (formatWord >> 16) & 0xFF;
  const uint32_t lines = PlaneHeaderLines(pdev);
  BYTE record[kPlaneHeaderRecordBytes];
  BYTE* at = record;
  // Six big-endian words, then the parameter in little-endian byte order, then the BIH length and
  // the BIH, with XD planeBitsPerLine and YD from PlaneHeaderLines.
  for (uint32_t word : {kPlaneHeaderRecordBytes, 0u, 16u, formatWord, WidthWord(pdev), 0u}) PutU32BE(at, word), at += 4;
  for (int i = 0; i < 4; ++i) *at++ = static_cast<BYTE>(parameter >> (8 * i));
  PutU32BE(at, kBihBytes), at += 4;
  PutBih(at, pdev->planeBitsPerLine, lines);
  if (!WriteToSpoolBuffer(pdev, record, sizeof record)) return 0;

  if (pdev->compress) {
    // Only planes 0-3 have encoders; any other plane code ends the output.
    if (plane >= 4) {
      pdev->state |= kStateOutputFailed;
      return 0;
    }
    pdev->encodePlane = plane;
    if (!pdev->encoders[plane]) {
      const JBIGlibInitEncodeFn init = pdev->compressModule.JBIGlibInitEncode;
      // The encoder reads the BIH just placed in record at `at`, and takes the parameter's low
      // byte.
      pdev->encoders[plane] = init ? init(at, static_cast<BYTE>(parameter), &JbigOutput, pdev, JBIGLIB_MODE) : nullptr;
      if (!pdev->encoders[plane]) {
        FailJob(pdev, GetLastError());
        return 0;
      }
    }
    // The encoder's pieces bypass the buffer: the header must be out first.
    FlushSpoolBuffer(pdev);
  }
  return OutputFailed(pdev) ? 0 : 1;
}

BOOL WritePlaneBlock(PDEV* pdev, uint32_t planeCode, PlaneBlockBuffer* block) {
  if (!pdev || !block) return 0;
  // The top byte of planeCode selects the encoder, so kPlaneCode values carry the plane index
  // there.
  const uint32_t plane = planeCode >> 24;
  const uint32_t lines = pdev->blockLineCount;
  if (!OutputFailed(pdev)) {
    if (!pdev->compress) {
      const uint32_t lineBytes = BlockLineBytes(pdev);
      const uint64_t n = static_cast<uint64_t>(lines) * lineBytes;
      bool ink = false;
      // The record length must fit in 32 bits together with its header; otherwise output fails and
      // nothing is sent.
      if (n > 0xFFFFFFFFull - kPlaneBlockHeaderBytes) {
        pdev->state |= kStateOutputFailed;
      } else if (WriteWords(pdev, {static_cast<uint32_t>(n) + kPlaneBlockHeaderBytes, 1, 4, planeCode,
                                   static_cast<uint32_t>(n)})) {
        WriteRawLines(pdev, block, lines, lineBytes, pdev->planeBytesPerLine, &ink);
      }
      // Only the raw path clears pageBlank here; compressed ink is seen in the callback.
      if (ink) pdev->pageBlank = 0;
    } else {
      JbigEncoderHandle encoder = plane < 4 ? pdev->encoders[plane] : nullptr;
      const JBIGlibDoEncodeFn encode = pdev->compressModule.JBIGlibDoEncode;
      if (!encoder || !encode) {
        pdev->state |= kStateOutputFailed;
      } else if (lines) {
        pdev->encodePlane = plane;
        // -1: the encoder failed (its plane can no longer be completed).
        // Lines past YD cannot arrive: YD covers the page's lines.
        if (!block->base || encode(encoder, block->base, pdev->planeBytesPerLine, lines, JBIGLIB_MODE) < 0)
          FailJob(pdev, GetLastError());
      }
    }
  }
  ResetBlock(pdev, block);
  return OutputFailed(pdev) ? 0 : 1;
}

void JbigOutputCallback(JbigOutputChunk* first, DWORD total, void* context) {
  PDEV* pdev = static_cast<PDEV*>(context);
  if (!pdev) return;
  if (first && total) {
    // The record announces the bytes the list really holds, so that a list
    // shorter than its total cannot leave a record short of its length.
    uint64_t held = 0;
    // Each link counts at most its data capacity. If the list holds 3000 bytes against a total of
    // 5000, the record announces 3000.
    for (const JbigOutputChunk* c = first; c && held < total; c = c->next)
      held += std::min<DWORD>(c->used, sizeof c->data);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(held, total));
    BYTE record[kPlaneBlockHeaderBytes + sizeof first->data];
    BYTE* at = record;
    for (uint32_t word : {n + kPlaneBlockHeaderBytes, 1u, 4u, pdev->encodePlane << 24, n}) PutU32BE(at, word), at += 4;
    // The header goes with the first link in one write.
    uint32_t left = n;
    const JbigOutputChunk* c = first;
    uint32_t piece = std::min<uint32_t>(std::min<DWORD>(c->used, sizeof c->data), left);
    std::memcpy(at, c->data, piece);
    // SendToSpooler bypasses the spool buffer, so earlier buffered records must already have been
    // flushed.
    if (!SendToSpooler(pdev, record, kPlaneBlockHeaderBytes + piece)) return;
    left -= piece;
    for (c = c->next; c && left; c = c->next) {
      piece = std::min<uint32_t>(std::min<DWORD>(c->used, sizeof c->data), left);
      if (piece && !SendToSpooler(pdev, c->data, piece)) return;
      left -= piece;
    }
    total = n;
  }
  // total now holds the bytes actually sent, so only output of exactly three bytes leaves the page
  // blank.
  if (pdev->pageBlank && total != 3) pdev->pageBlank = 0;
}

BOOL FinishPagePlanes(PDEV* pdev) {
  if (!pdev) return 0;
  const bool colour = IsColourJob(pdev);
  // Colour jobs finish C through K; others finish K alone.
  const uint32_t first = colour ? kPlaneC : kPlaneK;
  if (pdev->blockLineCount != 0) {
    const uint32_t target = BlockLinesOf(pdev);
    const uint32_t bytesPerLine = pdev->planeBytesPerLine;
    uint32_t added = 0;
    // blockLineCount climbs to the target, so each plane's block is sent as a whole block: 100
    // lines pad with 156 zero lines to 256.
    for (; pdev->blockLineCount < target; ++pdev->blockLineCount, ++added) {
      for (uint32_t plane = first; plane <= kPlaneK; ++plane) {
        PlaneBlockBuffer& b = pdev->blocks[plane];
        if (!b.base || !b.cursor) continue;
        const std::size_t at = static_cast<std::size_t>(b.cursor - b.base);
        if (at + bytesPerLine > BufferBytes(pdev, &b)) continue;  // sent as white all the same
        std::memset(b.cursor, 0, bytesPerLine);
        b.cursor += bytesPerLine;
        b.filled += bytesPerLine;
      }
    }
    // Two-bit pages wrote their lines as whole bands; this block is only the
    // padding up to a multiple of 256.
    if (TwoBit(pdev)) pdev->blockLineCount = added;
    static constexpr uint32_t kCodes[4] = {kPlaneCodeC, kPlaneCodeM, kPlaneCodeY, kPlaneCodeK};
    for (uint32_t plane = first; plane <= kPlaneK; ++plane) {
      const BOOL written = WritePlaneBlock(pdev, kCodes[plane], &pdev->blocks[plane]);
      // A failed colour plane returns before the page end and the sheet finish; a failed K-only
      // plane still ends the page.
      if (!written && colour) return 0;
    }
    pdev->blockLineCount = 0;
  }
  const BOOL ended = WritePageEnd(pdev);
  pdev->inkMask = 0;
  FinishLogicalSheet(pdev);
  return ended;
}

BOOL WritePageEnd(PDEV* pdev) {
  if (!pdev) return 0;
  if (pdev->compress) {
    // The first flush puts buffered records ahead of the encoders' closing pieces, which bypass
    // the buffer. The second sends anything buffered while the encoders closed, ahead of the page
    // end record.
    FlushSpoolBuffer(pdev);
    CloseEncoders(pdev);
    FlushSpoolBuffer(pdev);
  }
  const DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;
  // Blank pages are marked for skipping only in simplex, non-booklet jobs with UDBlankPaper_Skip
  // set.
  const bool blank =
      !IsBooklet(pdev) && dm.dmDuplex == DMDUP_SIMPLEX && p.UDBlankPaper_Skip != 0 && pdev->pageBlank != 0;
  WriteWords(pdev, {kPageEndRecordBytes, blank ? kPageEndBlank : kPageEndNormal});
  pdev->pageOpen = 0;

  // The first page was drawn with its own transforms and screens; the
  // later pages take the regular ones.
  if (pdev->pagesSent == 0 && pdev->firstPageMode) {
    ColorModuleBinding& cm = pdev->colorModule;
    for (ColorTransformHandle& handle : cm.transforms)
      if (handle && cm.FreeColorTransform) handle = cm.FreeColorTransform(handle);
    if (cm.CopyColorTransformMToH) {
      const TransformBlockCopy* slots = pdev->transformSlots.slots;
      for (int i = 0; i < 3; ++i) {
        // Slots 0-2 rebuild handles 0-2 and slots 6-8 rebuild handles 3-5.
        if (slots[i].bytes) MakeTransformHandle(pdev, i, slots[i].bytes);
        if (slots[6 + i].bytes) MakeTransformHandle(pdev, 3 + i, slots[6 + i].bytes);
      }
    }
    if (!BuildJobScreens(pdev, &pdev->toneCurves.curves[0][0])) FailJob(pdev, GetLastError());
    // Cached brush tiles were made with the first page's transforms and
    // screens.
    ClearBrushCache(pdev->brushCache);
    // -1 makes the next solid brush rebuild its colour.
    pdev->solidBrushColor = -1;
  }
  return OutputFailed(pdev) ? 0 : 1;
}

BOOL WriteAbortPageEnd(PDEV* pdev) {
  if (!pdev) return 0;
  // The clean-up after a failed page: the failure's cause stays the last error.
  const DWORD cause = GetLastError();
  ktrv::ScopeExit keepCause([cause] { SetLastError(cause); });
  if (pdev->compress) FlushSpoolBuffer(pdev);
  CloseEncoders(pdev);
  if (pdev->pageOpen) {
    WriteWords(pdev, {kPageEndRecordBytes, kPageEndBlank});
    pdev->pageOpen = 0;
  }
  if (pdev->compress) FlushSpoolBuffer(pdev);
  pdev->blockLineCount = 0;
  for (PlaneBlockBuffer& block : pdev->blocks) ResetBlock(pdev, &block);
  return 1;
}
