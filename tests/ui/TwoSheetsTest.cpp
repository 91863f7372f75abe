// Two document sheets of one process, as an application that shows two
// printers' properties at once opens them: each keeps its own Cancel of
// the Finishing and Paper Feed dialogs, its own conflict proposals and the
// working state of its Advanced and custom size dialogs, while the other
// sheet's dialog of the same kind opens and closes in the middle of it,
// nested on the same thread or at the same time on another.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DocumentSheetFixture.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kJobOptionsPage = 1;
constexpr int kAdvancedButton = 262, kAdjustLine = 1225, kWidthEdit = 1911;
constexpr int kPaperList = 112, kLayoutList = 121, kPaperFeedButton = 117, kFinishingButton = 122;
constexpr WORD kPaperFeedTemplate = 600, kFinishingTemplate = 700, kConflictTemplate = 2200, kCustomSizeTemplate = 1900,
               kCustomSizeFeedTemplate = 1901, kAdvancedTemplate = 1201;
constexpr const char16_t* kOtherPrinter = u"Sample A3 Printer";

// Private fields read back (their offset in the private part).
constexpr std::size_t kMultipage = 24, kAutoTraySwitch = 584, kModelName = 600, kDetailFlags = 844;

std::u16string ModelOf(const std::vector<BYTE>& dm) {
  return reinterpret_cast<const char16_t*>(dm.data() + kP + kModelName);
}
const DEVMODEW& Public(const std::vector<BYTE>& dm) { return *reinterpret_cast<const DEVMODEW*>(dm.data()); }

void Click(HWND window, int id) {
  HWND c = GetDlgItem(window, id);
  ASSERT_NE(c, nullptr) << id;
  platform::Click(c);
}


// One sheet of a printer, open from construction to Ok() or Cancel().
class Sheet {
 public:
  Sheet(PFNPROPSHEETUI entry, const char16_t* printer, int page)
      : m_name(printer), m_page(page), m_host(entry), m_out(kBytes, 0) {
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &m_printer, &access));
    m_header = DOCUMENTPROPERTYHEADER{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(m_name.c_str()),
                                      nullptr, Dm(m_out), kBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
    EXPECT_TRUE(m_host.Open(reinterpret_cast<LPARAM>(&m_header)));
    EXPECT_TRUE(m_host.SelectPage(page));
  }
  ~Sheet() { ClosePrinter(m_printer); }
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;
  HWND Page() const { return m_host.Page(m_page); }
  const std::vector<BYTE>& Ok() {
    EXPECT_TRUE(m_host.Ok());
    return m_out;
  }
  void Cancel() { EXPECT_TRUE(m_host.Cancel()); }

 private:
  std::u16string m_name;
  int m_page;
  HANDLE m_printer = nullptr;
  platform::PropertySheetHost m_host;
  std::vector<BYTE> m_out;
  DOCUMENTPROPERTYHEADER m_header{};
};

// What the first sheet does in its dialog before and after the second
// sheet's turn, and what the second sheet does, for one kind of dialog.
struct DialogCase {
  const char* what;
  std::vector<WORD> dialogs;  // the templates of the kind
  int page;                   // the page both sheets open it from
  const char16_t* printerB;
  // Sheet A's page: opens the dialog.
  std::function<void(HWND page)> openA;
  // Inside A's dialog, before the other sheet's turn.
  std::function<void(HWND dialog)> changeInA;
  // Sheet B: its page opens its own dialog of the kind, which it ends.
  std::function<void(HWND page)> openB;
  std::function<void(HWND dialog)> inB;
  // How A's dialog ends after B's turn.
  int endA;
  // A's settings after its sheet's OK.
  std::function<void(const std::vector<BYTE>& a, const std::vector<BYTE>& opened)> checkA;
};

