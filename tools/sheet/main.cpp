// ktrv-sheet: opens the document property sheet of an installed printer
// headless, as the common property sheet UI opens it for an application
// that asks the user (DM_IN_PROMPT with the printer's settings in and out),
// plays a short script of user actions, writes a picture of the sheet with
// each page it showed, and prints the DEVMODE members that changed.
//
//   ktrv-sheet [--sandbox DIR] [--printer NAME] [--pictures FOLDER] [--save] ACTION...
//
// Actions, in order:
//   page:N              show page N (0 Setup, 1 Job Options, 2 Colour)
//   select:ID:ITEM      choose an item of list ID: its position, or its text
//   click:ID[:X,Y]      click control ID (at a point of its client area, else at its middle:
//                       on a spin, the lower half, its down arrow)
//   type:ID:TEXT        empty edit ID and type TEXT into it
//   apply | ok | cancel the sheet's buttons (a sheet still open at the end is closed with OK;
//                       after an action that failed it is cancelled, and the result says so)
//   dialog:T:STEP;...   answer the next modal dialog of template T (conflict 2200, saved-set
//                       name 2100, paper feed 600, finishing 700, poster 800, custom size
//                       1900/1901, About 1800, watermark list 901 and edit 1000, Advanced
//                       1201, overlays 1300, overlay definitions 1400) with steps
//                       select=ID=ITEM (select=ID=+N adds item N to a list view's
//                       selection), click=ID, type=ID=TEXT, slide=ID=POSITION (a trackbar)
//                       and a last ok or cancel; its list rows are printed and its picture
//                       written; the action is shown when the dialog opens, with the text
//                       typed into a password edit as "****"; a step the dialog cannot
//                       take fails the script as a failed action does
//   answer:yes|no|ok|cancel  the answer of the next message box
//
// The message boxes an action shows are printed after it, and so is the
// job a printer DC of the sheet printed (the overlay test print, spooled in
// the sandbox).
//
// The sheet opens on the settings an application gets (the user's own
// default when there is one). With --save, a sheet closed with OK stores its
// settings as the user's default for the printer (SetPrinterW level 9), as
// the platform does when its "Printing Preferences" are confirmed; an
// application asking for the printer's settings then gets them.
//
// Exit status: 0 done, 1 the sheet or an action failed, 2 usage (an action not written as the
// script takes it among them; Cli.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Cli.h"
#include "DevmodeFields.h"
#include "Printer.h"
#include "PrinterDcs.h"
#include "Sandbox.h"
#include "platform/ComPropSheet.h"
#include "platform/CommCtrl.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::vector<std::string> Split(const std::string& s, char at, std::size_t parts) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (out.size() + 1 < parts) {
    const std::size_t next = s.find(at, start);
    if (next == std::string::npos) break;
    out.push_back(s.substr(start, next - start));
    start = next + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

bool Number(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < -100000 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

// The first step of a dialog script that is none of select=ID=ITEM,
// click=ID, type=ID=TEXT, slide=ID=POSITION, ok and cancel; empty when every
// step is one.
std::string BadDialogStep(const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    const std::vector<std::string> f = Split(step, '=', 3);
    int id = 0;
    const bool known = f[0] == "ok" || f[0] == "cancel" || (f.size() >= 2 && Number(f[1], &id) &&
                       ((f[0] == "click" && f.size() == 2) || ((f[0] == "select" || f[0] == "type" || f[0] == "slide") && f.size() == 3)));
    if (!known) return step.empty() ? std::string("(empty)") : step;
  }
  return {};
}

