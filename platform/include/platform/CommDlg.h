// The colour and font choosers of the common dialogs, headless: answered
// from queues that tests and tools fill (platform/UiHost.h). Written from the
// public documentation.
#pragma once

#include "platform/WinGdi.h"
#include "platform/WinUser.h"

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR (*LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
static_assert(sizeof(CHOOSECOLORW) == KTRV_BY_WIDTH(72, 36));

#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define CF_LIMITSIZE 0x00002000
#define CF_NOSCRIPTSEL 0x00800000
#define CF_TTONLY 0x00040000

struct CHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LOGFONTW* lpLogFont;
  INT iPointSize;
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD reserved;
  INT nSizeMin;
  INT nSizeMax;
};
static_assert(sizeof(CHOOSEFONTW) == KTRV_BY_WIDTH(104, 60));

// TRUE with rgbResult set when the queued answer is a colour; FALSE (the
// user cancelled) when it is none or nothing is queued. With CC_RGBINIT the
// record's colour is what the user saw first. Every call is recorded.
BOOL ChooseColorW(CHOOSECOLORW* choose);
// TRUE with *lpLogFont, iPointSize and rgbColors set from the queued answer;
// FALSE when none is queued. A size outside nSizeMin..nSizeMax (CF_LIMITSIZE)
// is clamped, as the dialog would not accept it.
BOOL ChooseFontW(CHOOSEFONTW* choose);
