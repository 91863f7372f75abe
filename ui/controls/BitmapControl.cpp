/*
 * Implements a window class that shows a bitmap picture, optionally as a push button with a
 * classic or themed frame, a caption, a focus rectangle and checked or disabled looks. Each
 * window's state is allocated at WM_NCCREATE and reached through LockedState; its style bits drive
 * ComputeLayout, which fills the picture, frame, margin, focus and caption rectangles and the
 * source offsets that Paint reads. Paint composes everything on an off-screen bitmap seeded with
 * what the window shows now, then copies it to the window in one BitBlt. Layout must be recomputed
 * whenever the picture or the theme changes, because every rectangle depends on the picture size
 * and the inset.
 */
#include "BitmapControl.h"
#include "Boundary.h"

#include <algorithm>

#include "ControlClasses.h"
#include "ControlMessages.h"
#include "Startup.h"

namespace {

constexpr int kButtonPart = 1;  // BP_PUSHBUTTON
// Button states passed with kButtonPart to the theme drawing; Paint chooses one from the pressed,
// hover, disabled and checked fields.
enum ButtonState { kNormal = 1, kHot = 2, kPressed = 3, kDisabled = 4 };

// The picture's size: from the resource header or the bitmap; 2 x 2 without.
SIZE PictureSize(const BitmapControlState& s) {
  if (!s.bitmap) return {2, 2};
  if (s.module) {
    // For a resource picture, s.bitmap is a resource handle whose data begins with a
    // BITMAPINFOHEADER; a negative height marks a top-down DIB, so -32 gives a height of 32.
    const auto* h = static_cast<const BITMAPINFOHEADER*>(LockResource(s.bitmap));
    if (!h) return {2, 2};
    return {h->biWidth, h->biHeight < 0 ? -h->biHeight : h->biHeight};
  }
  BITMAP bm{};
  if (!GetObjectW(s.bitmap, sizeof bm, &bm)) return {2, 2};
  return {bm.bmWidth, bm.bmHeight};
}

// Writes every layout field of s, so it must run after creation, after a picture change and when a
// theme opens or closes. The inset is the frame's width (5 themed, 2 classic) plus 1 for a margin;
// a themed frame with a margin gives 6.
void ComputeLayout(HWND window, BitmapControlState& s) {
  RECT client;
  GetClientRect(window, &client);
  const LONG cW = client.right, cH = client.bottom;
  const bool frame = s.style & MBS_BUTTONFRAME;
  const LONG inset = (frame ? (s.theme ? 5 : 2) : 0) + ((s.style & MBS_MARGIN) ? 1 : 0);
  const SIZE size = PictureSize(s);

  LONG top, bottom, left, right;
  // Vertical alignment: 1 top, 2 centre, 3 bottom at the picture's height; 0 stretches between the
  // insets. With cH 40 and a 16-high picture, centring gives top 12 and bottom 28.
  switch (s.style & MBS_VALIGN_MASK) {
    case 1: top = inset, bottom = inset + size.cy; break;
    case 2: top = (cH - size.cy) / 2, bottom = top + size.cy; break;
    case 3: bottom = cH - inset, top = bottom - size.cy; break;
    default: top = inset, bottom = cH - inset; break;
  }
  // The same horizontally, with the values 4 (left), 8 (centre) and 0xC (right); 0 stretches
  // between the insets.
  switch (s.style & MBS_HALIGN_MASK) {
    case 4: left = inset, right = inset + size.cx; break;
    case 8: left = (cW - size.cx) / 2, right = left + size.cx; break;
    case 0xC: right = cW - inset, left = right - size.cx; break;
    default: left = inset, right = cW - inset; break;
  }

  // The caption: the window text in the parent's font.
  WCHAR text[64];
  // The caption is at most 63 characters; with no text or no DC the extent stays 0 x 0 and the
  // caption rectangle has no size.
  const int length = GetWindowTextW(window, text, 64);
  SIZE extent{0, 0};
  if (length > 0) {
    if (HDC dc = GetDC(window)) {
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)));
      GetTextExtentPoint32W(dc, text, length, &extent);
      if (old) SelectObject(dc, old);
      ReleaseDC(window, dc);
    }
  }
  RECT caption{0, 0, 0, 0};
  const LONG tcx = extent.cx, tcy = extent.cy;
  // 0x10 puts the caption above, 0x20 centres it on the picture, 0x30 puts it below. A top-aligned
  // picture moves down to make room: with inset 2 and tcy 13 it starts at 16 and the caption spans
  // 2 to 15. Otherwise the caption can fall outside the inset and is clipped later.
  switch (s.style & MBS_CAPTION_V_MASK) {
    case 0x10:
      if ((s.style & MBS_VALIGN_MASK) == 1) {
        top += tcy + 1, bottom += tcy + 1;
        caption.top = inset, caption.bottom = inset + tcy;
      } else {
        caption.top = top - tcy - 1, caption.bottom = top - 1;
      }
      break;
    case 0x20: caption.top = top + (bottom - tcy - top) / 2, caption.bottom = caption.top + tcy; break;
    case 0x30:
      if ((s.style & MBS_VALIGN_MASK) == 3) {
        top -= tcy + 1, bottom -= tcy + 1;
        caption.top = cH - inset - tcy, caption.bottom = cH - inset;
      } else {
        caption.top = bottom + 1, caption.bottom = bottom + tcy + 1;
      }
      break;
    default: break;
  }
  // The same horizontally: 0x40 left, 0x80 centred, 0xC0 right; only a left- or right-aligned
  // picture is moved to make room.
  switch (s.style & MBS_CAPTION_H_MASK) {
    case 0x40:
      if ((s.style & MBS_HALIGN_MASK) == 4) {
        left += tcx + 1, right += tcx + 1;
        caption.left = inset, caption.right = inset + tcx;
      } else {
        caption.left = left - tcx - 1, caption.right = left - 1;
      }
      break;
    case 0x80: caption.left = left + (right - tcx - left) / 2, caption.right = caption.left + tcx; break;
    case 0xC0:
      if ((s.style & MBS_HALIGN_MASK) == 0xC) {
        left -= tcx + 1, right -= tcx + 1;
        caption.left = cW - inset - tcx, caption.right = cW - inset;
      } else {
        caption.left = right + 1, caption.right = right + tcx + 1;
      }
      break;
    default: break;
  }

  // Source offsets: a picture larger than the space is cut.
  s.srcX = s.srcY = 0;
  // Only an aligned picture is cut at its top and left: a centred 50-high picture in a 40-high
  // client with inset 0 starts at -5, so srcY becomes 5 and top becomes 0.
  if (s.style & (MBS_VALIGN_MASK | MBS_HALIGN_MASK)) {
    if (top < inset) s.srcY = inset - top, top = inset;
    if (left < inset) s.srcX = inset - left, left = inset;
  }
  // The right and bottom edges are clamped whether or not an alignment is set; source and
  // destination sizes are equal, so the picture is never scaled.
  bottom = std::min(bottom, cH - inset);
  right = std::min(right, cW - inset);

  s.dstX = left, s.dstY = top, s.dstWidth = right - left, s.dstHeight = bottom - top;
  s.srcWidth = s.dstWidth, s.srcHeight = s.dstHeight;
  s.pictureRect = {left, top, right, bottom};
  // The frame grows from the picture by the frame's share of the inset, without the margin pixel.
  const LONG grow = frame ? (s.theme ? 5 : 2) : 0;
  s.frameRect = {left - grow, top - grow, right + grow, bottom + grow};
  s.marginRect = s.pictureRect;
  if (s.style & MBS_MARGIN) InflateRect(&s.marginRect, inset, inset);
  s.focusRect = s.pictureRect;
  // A framed control's focus rectangle lies 4 pixels inside the frame; an unframed one sits 1
  // pixel inside the picture, and only with MBS_FOCUSRECT.
  if (frame) {
    s.focusRect = s.frameRect;
    InflateRect(&s.focusRect, -4, -4);
  } else if (s.style & MBS_FOCUSRECT) {
    InflateRect(&s.focusRect, -1, -1);
  }
  const RECT inside{inset, inset, cW - inset, cH - inset};
  // Clipping the caption to the area inside the inset keeps TextOutW from drawing over the frame
  // or margin.
  if (!IntersectRect(&s.captionClip, &caption, &inside)) SetRectEmpty(&s.captionClip);
  s.captionX = caption.left, s.captionY = caption.top;
}

