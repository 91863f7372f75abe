// The common property-sheet UI's side of a printer interface DLL's property
// sheets, headless, for tools and tests (platform/README.md, "Property-sheet
// host", writes down the order of every call).
//
//   PropertySheetHost host(DrvDocumentPropertySheets);
//   host.Open(reinterpret_cast<LPARAM>(&header));  // INIT, GET_INFO_HEADER, the pages, the first shown
//   ... drive the pages (Page(i), UiHost.h input) ...
//   host.Ok();                                     // or Apply(), Cancel()
#pragma once

#include <string>
#include <vector>

#include "platform/ComPropSheet.h"

namespace platform {

class PropertySheetHost {
 public:
  explicit PropertySheetHost(PFNPROPSHEETUI entry);
  // An open sheet is closed as if the window were destroyed (no button).
  ~PropertySheetHost();
  PropertySheetHost(const PropertySheetHost&) = delete;
  PropertySheetHost& operator=(const PropertySheetHost&) = delete;

  // The size query and non-interface merge: entry(null, header).
  LONG Query(LPARAM header);
  // INIT (lParamInit), then GET_INFO_HEADER, then the sheet window and the
  // first page, which gets PSN_SETACTIVE and is shown (WM_CHILDACTIVATE).
  // False when INIT returns less than 1 (nothing more is called then, not
  // even DESTROY: the entry released what it had) or no page was added.
  bool Open(LPARAM lParamInit);
  bool IsOpen() const { return m_sheet != nullptr; }

  // Switches pages as a tab click does: PSN_KILLACTIVE to the current page
  // (a nonzero DWLP_MSGRESULT keeps it), the new page created on first use
  // (WM_INITDIALOG with the page's PROPSHEETPAGEW), PSN_SETACTIVE, then it is
  // shown (WM_CHILDACTIVATE) and the old one hidden.
  bool SelectPage(int index);
  // Apply Now: PSN_KILLACTIVE to the current page, then PSN_APPLY (lParam
  // FALSE) to every created page in order. False when a page refused
  // (PSNRET_INVALID or PSNRET_INVALID_NOCHANGEPAGE, or PSN_KILLACTIVE).
  bool Apply();
  // OK: as Apply with lParam TRUE, then Close. False (and the sheet stays
  // open) when a page refused.
  bool Ok();
  // Cancel: PSN_QUERYCANCEL to the current page (nonzero keeps the sheet
  // open), PSN_RESET to every created page, then Close.
  bool Cancel();
  // The Help button: PSN_HELP to the current page.
  void Help();
  // Delivers PROPSHEETUI_REASON_SET_RESULT to the entry with a
  // SETRESULT_INFO (as the sheet would for a child's result).
  LONG DeliverSetResult(LRESULT result);

  HWND Sheet() const { return m_sheet; }
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  int CurrentPage() const { return m_current; }
  // The page's dialog window; null before it was created.
  HWND Page(int index) const;
  // The page description as the sheet keeps it (its title, template, ...).
  const PROPSHEETPAGEW* PageInfo(int index) const;
  const PROPSHEETUI_INFO& Info() const { return m_info; }
  const PROPSHEETUI_INFO_HEADER& Header() const { return m_header; }
  std::u16string Title() const { return m_title; }
  // The last CPSFUNC_SET_RESULT value (-1 before any).
  LONG_PTR Result() const { return m_result; }
  // Pages that sent PSM_CHANGED since the last Apply.
  bool Changed() const { return m_changed; }
  // What the host did and was told, in order ("INIT 1", "ADD_HPROPSHEETPAGE 0",
  // "PSN_SETACTIVE 0", "PSPCB_RELEASE 2", "DESTROY 1", ...).
  const std::vector<std::string>& Log() const { return m_log; }

  // For the sheet window's procedure.
  LRESULT SheetMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LONG_PTR ComPropSheet(UINT function, LPARAM lParam1, LPARAM lParam2);

 private:
  struct PageEntry {
    HPROPSHEETPAGE handle = nullptr;
    HWND window = nullptr;
  };
  // Pages released (PSPCB_RELEASE), then DESTROY; `button`: OK or Cancel closed it.
  void Close(bool button);
  bool CreatePage(int index);
  LRESULT Notify(int index, UINT code, LPARAM lParam);
  bool ApplyAll(bool ok);

  PFNPROPSHEETUI m_entry;
  PROPSHEETUI_INFO m_info{};
  PROPSHEETUI_INFO_HEADER m_header{};
  std::u16string m_title;
  std::vector<PageEntry> m_pages;
  HWND m_sheet = nullptr;
  int m_current = -1;
  int m_start = 0;
  LONG_PTR m_result = -1;
  bool m_changed = false;
  bool m_inited = false;
  std::vector<std::string> m_log;
};

}  // namespace platform