std::vector<std::string> DialogSteps(const std::string& steps) {
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= steps.size()) {
    const std::size_t next = steps.find(';', start);
    list.push_back(steps.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  return list;
}

constexpr const char* kActionForms =
    "page:N, select:ID:ITEM, click:ID[:X,Y], type:ID:TEXT, apply, ok, cancel, dialog:T:STEP;..., "
    "answer:yes|no|ok|cancel";

// Whether an action is written as the script takes it (its name, its fields
// and their numbers); else why not. The actions are checked so before the
// sheet opens: a mistyped script is a wrong command line, and opens no sheet
// (a sheet opened writes the printer's saved setting sets into the sandbox).
bool WellFormed(const std::string& action, std::string& why) {
  if (action == "apply" || action == "ok" || action == "cancel") return true;
  const std::vector<std::string> p = Split(action, ':', 3);
  int value = 0;
  const std::string& name = p[0];
  if (name == "answer") {
    if (p.size() == 2 && (p[1] == "yes" || p[1] == "no" || p[1] == "ok" || p[1] == "cancel")) return true;
    why = "an answer is yes, no, ok or cancel (answer:yes)";
    return false;
  }
  if (name == "dialog") {
    if (p.size() != 3 || !Number(p[1], &value)) {
      why = "a dialog's script is dialog:TEMPLATE:STEP;...";
      return false;
    }
    if (const std::string bad = BadDialogStep(DialogSteps(p[2])); !bad.empty()) {
      why = "bad dialog step " + bad + " (select=ID=ITEM, click=ID, type=ID=TEXT, slide=ID=POSITION, ok, cancel)";
      return false;
    }
    return true;
  }
  if (name == "page") {
    if (p.size() == 2 && Number(p[1], &value)) return true;
    why = "a page is page:N (0 Setup, 1 Job Options, 2 Colour)";
    return false;
  }
  if (name == "click" || name == "select" || name == "type") {
    int x = 0, y = 0;
    std::vector<std::string> xy;
    if (p.size() == 3 && name == "click") xy = Split(p[2], ',', 2);
    const bool formed = p.size() >= 2 && Number(p[1], &value) &&
                        (name == "click" ? p.size() == 2 || (xy.size() == 2 && Number(xy[0], &x) && Number(xy[1], &y))
                                         : p.size() == 3);
    if (formed) return true;
    why = "it is not " + std::string(name == "click" ? "click:ID[:X,Y]" : name == "select" ? "select:ID:ITEM" : "type:ID:TEXT") +
          " with a control's number for ID";
    return false;
  }
  why = "unknown action \"" + name + "\" (the actions: " + kActionForms + ")";
  return false;
}

// The kinds of control a step tells apart, by window class.
enum class ControlKind { kOther, kEdit, kComboBox, kListBox, kListView, kTrackBar };

ControlKind KindOf(HWND control) {
  WCHAR name[64] = {};
  GetClassNameW(control, name, 64);
  static constexpr std::pair<const char16_t*, ControlKind> kKinds[] = {
      {u"Edit", ControlKind::kEdit},         {u"ComboBox", ControlKind::kComboBox},
      {u"ListBox", ControlKind::kListBox},   {WC_LISTVIEWW, ControlKind::kListView},
      {TRACKBAR_CLASSW, ControlKind::kTrackBar}};
  for (const auto& [cls, kind] : kKinds)
    if (platform::EqualsNoCase(name, cls)) return kind;
  return ControlKind::kOther;
}

// The items of a list, and the first whose text is `text` (any case), or -1.
int ItemCount(HWND list, ControlKind kind) {
  const UINT message = kind == ControlKind::kListView ? LVM_GETITEMCOUNT
                       : kind == ControlKind::kListBox ? LB_GETCOUNT
                                                       : CB_GETCOUNT;
  return static_cast<int>(SendMessageW(list, message, 0, 0));
}
int FindItem(HWND list, ControlKind kind, const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text);
  if (kind == ControlKind::kListView) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = wide.c_str();
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  }
  return static_cast<int>(SendMessageW(list, kind == ControlKind::kListBox ? LB_FINDSTRINGEXACT : CB_FINDSTRINGEXACT,
                                       static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str())));
}