// A resource picture is released with FreeResource and a handed-in bitmap deleted; the palette
// belongs to the control either way. Clearing every field keeps PictureSize and Paint from using a
// released handle.
void FreePicture(BitmapControlState& s) {
  if (s.bitmap) {
    if (s.module) FreeResource(s.bitmap);
    else DeleteObject(s.bitmap);
  }
  if (s.palette) DeleteObject(s.palette);
  s.bitmap = nullptr;
  s.palette = nullptr;
  s.module = nullptr;
  s.resourceId = 0;
}

// A non-zero wParam is a module and lParam a resource id to load a packed DIB from; if loading
// fails the control has no picture. A zero wParam makes lParam a bitmap handle that FreePicture
// later deletes. The recolour parameters are applied only here, when the palette is built.
void SetPicture(BitmapControlState& s, WPARAM wParam, LPARAM lParam) {
  FreePicture(s);
  if (wParam) {
    HGLOBAL resource = nullptr;
    PackedDib dib;
    if (LoadPackedDib(reinterpret_cast<HMODULE>(wParam), lParam, &resource, &dib)) {
      s.bitmap = resource;
      s.module = reinterpret_cast<HMODULE>(wParam);
      s.resourceId = lParam;
      s.palette = CreateDibPalette(dib, (s.style & MBS_RECOLOR) ? &s.recolour : nullptr);
    }
  } else {
    s.bitmap = reinterpret_cast<HANDLE>(lParam);
    s.resourceId = lParam;
  }
}

