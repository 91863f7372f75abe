// The private messages and notifications of the preview controls: the
// protocol between the property pages and the four window classes.
#pragma once

#include "platform/WinUser.h"

// Layout preview (class "ZEVLAYOUTPREVIEW_CTL"). Every one returns 0; only
// LPVM_REDRAW repaints. Values are taken from the word named and stored as
// they are.
enum : UINT {
  LPVM_SETPAPERSIZE = 0x1117,        // lParam: width | length << 16 (0.1 mm, as oriented)
  LPVM_SETORIENTATION = 0x1118,      // lParam: 1 portrait, 2 landscape
  LPVM_SETBORDERFLAG = 0x1119,       // lParam: nonzero frames the page cells
  LPVM_SETMAXPAPERSIZE = 0x111A,     // lParam: width | length << 16
  LPVM_SETNUP = 0x111B,              // lParam: pages (or across << 8 | down) | order << 16
  LPVM_REDRAW = 0x111C,              // wParam: nonzero invalidates the control
  LPVM_SETPAPERKIND = 0x111D,        // wParam
  LPVM_SETDUPLEX = 0x111E,           // wParam: 0 none, 1 long edge, 2 short edge
  LPVM_SETBINDING = 0x111F,          // wParam: edge 0..4; lParam: margin
  LPVM_SETOUTPUTSIZE = 0x1120,       // lParam: width | length << 16
  LPVM_SETLAYOUTMODE = 0x1121,       // wParam: 0 N-up, 1 booklet, 2 poster
  LPVM_SETFINISHING = 0x1122,        // wParam: punch word; lParam: staple
  LPVM_SETPOSTER = 0x1126,           // wParam: setting; lParam: across | down << 16
  LPVM_SETPOSTEROPTION1 = 0x1128,    // wParam: seam marks
  LPVM_SETPOSTEROPTION2 = 0x1129,    // wParam: overlap
  LPVM_SETPOSTERVALUE = 0x112A,      // wParam: overlap width
  LPVM_SETPOSTERDIRECTION = 0x112B,  // wParam: 1 or 2
  LPVM_SETBOOKLETOPTION1 = 0x112C,   // wParam
  LPVM_SETBOOKLETOPTION2 = 0x112D,   // wParam
  LPVM_SETRESOURCEMODULE = 0x112E,   // wParam: module of the page pictures
  LPVM_SETCOLORPICTURES = 0x112F,    // wParam
  LPVM_SETSHEETSTACK = 0x1130,       // lParam: sheets of the booklet stack, -1 default
  LPVM_SETSTATEFLAG = 0x1131,        // wParam
};

// Bitmap control (class "ZEVBITMAP_CTL").
enum : UINT {
  MBM_SETBITMAP = 0x401,     // wParam: module or 0; lParam: resource id, or a bitmap handle with 0
  MBM_GETBITMAP = 0x402,
  MBM_SETCHECK = 0x403,      // wParam: checked; lParam: nonzero repaints
  MBM_GETCHECK = 0x404,
  MBM_QUERYCONTROL = 0x405,  // answers 1
  MBM_SETDISABLED = 0x407,   // wParam: disabled; lParam: nonzero repaints
  MBM_SETRECOLOR = 0x408,    // lParam: 7 x int16 (offsets r g b, contrasts r g b, saturation shift)
};
// lParam of the bitmap control's WM_COMMAND when its picture button is clicked.
inline constexpr LPARAM kBitmapButtonClicked = 2;

// Bitmap control styles (the window style's low word).
enum : DWORD {
  MBS_VALIGN_MASK = 0x0003,    // 0 fill, 1 top, 2 centre, 3 bottom
  MBS_HALIGN_MASK = 0x000C,    // 0 fill, 4 left, 8 centre, 0xC right
  MBS_CAPTION_V_MASK = 0x0030, // 0x10 above, 0x20 middle, 0x30 below
  MBS_CAPTION_H_MASK = 0x00C0, // 0x40 left of, 0x80 centred, 0xC0 right of
  MBS_PUSHBUTTON = 0x0100,
  MBS_BUTTONFRAME = 0x0200,
  MBS_MARGIN = 0x0400,
  MBS_FOCUSRECT = 0x0800,
  MBS_INVERTCHECKED = 0x2000,
  MBS_RECOLOR = 0x4000,
  MBS_OPAQUE = 0x8000,
};

// Region select control (class "ZEVPAGE_REGION_CTL").
enum : UINT {
  RSM_SETREGIONS = 0x401,    // wParam: count; lParam: array of region handles (the control owns them)
  RSM_SETBITMAP = 0x402,     // wParam: module or 0; lParam: resource id, or a bitmap handle with 0
  RSM_SETBKCOLOR = 0x403,    // lParam: COLORREF, 0 the button face
  RSM_SETSELECTION = 0x404,  // wParam: 0-based region index
  RSM_SETSTYLE = 0x405,      // wParam: 1; lParam: style bits 0x3
};
enum : DWORD {
  RSS_NATURALSIZE = 0x2,  // the picture keeps its size
  RSS_NOFOCUS = 0x10,     // no focus indication
};
