/*
 * Draws and runs the support page from the module in the context's SupportModule. Bitmap 1100 is
 * read as a packed DIB and drawn through its own palette inside a sunken frame at the picture
 * control's corner. Icon 1003 is drawn at the icon control's corner, with its magenta pixels
 * leaving the page as it was. Both are drawn on the page's own DC when the page initialises,
 * activates or becomes the active page, and when either control asks to be drawn. Apply only sets
 * kSheetApplied, and the address button opens the capability file's AskZevURL address for the
 * context's printer and model.
 */
#include "SupportPage.h"

#include <algorithm>

#include "Boundary.h"
#include "HelpAndAbout.h"
#include "SheetServices.h"
#include "platform/WinGdi.h"

namespace {

// The picture and icon controls serve only as positions: their top left corners are where the page
// draws.
enum : int { kPictureControl = 1001, kAddressButton = 1002, kIconControl = 1101 };
constexpr DWORD kSupportHelpContext = 1000;

// The control's top left corner in the page's client coordinates.
POINT ControlOrigin(HWND page, int id) {
  RECT r{};
  // GetWindowRect gives screen coordinates, so the corner is converted before the page's DC uses
  // it.
  GetWindowRect(GetDlgItem(page, id), &r);
  POINT p{r.left, r.top};
  ScreenToClient(page, &p);
  return p;
}

void Line(HDC dc, COLORREF colour, POINT a, POINT b, POINT c) {
  // Draws the polyline a to b to c. LineTo leaves out its end point, so c itself is not drawn. The
  // old pen goes back into the DC before the new one is deleted.
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
  LineTo(dc, c.x, c.y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void PaintPicture(HWND page) {
  const SheetContext* c = PageContext(page);
  if (!c || !c->SupportModule) return;
  HGLOBAL resource = nullptr;
  // An RT_BITMAP resource holds a packed DIB with no file header, so its bytes go straight to
  // PaintSupportPicture. A module without the bitmap leaves the page undrawn.
  HRSRC found = FindResourceW(c->SupportModule, MAKEINTRESOURCEW(kSupportPicture), RT_BITMAP);
  if (!found || !(resource = LoadResource(c->SupportModule, found))) return;
  const void* data = LockResource(resource);
  const POINT at = ControlOrigin(page, kPictureControl);
  // GetDC rather than BeginPaint, so that the picture can be drawn from any message, not only from
  // WM_PAINT.
  HDC dc = GetDC(page);
  if (dc) {
    PaintSupportPicture(dc, at.x, at.y, data, SizeofResource(c->SupportModule, found));
    ReleaseDC(page, dc);
  }
  FreeResource(resource);
}

void PaintIcon(HWND page) {
  const SheetContext* c = PageContext(page);
  if (!c || !c->SupportModule) return;
  const POINT at = ControlOrigin(page, kIconControl);
  HDC dc = GetDC(page);
  if (!dc) return;
  PaintTransparentPicture(dc, at.x, at.y, c->SupportModule, kSupportIcon);
  ReleaseDC(page, dc);
}

// The capability file's support address.
void OpenSupportAddress(HWND page, const SheetContext* c) {
  OpenCapabilityAddress(page, c->PrinterHandle, c->CurrentPrivate->ModelName, u"AskZevURL");
}

}  // namespace

UINT SupportPicturePaletteEntries(const PackedDib& dib) {
  const WORD bits = dib.header->biBitCount;
  // For example, 4 bits with 20 table entries gives min(20, 16) = 16, and 24 bits with biClrUsed 0
  // gives 0.
  if (bits <= 8) return std::min<UINT>(dib.colourCount, 1u << bits);
  // Deeper pictures only with biClrUsed: without it their 2^16 or 2^32
  // entries would lie beyond the picture.
  return dib.header->biClrUsed != 0 ? dib.colourCount : 0;
}

bool PaintSupportPicture(HDC dc, int x, int y, const void* data, DWORD size) {
  PackedDib dib{};
  if (!dc || !ReadPackedDib(data, size, &dib)) return false;
  PackedDib table = dib;
  table.colourCount = SupportPicturePaletteEntries(dib);
  HPALETTE palette = CreateDibPalette(table, nullptr);
  HPALETTE previous = nullptr;
  if (palette) {
    previous = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  SetDIBitsToDevice(dc, x + 2, y + 2, static_cast<DWORD>(dib.width), static_cast<DWORD>(dib.height), 0, 0, 0,
                    static_cast<UINT>(dib.height), dib.pixels, reinterpret_cast<const BITMAPINFO*>(dib.header),
                    DIB_RGB_COLORS);
  // The sunken frame: outer top and left in the shadow colour, inner top
  // and left black, outer bottom and right in the highlight colour.
  const int right = x + 3 + static_cast<int>(dib.width), bottom = y + 3 + static_cast<int>(dib.height);
  // With x = 10 and a width of 100, the picture fills columns 12 to 111. The inner frame sits at
  // columns 11 and 112, and the outer frame at 10 and 113.
  Line(dc, GetSysColor(COLOR_BTNSHADOW), {x, bottom - 1}, {x, y}, {right, y});
  Line(dc, 0x000000, {x + 1, bottom - 2}, {x + 1, y + 1}, {right - 1, y + 1});
  Line(dc, GetSysColor(COLOR_BTNHIGHLIGHT), {x, bottom}, {right, bottom}, {right, y - 1});
  if (palette) {
    // The DC's previous palette goes back before the palette is deleted.
    SelectPalette(dc, previous, FALSE);
    DeleteObject(palette);
  }
  return true;
}

bool PaintTransparentPicture(HDC dc, int x, int y, HMODULE module, UINT id) {
  HGLOBAL resource = nullptr;
  PackedDib dib{};
  if (!dc || !LoadPackedDib(module, id, &resource, &dib)) return false;
  const int w = static_cast<int>(dib.width), h = static_cast<int>(dib.height);
  HBITMAP picture = DibToBitmap(dc, dib, nullptr);
  // Only the converted bitmap is used after this point, so the resource is released at once.
  FreeResource(resource);
  HBITMAP mask = picture ? CreateBitmap(w, h, 1, 1, nullptr) : nullptr;
  HDC source = CreateCompatibleDC(dc);
  HDC masking = CreateCompatibleDC(dc);
  const bool ready = picture && mask && source && masking;
  if (ready) {
    HGDIOBJ oldSource = SelectObject(source, picture);
    HGDIOBJ oldMask = SelectObject(masking, mask);
    // The mask: 1 where the picture is magenta.
    SetBkColor(source, kTransparentMagenta);
    // A colour-to-monochrome BitBlt sets a mask bit to 1 where the source pixel equals the source
    // DC's background colour, here magenta.
    BitBlt(masking, 0, 0, w, h, source, 0, 0, SRCCOPY);
    // The picture with its masked pixels black (mask 1 -> black, 0 -> white).
    SetBkColor(source, 0x000000);
    SetTextColor(source, 0xFFFFFF);
    BitBlt(source, 0, 0, w, h, masking, 0, 0, SRCAND);
    // The page keeps its pixels under the mask and turns black elsewhere,
    // then takes the picture's pixels there.
    const COLORREF bk = SetBkColor(dc, 0xFFFFFF), text = SetTextColor(dc, 0x000000);
    // On the page's DC, mask bits 1 become white and 0 become black. SRCAND then keeps the page
    // only under magenta, and SRCPAINT ORs in the picture, whose magenta pixels are already black.
    BitBlt(dc, x, y, w, h, masking, 0, 0, SRCAND);
    BitBlt(dc, x, y, w, h, source, 0, 0, SRCPAINT);
    SetBkColor(dc, bk);
    SetTextColor(dc, text);
    SelectObject(masking, oldMask);
    SelectObject(source, oldSource);
  }
  // Each object is deleted only if it was made. When ready was false, nothing was selected, so
  // none needs to be deselected.
  if (masking) DeleteDC(masking);
  if (source) DeleteDC(source);
  if (mask) DeleteObject(mask);
  if (picture) DeleteObject(picture);
  // Also false when any bitmap or DC could not be made, not only when the resource is missing.
  return ready;
}

static INT_PTR SupportPageDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // These notifications are handled before the shared handler. PSN_APPLY returns here, so it never
  // reaches ApplySheetPage and its commit.
  if (message == WM_NOTIFY && lParam) {
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_SETACTIVE) PaintPicture(window);
    if (code == PSN_HELP) {
      if (const SheetContext* c = PageContext(window)) ShowHelpContext(window, c, kSupportHelpContext);
    }
    // The page edits nothing: its Apply marks the sheet applied and leaves
    // the commit to the pages that edit the settings.
    if (code == PSN_APPLY) {
      if (SheetContext* c = PageContext(window)) c->SheetFlags |= kSheetApplied;
      return TRUE;
    }
  }
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, nullptr, &result)) {
    // The shared handler has just stored the context, which PaintPicture needs in order to find
    // the module.
    if (message == WM_INITDIALOG) PaintPicture(window);
    return result;
  }
  SheetContext* c = PageContext(window);
  // Messages that arrive before WM_INITDIALOG have no context and get FALSE.
  if (!c) return FALSE;
  switch (message) {
    case WM_CHILDACTIVATE:
      // When MayEdit is 0, the picture control is disabled; it is still drawn.
      if (!c->MayEdit) EnableWindow(GetDlgItem(window, kPictureControl), FALSE);
      return FALSE;
    case WM_ACTIVATE: PaintPicture(window); return FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Owner-drawn controls are painted on the page's DC at their corners, not through the
      // DRAWITEMSTRUCT's DC.
      if (item && item->CtlID == kPictureControl) PaintPicture(window);
      if (item && item->CtlID == kIconControl) PaintIcon(window);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kAddressButton && HIWORD(wParam) == BN_CLICKED) OpenSupportAddress(window, c);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR SupportPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The exported entry point runs the body inside ktrv::AtBoundary with a zero INT_PTR.
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SupportPageDlgProcBody(window, message, wParam, lParam); });
}