// Repaints as the control does: its frame, or the parent's area under it.
void Repaint(HWND window, const BitmapControlState& s) {
  // A framed control paints its own background, so only it is invalidated, the themed one just
  // inside the frame's outer pixel. An unframed control shows its parent through it, so the
  // parent's area under it is updated first and Paint's seeded copy picks up the fresh background.
  if (s.style & MBS_BUTTONFRAME) {
    if (s.theme) {
      RECT r = s.frameRect;
      InflateRect(&r, -1, -1);
      InvalidateRect(window, &r, TRUE);
    } else {
      InvalidateRect(window, nullptr, TRUE);
    }
    UpdateWindow(window);
    return;
  }
  HWND parent = GetParent(window);
  RECT r;
  GetClientRect(window, &r);
  MapWindowPoints(window, parent, reinterpret_cast<POINT*>(&r), 2);
  InvalidateRect(parent, &r, TRUE);
  UpdateWindow(parent);
  UpdateWindow(window);
}

void Notify(HWND window) {
  // The control's id goes in wParam and kBitmapButtonClicked in lParam.
  SendMessageW(GetParent(window), WM_COMMAND, static_cast<WPARAM>(GetWindowLongPtrW(window, GWLP_ID)),
               kBitmapButtonClicked);
}

// Draws from `from` through each point of `to` with a one-pixel pen that is deselected and deleted
// before returning.
void Line(HDC dc, DWORD colour, POINT from, std::initializer_list<POINT> to) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, from.x, from.y, nullptr);
  for (POINT p : to) LineTo(dc, p.x, p.y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Draws 3D button edges on frameRect; checked or pressed swaps light and dark edges so the button
// looks sunken.
void PaintClassicFrame(HDC dc, const BitmapControlState& s) {
  const RECT f = s.frameRect;
  const LONG L = f.left, T = f.top, R = f.right, B = f.bottom;
  const DWORD face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  const DWORD highlight = GetSysColor(COLOR_BTNHIGHLIGHT), frame = GetSysColor(COLOR_WINDOWFRAME);
  if (s.checked) {
    // An 8 x 8 checkerboard of face and highlight.
    static const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    // A monochrome pattern brush takes its two colours from the DC's text and background colours,
    // hence the swap around FillRect.
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    const COLORREF oldText = SetTextColor(dc, face), oldBk = SetBkColor(dc, highlight);
    FillRect(dc, &f, brush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    DeleteObject(brush);
    DeleteObject(pattern);
  } else {
    // FillRect accepts a system colour index plus one in place of a brush.
    FillRect(dc, &f, reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1)));
  }
  const bool sunken = s.checked || s.pressed;
  if (s.style & MBS_MARGIN) {
    if (!sunken) {
      Line(dc, highlight, {R - 1, T}, {{L, T}, {L, B - 1}});
      Line(dc, shadow, {L, B - 1}, {{R - 1, B - 1}, {R - 1, T}});
      Line(dc, shadow, {L + 1, B - 2}, {{R - 2, B - 2}, {R - 2, T}});
    } else {
      Line(dc, shadow, {R - 1, T}, {{L, T}, {L, B - 1}});
    }
  } else {
    // Without a margin each side gets two lines; the sunken look swaps the top-left and
    // bottom-right colours of both.
    const DWORD outerTop = sunken ? shadow : face, outerBottom = sunken ? highlight : frame;
    const DWORD innerTop = sunken ? frame : highlight, innerBottom = sunken ? face : shadow;
    Line(dc, outerTop, {R - 1, T}, {{L, T}, {L, B - 1}});
    Line(dc, outerBottom, {L, B - 1}, {{R - 1, B - 1}, {R - 1, T}});
    Line(dc, innerTop, {R - 2, T + 1}, {{L + 1, T + 1}, {L + 1, B - 2}});
    Line(dc, innerBottom, {L + 1, B - 2}, {{R - 2, B - 2}, {R - 2, T}});
  }
}