// One step on control `idText` of `owner` (a page, "the page", or a modal
// dialog, "the dialog"), as a user does it: click (at a point "X,Y" of the
// control when `value` gives one), select (an item by position, "+N" added
// to a list view's selection, or by text), type (the edit emptied first) or
// slide (a trackbar to a position). False, with why, when the control is
// missing, hidden or disabled, is not of the kind the step needs, or lacks
// the item or position: what a user cannot do is refused, never passed over.
bool ControlStep(HWND owner, const std::string& where, const std::string& verb, const std::string& idText,
                 const std::string& value, std::string& why) {
  int id = 0;
  if (!Number(idText, &id)) return why = "'" + idText + "' is no control number", false;
  HWND control = GetDlgItem(owner, id);
  if (!control) return why = where + " has no control " + idText, false;
  if (!IsWindowVisible(control)) return why = "control " + idText + " is not shown", false;
  if (!IsWindowEnabled(control)) return why = "control " + idText + " is disabled", false;
  const ControlKind kind = KindOf(control);
  if (verb == "click") {
    if (value.empty()) {
      platform::Click(control);
      return true;
    }
    const std::vector<std::string> xy = Split(value, ',', 2);
    int x = 0, y = 0;
    if (xy.size() != 2 || !Number(xy[0], &x) || !Number(xy[1], &y)) return why = "bad point " + value, false;
    platform::MouseDown(control, x, y);
    platform::MouseUp(control, x, y);
    return true;
  }
  if (verb == "type") {
    if (kind != ControlKind::kEdit) return why = "control " + idText + " is not an edit", false;
    SetWindowTextW(control, u"");
    platform::TypeText(control, platform::Utf8ToUtf16(value));
    return true;
  }
  if (verb == "slide") {
    if (kind != ControlKind::kTrackBar) return why = "control " + idText + " is not a trackbar", false;
    const int low = static_cast<int>(SendMessageW(control, TBM_GETRANGEMIN, 0, 0));
    const int high = static_cast<int>(SendMessageW(control, TBM_GETRANGEMAX, 0, 0));
    int position = 0;
    if (!Number(value, &position) || position < low || position > high)
      return why = "the trackbar has no position " + value + " (it runs from " + std::to_string(low) + " to " +
                   std::to_string(high) + ")",
             false;
    platform::MoveTrackBar(control, TB_THUMBPOSITION, position);
    return true;
  }
  if (verb == "select") {
    if (kind != ControlKind::kComboBox && kind != ControlKind::kListBox && kind != ControlKind::kListView)
      return why = "control " + idText + " is not a list", false;
    const int count = ItemCount(control, kind);
    const bool additive = value.size() > 1 && value[0] == '+';
    int index = -1;
    if (Number(additive ? value.substr(1) : value, &index)) {
      if (index < 0 || index >= count)
        return why = "the list has no item " + value.substr(additive ? 1 : 0) +
                     (count > 0 ? " (its items are 0 to " + std::to_string(count - 1) + ")" : " (it is empty)"),
               false;
    } else if ((index = FindItem(control, kind, value)) < 0) {
      return why = "the list has no item \"" + value + "\"", false;
    }
    return platform::ChooseItem(control, index, additive) || (why = "item " + value + " cannot be chosen", false);
  }
  return why = "unknown step " + verb, false;
}

class Session {
 public:
  Session(PFNPROPSHEETUI entry, std::string pictures) : m_host(entry), m_pictures(std::move(pictures)) {}
  platform::PropertySheetHost& Host() { return m_host; }

