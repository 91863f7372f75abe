/*
 * Runs the secure-print dialog on the context's edited DEVMODE. WM_INITDIALOG copies the stored
 * PIN, job name and flags into one process-wide state and into the controls. The edit and
 * check-box notifications then keep that state current. OK checks the name and the PIN before it
 * writes name, PIN and flags back together. Cancel ends the dialog without touching the DEVMODE.
 * WM_DESTROY wipes the PIN copy and resets the state, so each run starts again from the DEVMODE.
 */
#include "Boundary.h"
#include "SecurePrintDialog.h"

#include <algorithm>
#include <string>

#include "DialogSupport.h"
#include "PageRoutines.h"
#include "ResourceLoader.h"

namespace {

// The print-time template (1101) leaves out the two option boxes: its
// caller takes neither back.
enum : int { kName = 1112, kPin = 1121, kAskEveryTime = 1113, kKeep = 2808 };
constexpr UINT kStrTitle = 7900, kStrNoName = 7600, kStrShortPin = 7601, kStrCaption = 3801;

// Pairs of control id and string id for LoadControlTexts, closed by a {-1, 0} entry.
const ControlText kTexts[] = {{1110, 7905}, {1111, 7902}, {1120, 7901}, {1122, 7904}, {kAskEveryTime, 7903},
                              {kKeep, 7906}, {IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};

// One dialog per process: its texts as last accepted and the flag copy.
struct SecureState {
  // Null until WM_INITDIALOG; while it is null, Text loads nothing and returns an empty string.
  SheetContext* context = nullptr;
  // Holds up to four digit characters. It is filled from the DEVMODE only when the record is not
  // new, so a new record starts with an empty PIN box.
  WCHAR pin[20] = {};
  WCHAR name[40] = {};
  // A working copy of SecureJobFlags: the check boxes flip bits here, and only OK writes it back.
  std::uint32_t flags = 0;
};
SecureState g_secure;

// Writes through a volatile pointer so the zeroing is not dropped as a dead store just before the
// buffer goes out of scope.
void Wipe(WCHAR* text, std::size_t n) {
  volatile WCHAR* p = text;
  for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}

std::u16string Text(UINT id) {
  WCHAR text[256] = {};
  if (g_secure.context && g_secure.context->StringModule)
    LoadResourceString(g_secure.context->StringModule, id, text, 256);
  return text;
}

// Returns focus to the control named by `focus`, so the user can correct it right after the
// warning.
void Warn(HWND w, UINT id, int focus) {
  const std::u16string text = Text(id), caption = Text(kStrCaption);
  MessageBoxW(w, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(w, focus));
}

void Init(HWND w, SheetContext* c) {
  // Starts from an empty state so nothing from an earlier run of the dialog remains.
  g_secure = SecureState{};
  g_secure.context = c;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const std::u16string title = Text(kStrTitle);
  if (!title.empty()) SetWindowTextW(w, title.c_str());
  if (c->DialogFont) SetDialogFont(w, c->DialogFont);
  LoadControlTexts(w, kTexts, c->StringModule);
  // Example: JobPin 42 gives "0042". The value is clamped to 0..9999, so the four-digit text
  // always fits the 8-byte buffer, and only its four characters are copied.
  if (!(p.SecureJobFlags & kSecureJobNewRecord)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(std::clamp(p.JobPin, 0, 9999)));
    for (int i = 0; i < 4; ++i) g_secure.pin[i] = static_cast<WCHAR>(digits[i]);
  }
  SendDlgItemMessageW(w, kPin, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(w, kName, EM_LIMITTEXT, kSecureJobNameChars, 0);
  SetDlgItemTextW(w, kPin, g_secure.pin);
  for (int i = 0; i < 20 && p.JobName[i]; ++i) g_secure.name[i] = p.JobName[i];
  g_secure.name[20] = 0;
  SetDlgItemTextW(w, kName, g_secure.name);
  g_secure.flags = p.SecureJobFlags;
  CheckDlgButton(w, kAskEveryTime, (g_secure.flags & kSecureJobAskEveryJob) ? 1 : 0);
  CheckDlgButton(w, kKeep, (g_secure.flags & kSecureJobPermanent) ? 1 : 0);
  // Centres the dialog on the desktop and keeps it topmost; SWP_NOSIZE keeps the template's size.
  RECT desktop{}, self{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(w, &self);
  const int width = self.right - self.left, height = self.bottom - self.top;
  SetWindowPos(w, HWND_TOPMOST, (desktop.right - desktop.left - width) / 2, (desktop.bottom - desktop.top - height) / 2,
               0, 0, SWP_NOSIZE);
}

// All checks first; then name, PIN and flags are written together: a name
// stored before a refused PIN would outlive a Cancel that follows.
void Ok(HWND w) {
  SheetContext* c = g_secure.context;
  PrivateDevmode& p = *c->CurrentPrivate;
  WCHAR name[40] = {}, pin[20] = {};
  GetDlgItemTextW(w, kName, name, 40);
  GetDlgItemTextW(w, kPin, pin, 20);
  // An empty name is accepted only when the ask-every-job option is checked.
  if (!name[0] && !(g_secure.flags & kSecureJobAskEveryJob)) {
    Wipe(pin, 20);
    return Warn(w, kStrNoName, kName);
  }
  // A pasted name past the typing filter: refused rather than stored.
  if (!IsValidSecureJobName(name)) {
    Wipe(pin, 20);
    MessageBeep(MB_OK);
    SetFocus(GetDlgItem(w, kName));
    return;
  }
  // Example: "0427" gives value 427. For "12a4", digits turns false at the third character and the
  // loop stops. Any length other than four also leaves digits false.
  int length = lstrlenW(pin);
  int value = 0;
  bool digits = length == 4;
  for (int i = 0; digits && i < length; ++i) {
    digits = pin[i] >= u'0' && pin[i] <= u'9';
    value = value * 10 + (pin[i] - u'0');
  }
  // The PIN copy is wiped once parsing is done, before any of the returns below.
  Wipe(pin, 20);
  // A short PIN gets a warning; a four-character PIN with a non-digit only gets a beep.
  if (length < 4) return Warn(w, kStrShortPin, kPin);
  if (!digits) {
    MessageBeep(MB_OK);
    SetFocus(GetDlgItem(w, kPin));
    return;
  }
  // Clears the whole field first, so a shorter name leaves no tail of the previous one.
  std::fill(std::begin(p.JobName), std::end(p.JobName), u'\0');
  for (int i = 0; i < kSecureJobNameChars && name[i]; ++i) p.JobName[i] = name[i];
  p.JobPin = value;
  // Clearing the new-record bit makes the next Init show the stored PIN.
  p.SecureJobFlags = g_secure.flags & ~kSecureJobNewRecord;
  EndDialog(w, IDOK);
}

}  // namespace

// Rejects null, more than kSecureJobNameChars characters, any character outside 32..126, and a
// double quote. An empty name passes here; Ok decides about it separately.
bool IsValidSecureJobName(LPCWSTR name) {
  if (!name) return false;
  int n = 0;
  for (; name[n]; ++n)
    if (n >= kSecureJobNameChars || name[n] < 32 || name[n] > 126 || name[n] == u'"') return false;
  return true;
}

static INT_PTR SecurePrintDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: Init(w, reinterpret_cast<SheetContext*>(lParam)); return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kName:
          TextEditFilter(w, static_cast<UINT>(code), kName, u"", 32, 126, kSecureJobNameChars, 0, g_secure.name, 40,
                         kTextNoQuote);
          return TRUE;
        case kPin:
          TextEditFilter(w, static_cast<UINT>(code), kPin, u"", u'0', u'9', 4, 0, g_secure.pin, 20, 0);
          return TRUE;
        case kAskEveryTime:
        case kKeep: {
          // The flag copy is flipped and the check mark is set from it, so the two never differ.
          // The DEVMODE itself changes only on OK.
          const std::uint32_t bit = id == kAskEveryTime ? kSecureJobAskEveryJob : kSecureJobPermanent;
          g_secure.flags ^= bit;
          CheckDlgButton(w, id, (g_secure.flags & bit) ? 1 : 0);
          MarkOwnerPageChanged(w, g_secure.context);
          return TRUE;
        }
        case IDOK: Ok(w); return TRUE;
        case IDCANCEL: EndDialog(w, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    }
    case WM_DESTROY:
      // The wipe and the reset run on every close, whether it was OK or Cancel.
      Wipe(g_secure.pin, 20);
      g_secure = SecureState{};
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR SecurePrintDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SecurePrintDlgProcBody(w, message, wParam, lParam); });
}

// Returns -1 without a dialog when the context or its private DEVMODE is missing. Otherwise it
// returns the dialog's result, with the context passed as the WM_INITDIALOG parameter.
INT_PTR RunSecurePrintDialog(HWND owner, SheetContext* context, WORD templateId) {
  if (!context || !context->CurrentPrivate) return -1;
  return ResourceDialogBoxParam(context->DialogModule, templateId, owner, SecurePrintDlgProc,
                                reinterpret_cast<LPARAM>(context));
}
