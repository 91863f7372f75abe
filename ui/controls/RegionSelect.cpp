/*
 * Implements the window procedure of the region-select control, whose state lives in a movable
 * global block tied to the window and is locked through LockedState for each message. The block
 * holds the picture (a loaded resource with its palette, or a bitmap handle), an optional theme,
 * the selection state and an array of owned HRGN handles placed after a fixed header.
 * RSM_SETREGIONS replaces that array by deleting the old handles, resizing the block while it is
 * unlocked and copying the new ones in. Paint composes the background and the masked picture off
 * screen, copies that to the window and then draws focus, selection and the pressed region
 * directly on it. Arrow keys and clicks change the 1-based selection and tell the parent with
 * Notify.
 */
#include "RegionSelect.h"
#include "Boundary.h"

#include <algorithm>

#include "ControlClasses.h"
#include "ControlMessages.h"
#include "Startup.h"
#include "DibPicture.h"

namespace {

// The theme part id handed to DrawControlThemeBackground when the control is themed.
constexpr int kTabBodyPart = 10;  // TABP_BODY

// Turns a 1-based index into a handle, giving null for 0 (nothing selected or pressed) and for
// anything past count, so selected, pressed and hot can be passed in unchecked.
HRGN RegionAt(const RegionSelectState& s, std::int32_t oneBased) {
  return oneBased >= 1 && oneBased <= s.count ? s.regions[oneBased - 1] : nullptr;
}

// Deletes every non-null handle and sets count to 0; the slots keep their old values, so count
// alone tells which slots are valid.
void DeleteRegions(RegionSelectState& s) {
  for (std::int32_t i = 0; i < s.count; ++i)
    if (s.regions[i]) DeleteObject(s.regions[i]);
  s.count = 0;
}

// The two kinds of picture are released differently: with a module the handle is a resource
// released with FreeResource, without one it is a GDI bitmap deleted with DeleteObject. All four
// fields are cleared, so a bitmap handle passed in with RSM_SETBITMAP belongs to the control from
// then on.
void FreePicture(RegionSelectState& s) {
  if (s.bitmap) {
    if (s.module) FreeResource(s.bitmap);
    else DeleteObject(s.bitmap);
  }
  if (s.palette) DeleteObject(s.palette);
  s.bitmap = nullptr, s.palette = nullptr, s.module = nullptr, s.resourceId = 0;
}

// Invalidates with erase and then paints at once through UpdateWindow instead of waiting for the
// message queue.
void Repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

// wParam carries the control id with a zero notification code in its high word; lParam is the
// 0-based index cut to 16 bits, e.g. selected 3 sends 2.
void Notify(HWND window, std::int32_t selected) {
  SendMessageW(GetParent(window), WM_COMMAND, static_cast<WPARAM>(GetWindowLongPtrW(window, GWLP_ID)),
               static_cast<LPARAM>(static_cast<WORD>(selected - 1)));
}

// Resizes the (unlocked) block for `count` regions. On failure the control
// is left without regions and deletes the new ones, which it owns from the
// call on.
LRESULT SetRegions(HWND window, WPARAM count, const HRGN* regions) {
  // Frees the caller's handles on every failure path, but never more than the first kMaxRegions of
  // them.
  auto dropNew = [&] {
    if (regions)
      for (WPARAM i = 0; i < count && i < static_cast<WPARAM>(kMaxRegions); ++i)
        if (regions[i]) DeleteObject(regions[i]);
  };
  // Rejects counts above kMaxRegions and a non-zero count without an array.
  if (count > static_cast<WPARAM>(kMaxRegions) || (count && !regions)) {
    dropNew();
    return 0;
  }
  HGLOBAL block = ControlStateHandle(window);
  if (!block) {
    dropNew();
    return 0;
  }
  // Size is the 104-byte header plus max(count, 1) handle slots, matching the one slot WM_NCCREATE
  // allocates; e.g. 3 regions with 8-byte handles need 128 bytes. GMEM_MOVEABLE lets the block
  // move, which is why it must not be locked during the call.
  HGLOBAL grown = GlobalReAlloc(block, kRegionSelectHeader + std::max<WPARAM>(count, 1) * sizeof(HRGN), GMEM_MOVEABLE);
  if (!grown) {
    dropNew();
    return 0;
  }
  // Window extra offset 0 keeps the block handle; it is rewritten because GlobalReAlloc may return
  // a different handle.
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(grown));
  return 1;
}