  // The sheet as it shows the current page, kept per page (the last state wins).
  void Picture() {
    if (m_pictures.empty() || !m_host.IsOpen()) return;
    const std::string file = m_pictures + "/page-" + std::to_string(m_host.CurrentPage()) + ".png";
    // Drawn whole, as the sheet looks when it comes up on a screen.
    RedrawWindow(m_host.Sheet(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    if (platform::WriteWindowPng(m_host.Sheet(), file)) m_written.insert(file);
  }
  const std::vector<std::string> Written() const { return {m_written.begin(), m_written.end()}; }

  // One action; false with a message when it cannot be done.
  bool Run(const std::string& action, std::string& why) {
    if (action == "apply") return m_host.Apply() || (why = "a page refused the settings", false);
    if (action == "ok") {
      Picture();
      return m_host.Ok() || (why = "a page refused the settings", false);
    }
    if (action == "cancel") {
      Picture();
      return m_host.Cancel() || (why = "the sheet stayed open", false);
    }
    const std::vector<std::string> p = Split(action, ':', 3);
    int value = 0;
    if (p[0] == "answer" && p.size() == 2) {
      static const std::pair<const char*, int> kAnswers[] = {{"yes", IDYES}, {"no", IDNO}, {"ok", IDOK},
                                                             {"cancel", IDCANCEL}};
      for (const auto& [name, answer] : kAnswers)
        if (p[1] == name) return m_answers.push_back({answer, p[1]}), true;
      return why = "unknown answer " + p[1], false;
    }
    if (p[0] == "dialog" && p.size() == 3 && Number(p[1], &value)) return Dialog(static_cast<WORD>(value), p[2], why);
    if (p[0] == "page" && p.size() == 2 && Number(p[1], &value)) {
      Picture();
      const int count = m_host.PageCount(), shown = m_host.CurrentPage();
      if (value < 0 || value >= count)
        return why = "no page " + p[1] + " (the sheet's pages are 0 to " + std::to_string(count - 1) + ")", false;
      if (m_host.SelectPage(value)) return true;
      // The page shown answered PSN_KILLACTIVE with a refusal (a setting on
      // it that it does not take), or the page asked for could not be made.
      const std::vector<std::string>& log = m_host.Log();
      if (!log.empty() && log.back() == "PSN_KILLACTIVE " + std::to_string(shown))
        return why = "page " + std::to_string(shown) + " refused to be left (it does not take a setting shown on it)",
               false;
      return why = "page " + p[1] + " could not be made", false;
    }
    // The rest name a control of the page (the script was checked before
    // the sheet opened).
    if (!WellFormed(action, why)) return false;
    return ControlStep(m_host.Page(m_host.CurrentPage()), "the page", p[0], p[1], p.size() == 3 ? p[2] : "", why);
  }

 private:
  // A script for the next modal dialog of a template: its steps, then its
  // list rows and picture.
  bool Dialog(WORD templateId, const std::string& steps, std::string& why) {
    const std::vector<std::string> list = DialogSteps(steps);
    if (const std::string bad = BadDialogStep(list); !bad.empty()) return why = "bad dialog step " + bad, false;
    const std::string pictures = m_pictures;
    std::set<std::string>* written = &m_written;
    std::set<WORD>* pending = &m_pending;
    std::string* failure = &m_dialogFailure;
    pending->insert(templateId);
    platform::SetTemplateScript(templateId, [templateId, list, pictures, written, pending, failure](HWND dialog) {
      pending->erase(templateId);
      // The action is shown as the dialog plays it, with what a step gives a
      // password edit (the secure-print PIN) masked, here and in a failure.
      std::vector<std::string> masked;
      std::string shown = "dialog:" + std::to_string(templateId) + ":";
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::string> f = Split(list[i], '=', 3);
        int id = 0;
        HWND control = f.size() == 3 && Number(f[1], &id) ? GetDlgItem(dialog, id) : nullptr;
        const bool secret = control && KindOf(control) == ControlKind::kEdit &&
                            (GetWindowLongW(control, GWL_STYLE) & ES_PASSWORD);
        masked.push_back(secret ? f[0] + "=" + f[1] + "=****" : list[i]);
        shown += (i ? ";" : "") + masked.back();
      }
      std::printf("  %s\n", shown.c_str());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::string> f = Split(list[i], '=', 3);
        const bool last = f[0] == "ok" || f[0] == "cancel";
        if (last) {
          if (!pictures.empty()) {
            const std::string file = pictures + "/dialog-" + std::to_string(templateId) + ".png";
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            if (platform::WriteWindowPng(dialog, file)) written->insert(file);
          }
          PrintListRows(dialog);
        }
        // A step that cannot be done ends the script: the dialog is left to
        // the platform, which dismisses it as Escape does, and the action
        // that opened it fails.
        std::string why;
        if (!ControlStep(dialog, "the dialog", last ? "click" : f[0],
                         last ? std::to_string(f[0] == "ok" ? IDOK : IDCANCEL) : f[1], f.size() == 3 ? f[2] : "",
                         why)) {
          *failure = "dialog:" + std::to_string(templateId) + ": " + masked[i] + ": " + why;
          return;
        }
        if (last) {
          // An OK the dialog refused (it stays open; a message box may say
          // why) took none of the settings the script meant.
          platform::PumpMessages();
          if (f[0] == "ok" && IsWindow(dialog) && !platform::DialogEnded(dialog))
            *failure = "dialog:" + std::to_string(templateId) + ": ok: the dialog refused it and stayed open";
          return;
        }
      }
      PrintListRows(dialog);
      platform::Click(GetDlgItem(dialog, IDCANCEL));
    });
    return true;
  }
  // A list view row's first `columns` texts joined by " | ".
  static std::string RowText(HWND list, int row, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column) {
      WCHAR cell[256] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = cell;
      item.cchTextMax = 256;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      text += (column ? " | " : "") + U8(cell);
    }
    return text;
  }
  // The rows of a dialog's list views (the conflict dialog's proposals,
  // the overlay dialogs' lists).
  static void PrintListRows(HWND dialog) {
    for (int id : {2212, 1312, 1321, 1411}) {
      HWND list = GetDlgItem(dialog, id);
      const int count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
      for (int i = 0; i < count; ++i) {
        if (id == 2212) std::printf("    conflict: %s\n", RowText(list, i, 3).c_str());
        else std::printf("    list %d: %s\n", id, RowText(list, i, 2).c_str());
      }
    }
  }

  platform::PropertySheetHost m_host;
  std::string m_pictures;
  std::set<std::string> m_written;
  std::set<WORD> m_pending;  // templates whose script has not played
  std::string m_dialogFailure;  // "dialog:T: STEP: why" of a dialog step that could not be done
  // The answers given and not taken yet, in order, each with its name. They
  // are kept here and handed to the platform before each action, as the
  // boxes an action showed are taken (and its queue cleared) after it.
  std::deque<std::pair<int, std::string>> m_answers;

 public:
  const std::set<WORD>& Pending() const { return m_pending; }
  // The dialog step that could not be done since the last call, taken.
  std::string TakeDialogFailure() { return std::exchange(m_dialogFailure, std::string()); }
  // The answers not taken yet, for the next action's message boxes.
  void OfferAnswers() const {
    for (const auto& answer : m_answers) platform::QueueMessageBoxAnswer(answer.first);
  }
  // An action showed `boxes` message boxes: they took the first answers.
  void BoxesShown(std::size_t boxes) {
    m_answers.erase(m_answers.begin(), m_answers.begin() + static_cast<std::ptrdiff_t>(std::min(boxes, m_answers.size())));
  }
  std::vector<std::string> UnusedAnswers() const {
    std::vector<std::string> names;
    for (const auto& answer : m_answers) names.push_back(answer.second);
    return names;
  }
};