// Draws the whole client area in layers on an off-screen canvas and copies it to the window in one
// step, so the window never shows a half-drawn state.
void Paint(HWND window, HDC target, BitmapControlState& s) {
  RECT client;
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(target);
  HBITMAP canvas = CreateCompatibleBitmap(target, client.right, client.bottom);
  // If either off-screen object cannot be made, nothing is drawn this time.
  if (!memory || !canvas) {
    if (canvas) DeleteObject(canvas);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ oldCanvas = SelectObject(memory, canvas);
  // 1. What the window shows now (the parent's background under it).
  BitBlt(memory, 0, 0, client.right, client.bottom, target, 0, 0, SRCCOPY);
  SetBkMode(memory, OPAQUE);

  // 2, 3. The frame.
  if (s.style & MBS_BUTTONFRAME) {
    if (s.theme) {
      // Pressed wins over hover; hover needs the control enabled; the disabled look shows only
      // when unchecked; checked draws as pressed. Disabled and checked therefore gives kPressed.
      const int state = s.pressed                    ? kPressed
                        : s.hover && !s.disabled     ? kHot
                        : s.disabled && !s.checked   ? kDisabled
                        : s.checked                  ? kPressed
                                                     : kNormal;
      DrawControlThemeBackground(s.theme, memory, kButtonPart, state, &s.frameRect, nullptr);
    } else {
      PaintClassicFrame(memory, s);
    }
  }
  if ((s.style & MBS_MARGIN) && !s.theme) {
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(memory, &s.marginRect, frame);
    DeleteObject(frame);
  }

  // 4. The picture as a bitmap.
  HBITMAP converted = nullptr;
  HBITMAP picture = nullptr;
  HPALETTE oldPalette = nullptr;
  // The palette is realized in the canvas before the picture is drawn and is reselected out at the
  // end.
  if (s.palette) {
    oldPalette = SelectPalette(memory, s.palette, FALSE);
    RealizePalette(memory);
  }
  // A resource picture is converted on each paint: the resource is found again by the low word of
  // its id to get its size, and the bitmap made from it is deleted after drawing.
  if (s.bitmap && s.module) {
    PackedDib dib;
    HRSRC found = FindResourceW(s.module, MAKEINTRESOURCEW(LOWORD(s.resourceId)), RT_BITMAP);
    const void* data = LockResource(s.bitmap);
    if (found && data && ReadPackedDib(data, SizeofResource(s.module, found), &dib))
      converted = picture = DibToBitmap(target, dib, s.palette);
  } else if (s.bitmap) {
    picture = static_cast<HBITMAP>(s.bitmap);
  }
  if (picture) {
    BITMAP bm{};
    GetObjectW(picture, sizeof bm, &bm);
    // Only a colour picture gets a mask from MakeMagentaMask; a monochrome one serves as its own
    // shape.
    const bool colour = !(bm.bmPlanes == 1 && bm.bmBitsPixel == 1);
    // 5. The magenta mask.
    MaskedPicture masked{};
    if (colour) masked = MakeMagentaMask(target, picture, bm.bmWidth, bm.bmHeight, s.disabled != 0);
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ oldSource = SelectObject(source, picture);
    // Black text and white background set the colours a monochrome source maps to in the blits
    // below, and behind the caption text.
    SetTextColor(memory, 0);
    SetBkColor(memory, 0xFFFFFF);
    HBITMAP shape = masked.mask ? masked.mask : picture;
    RECT d{s.dstX, s.dstY, s.dstX + s.dstWidth, s.dstY + s.dstHeight};
    if (s.disabled) {
      // 6. Embossed: highlight one pixel down and right, grey text on top.
      HGDIOBJ oldShape = SelectObject(source, shape);
      const DWORD colours[2] = {GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_GRAYTEXT)};
      for (int pass = 0; pass < 2; ++pass) {
        HBRUSH brush = CreateSolidBrush(colours[pass]);
        HGDIOBJ oldBrush = SelectObject(memory, brush);
        // The highlight pass is shifted one pixel down and right and shrunk by one, so it stays
        // inside the destination.
        const int shift = pass == 0 ? 1 : 0;
        BitBlt(memory, d.left + shift, d.top + shift, s.dstWidth - shift, s.dstHeight - shift, source, s.srcX,
               s.srcY, 0xB8074A);
        SelectObject(memory, oldBrush);
        DeleteObject(brush);
      }
      SelectObject(source, oldShape);
    } else {
      // 7. The picture; a pushed button's one pixel down and right.
      const bool pushed = (s.style & MBS_PUSHBUTTON) && (s.checked || s.pressed);
      // A pushed button's picture moves one pixel and loses one pixel of width and height, staying
      // inside its rectangle.
      if (pushed) OffsetRect(&d, 1, 1), --d.right, --d.bottom;
      const int w = d.right - d.left, h = d.bottom - d.top;
      // With no mask, or with MBS_OPAQUE, the picture is copied whole; otherwise the mask and then
      // the image from MakeMagentaMask are combined with the canvas.
      if (!masked.mask || (s.style & MBS_OPAQUE)) {
        BitBlt(memory, d.left, d.top, w, h, source, s.srcX, s.srcY, SRCCOPY);
      } else {
        SelectObject(source, masked.mask);
        BitBlt(memory, d.left, d.top, w, h, source, s.srcX, s.srcY, MERGEPAINT);
        SelectObject(source, masked.image);
        BitBlt(memory, d.left, d.top, w, h, source, s.srcX, s.srcY, SRCAND);
      }
      // 8. Focus rectangle.
      if ((s.style & MBS_FOCUSRECT) && s.focused) DrawFocusRect(memory, &s.focusRect);
    }
    // 9. Caption.
    if (s.style & MBS_CAPTION_V_MASK) {
      // The caption is drawn only when there is a picture and a vertical caption position is set;
      // a horizontal position alone draws nothing.
      WCHAR text[64];
      const int length = GetWindowTextW(window, text, 64);
      HGDIOBJ oldFont = SelectObject(memory, reinterpret_cast<HGDIOBJ>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)));
      HRGN clip = CreateRectRgnIndirect(&s.captionClip);
      SelectClipRgn(memory, clip);
      TextOutW(memory, s.captionX, s.captionY, text, length);
      SelectClipRgn(memory, nullptr);
      DeleteObject(clip);
      if (oldFont) SelectObject(memory, oldFont);
    }
    // 10. Checked and inverted: the opaque pixels turn over.
    if (s.checked && (s.style & MBS_INVERTCHECKED)) {
      // The shape is laid over the unshifted destination rectangle.
      SelectObject(source, shape);
      BitBlt(memory, s.dstX, s.dstY, s.dstWidth, s.dstHeight, source, s.srcX, s.srcY, 0x990066);
    }
    SelectObject(source, oldSource);
    DeleteDC(source);
    DeleteMaskedPicture(masked);
  }
  if (converted) DeleteObject(converted);

  // 11. Onto the window.
  HPALETTE windowPalette = nullptr;
  // The canvas is copied with the control's palette realized in the window DC as well; both DCs
  // get their previous palettes back.
  if (s.palette) {
    windowPalette = SelectPalette(target, s.palette, FALSE);
    RealizePalette(target);
  }
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  if (s.palette) {
    SelectPalette(target, windowPalette, FALSE);
    SelectPalette(memory, oldPalette, FALSE);
  }
  SelectObject(memory, oldCanvas);
  DeleteObject(canvas);
  DeleteDC(memory);
}

}  // namespace