class TwoSheets : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }

  static std::vector<DialogCase> Cases() {
    const auto choosePaper = [](int paper) { return [=](HWND page) { ChooseByData(page, kPaperList, paper); }; };
    std::vector<DialogCase> cases;
    // Finishing: A's Cancel puts back A's layout, not the one B's dialog
    // found (B, another model, has 6 pages per sheet then).
    cases.push_back({"Finishing", {kFinishingTemplate}, kSetupPage, kOtherPrinter,
                     [](HWND page) { Click(page, kFinishingButton); },
                     [](HWND d) { ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 721), 2)); },
                     [](HWND page) {
                       ChooseByData(page, kLayoutList, 5);
                       Click(page, kFinishingButton);
                     },
                     [](HWND d) {
                       ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 721), 6));
                       Click(d, IDOK);
                     },
                     IDCANCEL,
                     [](const std::vector<BYTE>& a, const std::vector<BYTE>& opened) {
                       EXPECT_EQ(ModelOf(a), ModelOf(opened));
                       EXPECT_EQ(At<int32_t>(a, kP + kMultipage), At<int32_t>(opened, kP + kMultipage));
                       EXPECT_EQ(Public(a).dmPaperSize, Public(opened).dmPaperSize);
                     }});
    // Paper Feed: A's Cancel puts back A's automatic tray switch and paper.
    cases.push_back({"Paper Feed", {kPaperFeedTemplate}, kSetupPage, kOtherPrinter,
                     [](HWND page) { Click(page, kPaperFeedButton); }, [](HWND d) { Click(d, 631); },
                     [](HWND page) { Click(page, kPaperFeedButton); },
                     [](HWND d) {
                       Click(d, 631);
                       Click(d, IDOK);
                     },
                     IDCANCEL,
                     [](const std::vector<BYTE>& a, const std::vector<BYTE>& opened) {
                       EXPECT_EQ(ModelOf(a), ModelOf(opened));
                       EXPECT_EQ(At<int16_t>(a, kP + kAutoTraySwitch), At<int16_t>(opened, kP + kAutoTraySwitch));
                       EXPECT_EQ(Public(a).dmPaperSize, Public(opened).dmPaperSize);
                     }});
    // Conflicts: the custom size cannot be printed on both sides; A's OK
    // applies A's proposal (one-sided) though B's dialog was cancelled.
    cases.push_back({"conflict", {kConflictTemplate}, kSetupPage, kPrinter, choosePaper(256), [](HWND) {},
                     choosePaper(256), [](HWND d) { Click(d, IDCANCEL); }, IDOK,
                     [](const std::vector<BYTE>& a, const std::vector<BYTE>&) {
                       EXPECT_EQ(Public(a).dmPaperSize, 256);
                       EXPECT_EQ(Public(a).dmDuplex, DMDUP_SIMPLEX);
                     }});
    // Advanced: A's OK stores A's working copy of the detail flags.
    cases.push_back({"Advanced", {kAdvancedTemplate}, kJobOptionsPage, kOtherPrinter,
                     [](HWND page) { Click(page, kAdvancedButton); }, [](HWND d) { Click(d, kAdjustLine); },
                     [](HWND page) { Click(page, kAdvancedButton); }, [](HWND d) { Click(d, IDOK); }, IDOK,
                     [](const std::vector<BYTE>& a, const std::vector<BYTE>& opened) {
                       EXPECT_EQ(At<uint16_t>(a, kP + kDetailFlags), At<uint16_t>(opened, kP + kDetailFlags) ^ 0x8);
                     }});
    // The custom size: A's OK takes the width typed in A's dialog.
    cases.push_back({"custom size", {kCustomSizeTemplate, kCustomSizeFeedTemplate}, kSetupPage, kPrinter,
                     choosePaper(256), [](HWND d) { SetDlgItemTextW(d, kWidthEdit, u"150.0"); }, choosePaper(256),
                     [](HWND d) { Click(d, IDOK); }, IDOK,
                     [](const std::vector<BYTE>& a, const std::vector<BYTE>&) {
                       EXPECT_EQ(Public(a).dmPaperSize, 256);
                       EXPECT_EQ(Public(a).dmPaperWidth, 1500);
                     }});
    return cases;
  }
  // The scripts of the dialogs a case passes through on the way: a
  // conflict proposal and a custom size taken as they are.
  static void PassingScripts() {
    for (WORD dialog : {kConflictTemplate, kCustomSizeTemplate, kCustomSizeFeedTemplate})
      platform::SetTemplateScript(dialog, [](HWND d) { Click(d, IDOK); });
  }
};

// A's dialog is open while sheet B, on the same thread, opens and ends its
// own dialog of the same kind.
TEST_F(TwoSheets, NestedOnOneThreadEachKeepsItsOwnDialogState) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> opened = Opened();
    ASSERT_EQ(Public(opened).dmDuplex, DMDUP_VERTICAL) << "the conflict needs duplex on";
    int depth = 0;
    PassingScripts();
    const platform::DialogScript script = [&](HWND d) {
      if (++depth == 1) {
        c.changeInA(d);
        {
          Sheet b(m_entry, c.printerB, c.page);
          c.openB(b.Page());
          b.Ok();
        }
        Click(d, c.endA);
      } else {
        c.inB(d);
      }
    };
    for (WORD dialog : c.dialogs) platform::SetTemplateScript(dialog, script);
    Sheet a(m_entry, kPrinter, c.page);
    c.openA(a.Page());
    EXPECT_EQ(depth, 2) << "both dialogs ran";
    c.checkA(a.Ok(), opened);
    platform::ClearTemplateScripts();
  }
}

// The same with sheet B on a thread of its own: A's dialog waits, open,
// until B's has come and gone.
TEST_F(TwoSheets, OnTwoThreadsEachKeepsItsOwnDialogState) {
  using namespace std::chrono_literals;
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> opened = Opened();
    std::mutex lock;
    std::condition_variable changed;
    bool aOpen = false, bDone = false;
    int dialogsInA = 0, dialogsInB = 0;
    const std::thread::id threadA = std::this_thread::get_id();
    PassingScripts();
    const platform::DialogScript script = [&](HWND d) {
      if (std::this_thread::get_id() != threadA) {
        ++dialogsInB;
        c.inB(d);
        return;
      }
      ++dialogsInA;
      c.changeInA(d);
      std::unique_lock<std::mutex> held(lock);
      aOpen = true;
      changed.notify_all();
      EXPECT_TRUE(changed.wait_for(held, 60s, [&] { return bDone; })) << "sheet B did not finish";
      held.unlock();
      Click(d, c.endA);
    };
    for (WORD dialog : c.dialogs) platform::SetTemplateScript(dialog, script);
    std::thread b([&] {
      {
        std::unique_lock<std::mutex> held(lock);
        if (!changed.wait_for(held, 60s, [&] { return aOpen; })) ADD_FAILURE() << "sheet A's dialog did not open";
      }
      {
        Sheet sheet(m_entry, c.printerB, c.page);
        c.openB(sheet.Page());
        sheet.Ok();
      }
      std::lock_guard<std::mutex> held(lock);
      bDone = true;
      changed.notify_all();
    });
    {
      Sheet a(m_entry, kPrinter, c.page);
      c.openA(a.Page());
      c.checkA(a.Ok(), opened);
    }
    b.join();
    // A second dialog in A would mean that its OK did not take (a conflict
    // corrected nothing).
    EXPECT_EQ(dialogsInA, 1);
    EXPECT_EQ(dialogsInB, 1);
    platform::ClearTemplateScripts();
  }
}

}  // namespace