// The message boxes an action showed, and the job it printed (the overlay
// test print) with its size; the boxes' count.
std::size_t ShowBoxesAndJobs(std::u16string& jobBefore) {
  const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
  for (const platform::MessageBoxCall& box : boxes)
    std::printf("    box \"%s\": %s\n", U8(box.caption).c_str(), U8(box.text).c_str());
  const std::u16string job = platform::LastJobFile();
  if (job == jobBefore) return boxes.size();
  jobBefore = job;
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::MapPath(job), error);
  if (error) std::printf("    job: %s (not kept)\n", U8(job).c_str());
  else std::printf("    job: %s (%ju bytes)\n", U8(job).c_str(), static_cast<std::uintmax_t>(size));
  return boxes.size();
}

// Plays the actions on the open sheet and prints the result: 0, or 1 when
// an action failed. A sheet still open at the end is closed with OK, or,
// after an action that failed, cancelled: the script did not reach the
// settings it meant, and none of them may be taken for the user's.
int PlayActions(Session& session, const std::vector<std::string>& actions) {
  std::string failed;  // "ACTION: why" of the action that failed
  // Said on the error stream as it happens, after the lines the actions
  // printed, where a terminal shows both streams.
  const auto fail = [&failed](std::string why) {
    failed = std::move(why);
    std::fflush(stdout);
    std::fprintf(stderr, "ktrv-sheet: %s\n", failed.c_str());
  };
  std::u16string jobBefore = platform::LastJobFile();
  for (const std::string& action : actions) {
    std::string why;
    if (!session.Host().IsOpen()) {
      why = "the sheet is closed";
    } else {
      session.OfferAnswers();
      if (!session.Run(action, why) && why.empty()) why = "it could not be done";
    }
    // A step of a dialog the action opened that could not be done fails the
    // script as the action itself would.
    std::string step = session.TakeDialogFailure();
    if (!why.empty() || !step.empty()) {
      fail(step.empty() ? action + ": " + why : step);
      break;
    }
    session.Picture();
    // A dialog's script is shown when the dialog plays it.
    if (action.rfind("dialog:", 0) != 0) std::printf("  %s\n", action.c_str());
    session.BoxesShown(ShowBoxesAndJobs(jobBefore));
  }
  if (session.Host().IsOpen()) {
    session.Picture();
    session.OfferAnswers();
    if (failed.empty() && session.Host().Ok()) {
      std::printf("  (closed with OK)\n");
    } else if (failed.empty()) {
      // The OK that ends the script was refused: the settings it meant were
      // not taken, and none of them may be taken for the user's.
      fail("ok (closing the sheet): a page refused the settings");
      session.Host().Cancel();
      std::printf("  (cancelled: OK was refused)\n");
    } else {
      session.Host().Cancel();
      std::printf("  (cancelled: an action failed)\n");
    }
    session.BoxesShown(ShowBoxesAndJobs(jobBefore));
    // A dialog that closing the sheet opened, whose script could not be played.
    if (std::string step = session.TakeDialogFailure(); !step.empty() && failed.empty()) fail(step);
  }
  for (WORD templateId : session.Pending()) std::printf("  dialog:%u: did not open\n", templateId);
  const std::vector<std::string> unused = session.UnusedAnswers();
  for (const std::string& answer : unused) std::printf("  answer:%s: no message box came\n", answer.c_str());
  // A dialog script that no action opened, or an answer that no box took:
  // what the script meant did not happen, so it did not run as written.
  if (failed.empty() && (!session.Pending().empty() || !unused.empty()))
    fail(!session.Pending().empty() ? "dialog:" + std::to_string(*session.Pending().begin()) + ": did not open"
                                    : "answer:" + unused.front() + ": no message box came");
  if (!failed.empty())
    std::printf("Result failed (%s)\n", failed.c_str());
  else
    std::printf("Result %s\n", session.Host().Result() == CPSUI_OK ? "OK" : "cancelled");
  return failed.empty() ? 0 : 1;
}