// Composes into a memory bitmap the size of the client and copies it to the window in one BitBlt;
// the focus rectangle, selection shading and pressed outline are then drawn straight on the window
// and so never enter the buffer.
void Paint(HWND window, HDC target, RegionSelectState& s) {
  RECT client;
  GetClientRect(window, &client);
  const int cW = client.right, cH = client.bottom;
  HDC memory = CreateCompatibleDC(target);
  HBITMAP canvas = CreateCompatibleBitmap(target, cW, cH);
  if (!memory || !canvas) {
    if (canvas) DeleteObject(canvas);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ oldCanvas = SelectObject(memory, canvas);
  // The buffer starts as a copy of the window, so where only dw by dh is filled (natural size with
  // the solid background) the rest keeps what was on screen.
  BitBlt(memory, 0, 0, cW, cH, target, 0, 0, SRCCOPY);
  SetBkMode(memory, OPAQUE);

  // 2. The picture as a bitmap.
  HBITMAP converted = nullptr, picture = nullptr;
  // For a resource picture the resource is found again only to learn its size; the packed DIB is
  // parsed and turned into a temporary bitmap with the control's palette, deleted once drawing is
  // done.
  if (s.bitmap && s.module) {
    HRSRC found = FindResourceW(s.module, MAKEINTRESOURCEW(LOWORD(s.resourceId)), RT_BITMAP);
    const void* data = LockResource(s.bitmap);
    PackedDib dib;
    if (found && data && ReadPackedDib(data, SizeofResource(s.module, found), &dib))
      converted = picture = DibToBitmap(target, dib, s.palette);
  } else if (s.bitmap) {
    picture = static_cast<HBITMAP>(s.bitmap);
  }
  BITMAP bm{};
  if (picture) GetObjectW(picture, sizeof bm, &bm);

  // 4. Size.
  int dw = cW, dh = cH, sw = bm.bmWidth, sh = bm.bmHeight;
  // In natural size both source and destination are cut to the smaller of picture and client, so
  // the picture is drawn 1:1 from its top-left corner; e.g. a 200 by 150 picture in a 180 by 200
  // client draws 180 by 150. Otherwise the whole picture is stretched over the whole client.
  if (s.style & RSS_NATURALSIZE) dw = sw = std::min<int>(bm.bmWidth, cW), dh = sh = std::min<int>(bm.bmHeight, cH);

  // 5. Background.
  if (s.theme) {
    RECT sheet{};
    // The theme background is drawn over a rectangle at the control's origin, as wide as the
    // grandparent window's client area and twice its height.
    GetClientRect(GetParent(GetParent(window)), &sheet);
    const RECT body{0, 0, sheet.right, 2 * sheet.bottom};
    DrawControlThemeBackground(s.theme, memory, kTabBodyPart, 0, &body, nullptr);
  } else {
    // A background value of 0 means the button face colour, so black cannot be chosen as a
    // background.
    const COLORREF colour = s.background ? s.background : GetSysColor(COLOR_BTNFACE);
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(memory, brush), oldPen = SelectObject(memory, pen);
    Rectangle(memory, 0, 0, dw, dh);
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  // 3, 6. The picture with its magenta parts transparent.
  if (picture && sw > 0 && sh > 0) {
    // Two stretched passes with the same source and destination sizes: the mask with MERGEPAINT,
    // then the image with SRCAND; text colour 0 and background white are set on the buffer for
    // these monochrome-to-colour blits.
    MaskedPicture masked = MakeMagentaMask(target, picture, bm.bmWidth, bm.bmHeight, false);
    if (masked.mask && masked.image) {
      HDC source = CreateCompatibleDC(target);
      HGDIOBJ oldSource = SelectObject(source, masked.mask);
      SetTextColor(memory, 0);
      SetBkColor(memory, 0xFFFFFF);
      StretchBlt(memory, 0, 0, dw, dh, source, 0, 0, sw, sh, MERGEPAINT);
      SelectObject(source, masked.image);
      StretchBlt(memory, 0, 0, dw, dh, source, 0, 0, sw, sh, SRCAND);
      SelectObject(source, oldSource);
      DeleteDC(source);
    }
    // Released whether or not both parts were made and drawn.
    DeleteMaskedPicture(masked);
  }
  if (converted) DeleteObject(converted);

  // 7. Onto the window.
  HPALETTE oldPalette = nullptr;
  // The control's palette is selected and realized in the window DC before the copy and put back
  // only at the very end, after the overlays.
  if (s.palette) {
    oldPalette = SelectPalette(target, s.palette, FALSE);
    RealizePalette(target);
  }
  BitBlt(target, 0, 0, cW, cH, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldCanvas);
  DeleteObject(canvas);
  DeleteDC(memory);

  // 8-11. Focus, the selected region shaded, the pressed one outlined.
  if (s.count > 0) {
    // Focus is drawn only when regions exist, the control has focus and RSS_NOFOCUS is not in its
    // style.
    if (!(s.style & RSS_NOFOCUS) && s.focused) {
      const RECT focus{1, 1, dw - 1, dh - 1};
      DrawFocusRect(target, &focus);
    }
    if (HRGN selected = RegionAt(s, s.selected)) {
      // WORD rows because a monochrome bitmap passed to CreateBitmap needs each row padded to 16
      // bits.
      static const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
      HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
      HBRUSH brush = CreatePatternBrush(pattern);
      HGDIOBJ oldBrush = SelectObject(target, brush);
      const COLORREF oldText = SetTextColor(target, 0), oldBk = SetBkColor(target, 0xFFFFFF);
      // With text colour 0 and background white, R2_MASKPEN ANDs the pattern into the picture:
      // pixels under the pattern's 0 bits turn black and those under its 1 bits stay unchanged.
      const int oldRop = SetROP2(target, R2_MASKPEN);
      // Clipping to the region keeps the pattern fill from spilling outside it.
      SelectClipRgn(target, selected);
      PaintRgn(target, selected);
      SelectClipRgn(target, nullptr);
      SetROP2(target, oldRop);
      SetTextColor(target, oldText);
      SetBkColor(target, oldBk);
      SelectObject(target, oldBrush);
      DeleteObject(brush);
      DeleteObject(pattern);
    }
    if (HRGN hot = RegionAt(s, s.hot)) {
      SelectClipRgn(target, hot);
      // The 2-pixel frame is clipped to the region, so it lies entirely inside its edge.
      FrameRgn(target, hot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 2, 2);
      SelectClipRgn(target, nullptr);
    }
  }
  if (s.palette) SelectPalette(target, oldPalette, FALSE);
}

}  // namespace

// Messages that create, free or resize the state block are handled before any lock is taken; all
// others run under one lock held for the rest of the message.
static LRESULT RgnSelectWndProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // The first block holds the header and one region slot; returning FALSE from WM_NCCREATE
      // stops the window from being created.
      if (!AllocateControlState(window, kRegionSelectHeader + sizeof(HRGN))) return FALSE;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCDESTROY: {
      {
        // The lock sits in its own scope so that it is released before FreeControlState frees the
        // block.
        LockedState<RegionSelectState> s(window);
        if (s) {
          DeleteRegions(*s);
          FreePicture(*s);
          CloseControlTheme(s->theme);
          s->theme = nullptr;
        }
      }
      FreeControlState(window);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    case RSM_SETREGIONS: {
      // The block is resized unlocked, then the regions are stored.
      {
        LockedState<RegionSelectState> s(window);
        if (!s) return 0;
        // The old regions are deleted even if the resize below then fails, which leaves the
        // control with count 0.
        DeleteRegions(*s);
      }
      const auto* regions = reinterpret_cast<const HRGN*>(lParam);
      // On failure SetRegions has already deleted the new handles.
      if (!SetRegions(window, wParam, regions)) return 0;
      LockedState<RegionSelectState> s(window);
      if (!s) return 0;
      s->count = static_cast<std::int32_t>(wParam);
      // From here the control owns the handles: they are deleted by the next RSM_SETREGIONS or at
      // WM_NCDESTROY, so the caller must not delete them. selected is kept; RegionAt gives null
      // for it if it is now past count.
      for (std::int32_t i = 0; i < s->count; ++i) s->regions[i] = regions[i];
      return 1;
    }
    default: break;
  }
  // When the state cannot be locked every remaining message gets default processing.
  LockedState<RegionSelectState> s(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      // The style is cached at creation; later only RSM_SETSTYLE changes it, and only in bits 0
      // and 1.
      s->style = reinterpret_cast<const CREATESTRUCTW*>(lParam)->style;
      // Without theme support theme stays null and Paint fills a solid background instead.
      if (ThemesAvailable) s->theme = OpenControlTheme(window, u"Tab");
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc) Paint(window, dc, *s);
      EndPaint(window, &ps);
      return 0;
    }
    // Asks the dialog manager to pass arrow keys to the control instead of moving focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case RSM_SETBITMAP:
      FreePicture(*s);
      // wParam set: a module with the resource id in lParam, loaded as a packed DIB whose palette
      // is built from it; if loading fails the control is left without a picture. wParam 0: lParam
      // is a bitmap handle taken as it is. The reply is 1 in both cases.
      if (wParam) {
        HGLOBAL resource = nullptr;
        PackedDib dib;
        if (LoadPackedDib(reinterpret_cast<HMODULE>(wParam), lParam, &resource, &dib)) {
          s->bitmap = resource;
          s->module = reinterpret_cast<HMODULE>(wParam);
          s->resourceId = lParam;
          s->palette = CreateDibPalette(dib, nullptr);
        }
      } else {
        s->bitmap = reinterpret_cast<HANDLE>(lParam);
        s->resourceId = lParam;
      }
      Repaint(window);
      return 1;
    case RSM_SETBKCOLOR:
      s->background = static_cast<COLORREF>(lParam);
      Repaint(window);
      return 1;
    case RSM_SETSELECTION:
      // An index past the last region selects the first; with no regions
      // nothing is selected.
      s->selected = wParam < static_cast<WPARAM>(s->count) && wParam < 0x7FFFFFFF ? static_cast<std::int32_t>(wParam) + 1
                    : s->count > 0                                               ? 1
                                                                                 : 0;
      Repaint(window);
      return 1;
    case RSM_SETSTYLE:
      // Only sub-command 1 is accepted, others answer 255; lParam bits 0 and 1 are merged into
      // both the window style and the cached style, and when both are 0 nothing changes but the
      // repaint.
      if (LOWORD(wParam) != 1) return 255;
      if (lParam & 3) {
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_STYLE, (style & ~LONG_PTR{3}) | (lParam & 3));
        s->style = (s->style & ~3) | static_cast<std::int32_t>(lParam & 3);
      }
      Repaint(window);
      return 1;
    case WM_SETFOCUS:
      s->focused = 1;
      Repaint(window);
      return 0;
    case WM_KILLFOCUS:
      // Losing focus also cancels a press in progress, so a later button release cannot select.
      s->focused = s->pressed = s->hot = 0;
      // Repaints only when focus is being shown.
      if (!(s->style & RSS_NOFOCUS)) Repaint(window);
      return 0;
    case WM_KEYUP: {
      if (s->count <= 0) return 0;
      // Acts on key release and wraps: left or up from 1 goes to count, right or down from count
      // goes to 1; with nothing selected, right gives 1 and left gives count.
      if (wParam == VK_LEFT || wParam == VK_UP) s->selected = s->selected <= 1 ? s->count : s->selected - 1;
      else if (wParam == VK_RIGHT || wParam == VK_DOWN) s->selected = s->selected >= s->count ? 1 : s->selected + 1;
      else return 0;
      Notify(window, s->selected);
      Repaint(window);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      s->pressed = 0;
      // Every region is tested without stopping, so where regions overlap the highest index under
      // the pointer wins.
      for (std::int32_t i = 1; i <= s->count; ++i)
        if (HRGN r = RegionAt(*s, i); r && PtInRegion(r, x, y)) s->pressed = s->hot = i;
      if (s->pressed) {
        // SetFocus leads to WM_SETFOCUS, which repaints; with focus already here the repaint is
        // done directly to show the pressed outline. Capture keeps moves and the release coming
        // when the pointer leaves the control.
        if (GetFocus() != window) SetFocus(window);
        else Repaint(window);
        SetCapture(window);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      // hot flips between the pressed region and 0 as the pointer enters and leaves that region; a
      // repaint happens only on a change.
      if (!s->pressed) return 0;
      HRGN r = RegionAt(*s, s->pressed);
      const std::int32_t hot = r && PtInRegion(r, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) ? s->pressed : 0;
      if (hot != s->hot) {
        s->hot = hot;
        Repaint(window);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const std::int32_t hot = s->hot;
      HRGN r = RegionAt(*s, hot);
      // A click selects only if the button is released inside the region it went down in; the
      // parent is told after the press state is cleared and capture released.
      const bool chosen = r && PtInRegion(r, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (chosen) s->selected = hot;
      s->pressed = s->hot = 0;
      if (hot) Repaint(window);
      if (GetCapture() == window) ReleaseCapture();
      if (chosen) Notify(window, hot);
      return 0;
    }
    // Realizing the control's palette is left to RealizeControlPalette.
    case WM_QUERYNEWPALETTE: return RealizeControlPalette(window, s->palette);
    case WM_THEMECHANGED:
      // Without theme support the message falls through to default processing.
      if (!ThemesAvailable) break;
      CloseControlTheme(s->theme);
      s->theme = OpenControlTheme(window, u"Tab");
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Every message is run through ktrv::AtBoundary, with 0 as its fallback result.
LRESULT RgnSelectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LRESULT>(0), [&] { return RgnSelectWndProcBody(window, message, wParam, lParam); });
}
