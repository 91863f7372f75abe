/*
 * Shared page helpers built on the sheet context: context-help popups through HtmlHelpW, the
 * support link and logo read from the model's section of the capability file, and the About
 * dialog. The context supplies the help file, the string and dialog modules, the printer handle
 * and the current model name used by every capability read. A page calls ShowLinkAndLogo while
 * setting up and passes its messages to HandleLinkMessage, which keeps the link font in the page's
 * own handle between calls. The About procedure fills its controls once, at WM_INITDIALOG, from
 * the context passed as its parameter.
 */
#include "HelpAndAbout.h"

#include "Boundary.h"

#include <string>
#include <utility>

#include "CapabilityFile.h"
#include "ControlMessages.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ResourceLoader.h"
#include "platform/WinProfile.h"
#include "platform/WinGdi.h"
#include "platform/WinShell.h"

namespace {

std::u16string Text(HMODULE module, UINT id) {
  // The buffer is zero-filled, so a string that cannot be loaded gives an empty text.
  WCHAR text[256] = {};
  LoadResourceString(module, id, text, 256);
  return text;
}

// [VERSION] Ver of a data file named by the index file (made absolute).
std::u16string DataFileVersion(LPCWSTR section, LPCWSTR key) {
  WCHAR path[MAX_PATH] = {}, version[64] = {};
  if (!ReadDatFileValue(section, key, path, MAX_PATH, TRUE)) return u"";
  // A missing path returns the empty string before any read, and a file without the key yields the
  // empty default.
  GetPrivateProfileStringW(u"VERSION", u"Ver", u"", version, 64, path);
  return version;
}

const ControlText kAboutTexts[] = {{2731, 2800}, {1, 2210}, {-1, 0}};

}  // namespace

void ShowContextHelp(HWND control, const ControlHelp* table, const SheetContext* context) {
  if (!control || !table || !context || !context->HelpFile[0]) return;
  const int id = GetDlgCtrlID(control);
  // Rows are searched up to the one with control 0, and the first row matching the control's id is
  // used.
  for (const ControlHelp* row = table; row->control != 0; ++row) {
    if (row->control != id) continue;
    // The ">popup" suffix names a window type of the help file for HtmlHelpW to show the topic in.
    const std::u16string file = std::u16string(context->HelpFile) + u">popup";
    HtmlHelpW(GetDesktopWindow(), file.c_str(), HH_HELP_CONTEXT, row->helpId);
    return;
  }
}

void HandleContextHelp(UINT message, WPARAM wParam, LPARAM lParam, const ControlHelp* table,
                       const SheetContext* context) {
  if (message == WM_HELP) {
    // WM_HELP carries a HELPINFO whose hItemHandle is the control the request is for, while
    // WM_CONTEXTMENU carries the clicked window in wParam.
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) ShowContextHelp(static_cast<HWND>(info->hItemHandle), table, context);
  } else if (message == WM_CONTEXTMENU) {
    ShowContextHelp(reinterpret_cast<HWND>(wParam), table, context);
  }
}

bool HandlePageContextHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const ControlHelp* table,
                           const SheetContext* context) {
  if (message != WM_HELP && message != WM_CONTEXTMENU) return false;
  // A right click on the logo shows no popup, yet true is still returned, so the page handles the
  // message no further.
  if (message == WM_HELP || reinterpret_cast<HWND>(wParam) != GetDlgItem(page, kPageLogo))
    HandleContextHelp(message, wParam, lParam, table, context);
  return true;
}

void ShowHelpContext(HWND owner, const SheetContext* context, DWORD helpContext) {
  if (!context || !context->HelpFile[0]) return;
  HtmlHelpW(owner, context->HelpFile, HH_HELP_CONTEXT, helpContext);
}

void OpenCapabilityAddress(HWND owner, HANDLE printer, LPCWSTR modelName, LPCWSTR key) {
  // Two more units than the field: a longer value shows as one.
  WCHAR text[kAddressChars + 2] = {};
  const DWORD n = ReadCapabilityValue(printer, modelName, key, text, kAddressChars + 2);
  if (n == 0 || n > kAddressChars) return;
  ShellExecuteW(owner, nullptr, text, nullptr, nullptr, SW_SHOWNORMAL);
}

void OpenSupportUrl(HWND owner, HANDLE printer, LPCWSTR modelName) {
  OpenCapabilityAddress(owner, printer, modelName, u"TabURL");
}

int GetNewLogoCapability(HANDLE printer, LPCWSTR modelName) {
  WCHAR value[32] = {};
  if (!ReadCapabilityValue(printer, modelName, u"NewLogo", value, 32)) return 0;
  int v = 0;
  // Only leading decimal digits count, and digits stop being taken once the value reaches 100000:
  // "12ab" gives 12, "9999999" gives 999999, and a leading sign or space gives 0.
  for (const char16_t* c = value; *c >= u'0' && *c <= u'9' && v < 100000; ++c) v = v * 10 + (*c - u'0');
  return v;
}