// --device: the printer's device property sheet (Device Options, page 0),
// played as the document sheet is; the installed options the printer keeps
// (printer data) are printed where they changed.
int RunDeviceSheet(ktrvcli::Command& command, HMODULE ui, HANDLE printer, std::u16string& printerName,
                   const std::string& pictures, const std::vector<std::string>& actions) {
  auto entry = ui ? reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDevicePropertySheets")))
                  : nullptr;
  if (!entry) return command.Fail("the printer's interface DLL has no device property sheet");
  static constexpr const char16_t* kValues[] = {u"DeviceOption", u"SourceOption", u"EnvDocContents",
                                                u"EnvWarningDisplay"};
  const auto read = [&] {
    std::vector<long long> values;
    for (const char16_t* name : kValues) {
      DWORD type = 0, v = 0, needed = 0;
      values.push_back(GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&v), sizeof v, &needed) ==
                               ERROR_SUCCESS
                           ? static_cast<long long>(v)
                           : -1);
    }
    return values;
  };
  DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, printer, printerName.data()};
  Session session(entry, pictures);
  if (!session.Host().Open(reinterpret_cast<LPARAM>(&header))) return command.Fail("the sheet did not open");
  // As the sheet opened them (a printer without them gets them stored then).
  const std::vector<long long> before = read();
  std::printf("Sheet \"%s\", %d page%s\n", U8(session.Host().Title()).c_str(), session.Host().PageCount(),
              session.Host().PageCount() == 1 ? "" : "s");
  const int status = PlayActions(session, actions);
  const std::vector<long long> after = read();
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i])
      changed.push_back(U8(kValues[i]) + ": " + (before[i] < 0 ? std::string("none") : std::to_string(before[i])) +
                        " -> " + (after[i] < 0 ? std::string("none") : std::to_string(after[i])));
  std::printf("Installed options changed: %zu\n", changed.size());
  for (const std::string& line : changed) std::printf("  %s\n", line.c_str());
  for (const std::string& file : session.Written()) std::printf("Picture: %s\n", file.c_str());
  ClosePrinter(printer);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-sheet",
      "Opens the document property sheet of an installed printer headless, as an application that asks\n"
      "the user opens it, plays the actions in order, and prints the DEVMODE members that changed.\n"
      "Actions: page:N (0 Setup, 1 Job Options, 2 Colour), select:ID:ITEM (a list's item by position or\n"
      "text), click:ID[:X,Y], type:ID:TEXT, apply, ok, cancel, dialog:T:STEP;... (the next modal dialog of\n"
      "template T: select=ID=ITEM, click=ID, type=ID=TEXT, slide=ID=POSITION, then ok or cancel;\n"
      "select=ID=+N adds item N to a list's selection), answer:yes|no|ok|cancel (the next message box).\n"
      "click:ID alone clicks the control's middle: on a spin, its down arrow (X,Y in its upper half: up).\n"
      "A sheet still open at the end is closed with OK; after an action or a dialog step that failed it\n"
      "is cancelled.",
      "ACTION...");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  std::u16string printerName;
  ktrvcli::AddPrinterOption(command, printerName);
  std::string pictures;
  command.Value("--pictures", "FOLDER", "write a picture of the sheet with each page it showed into FOLDER",
                [&](const std::string& v, std::string& error) {
                  if (v.empty()) error = "needs a folder name";
                  pictures = v;
                  return !v.empty();
                });
  bool save = false;
  command.Flag("--save", "after OK, store the settings as the user's default for the printer, as its Printing\n"
               "Preferences do; applications (ktrv-print) then start from them",
               [&] { save = true; });
  bool device = false;
  command.Flag("--device", "open the printer's device property sheet (installed options) instead; the installed\n"
               "options that changed are printed",
               [&] { device = true; });
  command.Operands(0, -1);
  command.Example("ktrv-sheet --pictures sheet select:112:Legal page:1 ok");
  std::vector<std::string> actions;
  int exit = 0;
  if (!command.Parse(argc, argv, actions, exit)) return exit;
  for (const std::string& action : actions)
    if (std::string why; !WellFormed(action, why)) return command.Usage(action + ": " + why);
  std::string error;
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  if (!pictures.empty()) {
    // A file where the folder or one above it should be is named as such.
    if (const std::string problem = ktrvcli::HostFolderProblem(pictures); !problem.empty())
      return command.Fail("cannot make " + pictures + ": " + problem);
    std::error_code made;
    std::filesystem::create_directories(pictures, made);
    if (made) return command.Fail("cannot make " + pictures + ": " + made.message());
  }

  // Printer DCs the sheet makes (the overlay test print) are played by the
  // GDI host, and their jobs spooled in the sandbox.
  ktrvhost::ServePrinterDcs();

  // The printer and its interface DLL.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printerName.data(), &printer, &access))
    return command.Fail(ktrvcli::PrinterOpenFailure(printerName, GetLastError()));
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed ? needed : 1);
  if (!GetPrinterDriverW(printer, nullptr, 2, driver.data(), needed, &needed))
    return command.Fail("the driver of " + U8(printerName) + " cannot be read" + ktrvcli::Because(GetLastError()));
  const auto* driverInfo = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
  const std::u16string configFile = driverInfo->pConfigFile ? driverInfo->pConfigFile : u"";
  SetLastError(0);
  HMODULE ui = configFile.empty() ? nullptr : LoadLibraryW(configFile.c_str());
  if (!ui)
    return command.Fail(ktrvcli::InterfaceLoadFailure(
        U8(printerName) + (driverInfo->pName ? " (" + U8(driverInfo->pName) + ")" : ""), configFile, GetLastError()));
  if (device && save) return command.Usage("--save: the device sheet keeps its options itself");
  if (device) return RunDeviceSheet(command, ui, printer, printerName, pictures, actions);
  auto entry = ui ? reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentPropertySheets")))
                  : nullptr;
  if (!entry) return command.Fail("the printer's interface DLL has no document property sheet");

  // The settings as the sheet opens them, and the output it writes: the
  // printer's settings as an application gets them (the user's default
  // when there is one), then merged as the application's own, so that only
  // what the actions change shows.
  DriverDevmode current{}, opened{}, result{};
  DOCUMENTPROPERTYHEADER merge{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printerName.data(), &current.Public,
                               &opened.Public, sizeof opened, DM_IN_BUFFER | DM_OUT_BUFFER};
  {
    ktrvcli::Printer application;
    std::vector<BYTE> settings;
    if (!application.Open(printerName, error) || !application.Settings(settings, error)) return command.Fail(error);
    std::memcpy(&current, settings.data(), std::min(settings.size(), sizeof current));
    if (const std::string note = application.SavedSettingsNote(); !note.empty())
      std::printf("Note: %s\n", note.c_str());
  }
  if (entry(nullptr, reinterpret_cast<LPARAM>(&merge)) != 1) return command.Fail("the printer's settings cannot be had");
  DriverDevmode in = opened;
  result = opened;
  DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printerName.data(), &in.Public,
                                &result.Public, sizeof result, DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER};
  Session session(entry, pictures);
  if (!session.Host().Open(reinterpret_cast<LPARAM>(&header))) return command.Fail("the sheet did not open");
  std::printf("Sheet \"%s\", %d page%s\n", U8(session.Host().Title()).c_str(), session.Host().PageCount(),
              session.Host().PageCount() == 1 ? "" : "s");
  const int status = PlayActions(session, actions);
  const std::vector<std::string> changed = ChangedFields(opened, result);
  std::printf("DEVMODE members changed: %zu\n", changed.size());
  for (const std::string& line : changed) std::printf("  %s\n", line.c_str());
  for (const std::string& file : session.Written()) std::printf("Picture: %s\n", file.c_str());
  int saved = status;
  if (save && status == 0 && session.Host().Result() == CPSUI_OK) {
    PRINTER_INFO_9W user{&result.Public};
    if (SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&user), 0))
      std::printf("Saved as the user's default settings of \"%s\"\n", U8(printerName).c_str());
    else
      saved = command.Fail("the settings could not be saved" + ktrvcli::Because(GetLastError()));
  } else if (save) {
    std::printf("Not saved (%s)\n", status ? "an action failed" : "the sheet was cancelled");
  }
  ClosePrinter(printer);
  return saved;
}