// The state is created at WM_NCCREATE, refusing the window if that fails, and freed at
// WM_NCDESTROY after its picture and theme are released. Any other message without state goes to
// DefWindowProcW. `button` (push-button style and enabled) gates the focus, mouse and key
// handling.
static LRESULT MemBmpWndProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      if (!AllocateControlState(window, sizeof(BitmapControlState))) return FALSE;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCDESTROY: {
      {
        LockedState<BitmapControlState> s(window);
        if (s) {
          FreePicture(*s);
          CloseControlTheme(s->theme);
          s->theme = nullptr;
        }
      }
      FreeControlState(window);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default: break;
  }
  LockedState<BitmapControlState> s(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  const bool button = (s->style & MBS_PUSHBUTTON) && !s->disabled;
  switch (message) {
    case WM_CREATE:
      // Paint rereads the style from the window each time, but layout uses whatever style was
      // stored at the last ComputeLayout.
      s->style = static_cast<DWORD>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->style);
      if (ThemesAvailable) s->theme = OpenControlTheme(window, u"Button");
      ComputeLayout(window, *s);
      return 0;
    case WM_PAINT: {
      s->style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc) Paint(window, dc, *s);
      EndPaint(window, &ps);
      return 0;
    }
    case MBM_SETBITMAP:
      SetPicture(*s, wParam, lParam);
      ComputeLayout(window, *s);
      Repaint(window, *s);
      return 0;
    case MBM_GETBITMAP: return reinterpret_cast<LRESULT>(s->bitmap);
    case MBM_SETCHECK:
      // A non-zero lParam asks for a repaint.
      s->checked = static_cast<std::int32_t>(wParam);
      if (lParam) Repaint(window, *s);
      return 0;
    case MBM_GETCHECK: return s->checked;
    case MBM_QUERYCONTROL: return 1;
    case MBM_SETDISABLED:
      s->disabled = static_cast<std::int32_t>(wParam);
      if (lParam) Repaint(window, *s);
      return 0;
    case MBM_SETRECOLOR:
      // A null lParam keeps the stored parameters; the existing palette is not rebuilt either way.
      if (lParam) s->recolour = *reinterpret_cast<const RecolourParams*>(lParam);
      Repaint(window, *s);
      return 0;
    case WM_SETFOCUS:
      if (!button) break;
      s->focused = 1;
      Repaint(window, *s);
      return 0;
    case WM_KILLFOCUS:
      if (!button) break;
      s->focused = 0;
      if (s->style & MBS_FOCUSRECT) Repaint(window, *s);
      s->pressed = s->buttonDown = 0;
      return 0;
    case WM_LBUTTONDOWN: {
      if (!button) break;
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Clicks outside the picture are consumed but do nothing.
      if (!PtInRect(&s->pictureRect, p)) return 0;
      s->buttonDown = s->pressed = 1;
      // Moving the focus repaints through WM_SETFOCUS; otherwise the repaint here shows the
      // pressed state.
      if (GetFocus() != window) {
        s->focused = 1;
        SetFocus(window);
      } else {
        s->focused = 1;
        Repaint(window, *s);
      }
      SetCapture(window);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // Tracking runs only after a press in this control: pressed follows whether the pointer is
      // over the picture, so dragging off raises the button. Hover starts once leave tracking is
      // set up; WM_MOUSELEAVE clears it.
      if (!button || !s->buttonDown || !s->focused) break;
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const std::int32_t pressed = PtInRect(&s->pictureRect, p) ? 1 : 0;
      bool changed = pressed != s->pressed;
      s->pressed = pressed;
      if (!s->hover && TrackMouseLeave(window)) s->hover = 1, changed = true;
      if (changed) Repaint(window, *s);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!button && !s->focused) break;
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (GetCapture() == window) ReleaseCapture();
      // A click is reported only when the press began here, the control has focus and the release
      // is over the picture.
      const bool notify = s->focused && s->buttonDown && PtInRect(&s->pictureRect, p);
      s->buttonDown = 0;
      s->pressed = 0;
      Repaint(window, *s);
      if (notify) Notify(window);
      return 0;
    }
    case WM_KEYUP:
      // Releasing Space notifies whether or not a key press came first.
      if (!button || wParam != VK_SPACE) break;
      Notify(window);
      Repaint(window, *s);
      return 0;
    case WM_MOUSELEAVE:
      s->hover = 0;
      Repaint(window, *s);
      return 0;
    case WM_QUERYNEWPALETTE: return RealizeControlPalette(window, s->palette);
    case WM_THEMECHANGED: {
      if (!ThemesAvailable) break;
      const bool had = s->theme != nullptr;
      CloseControlTheme(s->theme);
      s->theme = OpenControlTheme(window, u"Button");
      // Recomputed unless a theme was open both before and after, the only case where the inset
      // cannot change.
      if (!had || !s->theme) ComputeLayout(window, *s);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MemBmpWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The body runs inside ktrv::AtBoundary, with 0 as the result given when it takes its fallback.
  return ktrv::AtBoundary(static_cast<LRESULT>(0), [&] { return MemBmpWndProcBody(window, message, wParam, lParam); });
}