HFONT CreateLinkFont(HWND page) {
  LOGFONTW font{};
  // The base is the sheet's font, asked of the page's parent; when it has none or cannot be read,
  // only an 11-unit height is set and the fields below fill the rest.
  HFONT base = reinterpret_cast<HFONT>(SendMessageW(GetParent(page), WM_GETFONT, 0, 0));
  if (!base || !GetObjectW(base, sizeof font, &font)) font.lfHeight = -11;
  font.lfEscapement = font.lfOrientation = 0;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = 0;
  font.lfUnderline = 1;
  font.lfStrikeOut = 0;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = 0;  // default precision, quality and pitch
  font.lfClipPrecision = 0;
  font.lfQuality = 0;
  font.lfPitchAndFamily = 0;
  // The face is replaced whatever the base font was, so only the height and width come from the
  // sheet's font.
  CopyWideBounded(font.lfFaceName, u"Verdana", LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

void ShowLinkAndLogo(HWND page, const SheetContext* c) {
  WCHAR name[256] = {}, url[522] = {};
  ReadCapabilityValue(c->PrinterHandle, c->CurrentPrivate->ModelName, u"TabLinkName", name, 256);
  ReadCapabilityValue(c->PrinterHandle, c->CurrentPrivate->ModelName, u"TabURL", url, 522);
  // The link needs both a name and an address, while the logo is shown and enabled in every case.
  const bool link = name[0] && url[0];
  if (link) SetDlgItemTextW(page, kPageLink, name);
  for (const auto& [id, shown] : {std::pair{kPageLink, link}, std::pair{kPageLogo, true}}) {
    ShowWindow(GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(page, id), shown);
  }
  SendDlgItemMessageW(page, kPageLogo, MBM_SETCHECK, 1, 0);
  const int bitmap = GetNewLogoCapability(c->PrinterHandle, c->CurrentPrivate->ModelName) == 1 ? 331 : 330;
  SendDlgItemMessageW(page, kPageLogo, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
}

bool HandleLinkMessage(HWND page, const SheetContext* c, UINT message, WPARAM wParam, LPARAM lParam, HFONT* font,
                       INT_PTR* result) {
  if (message == WM_SETCURSOR) {
    const HWND over = reinterpret_cast<HWND>(wParam);
    if (over != GetDlgItem(page, kPageLogo) && over != GetDlgItem(page, kPageLink)) return false;
    WCHAR url[522] = {};
    // Without a link address the window's own cursor stays.
    if (ReadCapabilityValue(c->PrinterHandle, c->CurrentPrivate->ModelName, u"TabURL", url, 522) <= 0) return false;
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // Falls back to the arrow cursor when the hand cannot be loaded.
    SetCursor(hand ? hand : LoadCursorW(nullptr, IDC_ARROW));
    // In a dialog procedure the TRUE in DWLP_MSGRESULT tells the dialog manager the cursor was
    // set, so it does not restore the class cursor.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
    *result = TRUE;
    return true;
  }
  if (message != WM_CTLCOLORSTATIC || reinterpret_cast<HWND>(lParam) != GetDlgItem(page, kPageLink)) return false;
  if (!*font) *font = CreateLinkFont(page);
  HDC dc = reinterpret_cast<HDC>(wParam);
  SelectObject(dc, *font);
  // A COLORREF is 0x00BBGGRR, so 0xFF0000 draws the link text in pure blue.
  SetTextColor(dc, 0xFF0000);
  SetBkMode(dc, TRANSPARENT);
  *result = reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  return true;
}

static INT_PTR AboutDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* c = reinterpret_cast<SheetContext*>(lParam);
      // The context is stored in DWLP_USER before the null check, so the window's user data is set
      // even without a context, and the template's own texts then stay.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      if (!c) return TRUE;
      SetWindowTextW(window, Text(c->StringModule, 2007).c_str());
      if (c->DialogFont) SetDialogFont(window, c->DialogFont);
      LoadControlTexts(window, kAboutTexts, c->StringModule);
      SetDlgItemTextW(window, 1812, Text(DriverModule(), 2100).c_str());
      // The model name goes into the format textually (the format comes
      // from a replaceable module).
      std::u16string model = Text(c->StringModule, 2001);
      // Only the first "%s" is replaced and nothing else is expanded; a format without one is
      // shown as it stands.
      if (const std::size_t at = model.find(u"%s"); at != std::u16string::npos)
        model.replace(at, 2, c->CurrentPrivate->ModelName);
      SetDlgItemTextW(window, 1811, model.c_str());
      // The model's data file version comes first, then the common file's, joined by " - "; either
      // side is empty when its path or Ver is missing.
      const std::u16string versions = DataFileVersion(c->CurrentPrivate->ModelName, u"DefaultFile") + u" - " +
                                      DataFileVersion(u"Common", u"InitDataFile3");
      SetDlgItemTextW(window, 1814, versions.c_str());
      SetDlgItemTextW(window, 1813, Text(DriverModule(), 2108).c_str());
      HWND logo = GetDlgItem(window, 1810);
      // A logo id of -1 hides the logo; otherwise NewLogo chooses between bitmaps 4 and 1 of the
      // dialog module, as it does on the pages.
      if (c->PrinterInfoCopy.iLogoBmpID == -1) {
        ShowWindow(logo, SW_HIDE);
      } else {
        const int bitmap = GetNewLogoCapability(c->PrinterHandle, c->CurrentPrivate->ModelName) == 1 ? 4 : 1;
        SendMessageW(logo, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // IDCANCEL comes from Escape or the close box: template 1800 has no Cancel button.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_NCPAINT:
      // The logo's palette, realised again once the pending painting is done.
      UpdateWindow(window);
      SendDlgItemMessageW(window, 1810, WM_QUERYNEWPALETTE, 0, 0);
      return FALSE;
    // The logo control's answer is returned as the dialog's own.
    case WM_QUERYNEWPALETTE: return SendDlgItemMessageW(window, 1810, WM_QUERYNEWPALETTE, 0, 0);
    default: return FALSE;
  }
}

INT_PTR AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The body runs inside ktrv::AtBoundary, which is given 0, the dialog result for a message not
  // handled.
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return AboutDlgProcBody(window, message, wParam, lParam); });
}
