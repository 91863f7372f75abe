// The four bit-block hooks (DrvBitBlt, DrvCopyBits, DrvStretchBlt,
// DrvStretchBltROP) and the small routines the text output and the
// plane-mode renderers share with them.
//
// The hooks are routers. In BandingMode GDI's engine draws on the 24-bpp
// band bitmap, which the hook locks around the one engine call; in PlaneMode
// the plane workers draw into the page planes. The choice is made afresh on
// every call from the mode bit of the PDEV's DEVMODE and from the kind of
// surfaces the call came with (ChooseBlitRoute), so the table can be tested
// without drawing.
//
// A device surface is never handed to the engine as a surface to read, and
// no source is ever written: DrvCopyBits reading the page back in
// BandingMode reads the band bitmap (which holds the page's pixels at the
// band origin) into the caller's target.
#pragma once

#include "platform/WinDdi.h"

enum class BlitHook { kBitBlt, kCopyBits, kStretchBlt, kStretchBltROP };

enum class BlitRoute {
  kRefused,           // a device surface whose PDEV fails its check: FALSE
  kEngineUnchanged,   // the Eng* service with every argument as received
  kEngineOnBand,      // the Eng* service with the locked band bitmap as target
  kEngineBandLocked,  // band bitmap locked around the Eng* service called unchanged
  kBandReadBack,      // EngCopyBits with every device surface replaced by the locked band bitmap
  kPlaneWorker,       // the plane worker with every argument
  kPlaneMaskedFill,   // ROP4 0xB8B8 or 0xE2E2: the source made a mask, the brush painted through it
  kWhiteTarget,       // the target's whole bits set to white; TRUE
  kNothing,           // nothing drawn; TRUE
};

// The route a hook takes for these surfaces (rop4 matters to DrvBitBlt only).
BlitRoute ChooseBlitRoute(BlitHook hook, SURFOBJ* target, SURFOBJ* source, ROP4 rop4);

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc);
BOOL DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvStretchBltROP(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);

// The plane-mode workers (PlaneBlit.cpp).
BOOL PlaneBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                 POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL PlaneCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc);
BOOL PlaneStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                     ULONG iMode);
BOOL PlaneStretchBltROP(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                        ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);

// The workers the hooks call; tests may put recorders in their place and
// put the real ones back with RestorePlaneBlitWorkers.
struct PlaneBlitWorkers {
  PFN_DrvBitBlt bitBlt;
  PFN_DrvCopyBits copyBits;
  PFN_DrvStretchBlt stretchBlt;
  PFN_DrvStretchBltROP stretchBltRop;
};
PlaneBlitWorkers& PlaneWorkers();
void RestorePlaneBlitWorkers();

// Fills the mask (1 bpp, at least the source's size) from the source, row
// by row, each advancing by its own lDelta: a 1-bpp source is copied
// (inverted with `invert`), |lDelta| bytes a row as far as the mask row
// holds them; any other source is read pixel by pixel (4 bpp high nibble
// first, 16 and 32 bpp little-endian, 24 bpp b0 | b1 << 8 | b2 << 16),
// translated when an XLATEOBJ is given, and its mask bit (most significant
// first) is 1 for a non-zero value, or with `invert` for zero; the unused low
// bits of a last partial byte are 0. Does nothing for a surface whose bits
// cannot hold its size.
void BuildSourceMask(SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, BOOL invert);

// The intersection of `rect` and `clip` into *result; where the clip cuts
// the left (top) edge, each point given moves right (down) by as much.
// TRUE when the result is not empty; otherwise FALSE with the result
// collapsed to its right/bottom corner (left = right, top = bottom).
BOOL ClipRectAndPoints(RECTL* result, const RECTL* rect, const RECTL* clip, POINTL* first, POINTL* second);

// TRUE when every pixel of the source (translated when an XLATEOBJ is
// given) is 0x000000 or 0xFFFFFF; FALSE at the first that is not, and for a
// surface that cannot be read.
BOOL IsBlackWhiteSource(SURFOBJ* source, XLATEOBJ* xlate);

// TRUE only for a 24-bpp source with an XLATEOBJ that changes 0x123456.
BOOL NeedsRgbTranslation(SURFOBJ* source, XLATEOBJ* xlate);
