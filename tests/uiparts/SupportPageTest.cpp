// The support page: its picture at every depth (a palette only for colour
// tables of 8 bits and fewer, short and corrupt pictures refused), the
// transparent icon, repaints that leak nothing, and the support address
// recorded, never run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CapabilityFile.h"
#include "HelpAndAbout.h"
#include "SetupSheetSupport.h"
#include "SheetServices.h"
#include "SupportPage.h"
#include "platform/Control.h"

namespace {

// A packed DIB: header, `tableEntries` colours (entry i = (i*40, 10, 200 - i)),
// and rows whose every pixel is `pixel` (its low bytes, little-endian).
std::vector<BYTE> MakeDib(WORD bits, DWORD clrUsed, int tableEntries, DWORD compression, std::uint32_t pixel,
                          int width = 6, int height = 4) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biClrUsed = clrUsed;
  std::vector<BYTE> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  // With BI_BITFIELDS the three colour masks follow the header as little-endian DWORDs: 5-6-5
  // (0xF800, 0x07E0, 0x001F) for 16 bits, else 8-8-8.
  if (compression == BI_BITFIELDS)
    for (std::uint32_t mask : {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0xFF00u,
                               bits == 16 ? 0x001Fu : 0xFFu})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(mask >> (8 * i)));
  for (int i = 0; i < tableEntries; ++i)
    for (BYTE b : {static_cast<BYTE>(200 - i), BYTE{10}, static_cast<BYTE>(i * 40), BYTE{0}}) out.push_back(b);
  // Rows are padded to whole 32-bit words: 6 pixels of 4 bits is 24 bits, or 4 bytes; 6 pixels of
  // 24 bits is 144 bits, or 20 bytes.
  const int stride = ((width * bits + 31) / 32) * 4;
  for (int y = 0; y < height; ++y) {
    std::vector<BYTE> row(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      if (bits < 8) {
        // Pixels under 8 bits fill each byte from its high bits: at 4 bits, x = 0 shifts by 4 into
        // the high nibble and x = 1 shifts by 0 into the low one.
        row[static_cast<std::size_t>(bit / 8)] |= static_cast<BYTE>(pixel << (8 - bits - bit % 8));
      } else {
        for (int k = 0; k < bits / 8; ++k) row[static_cast<std::size_t>(bit / 8 + k)] = static_cast<BYTE>(pixel >> (8 * k));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct PictureCase {
  const char* name;
  std::vector<BYTE> dib;
  bool painted;
  UINT paletteEntries;
  COLORREF colour;  // of the picture's first pixel
};

class SupportPageTest : public setupsheet::SheetContextTest {
 protected:
  // The test module is copied over the driver's KTRVASKR.DLL so that loading the driver file gives
  // the page its dialog template and picture. Shell calls made so far are dropped so each test
  // sees only its own.
  void SetUp() override {
    SheetContextTest::SetUp();
    std::error_code error;
    std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_SUPPORT.DLL",
                               platform::MapPath(DriverFile(u"KTRVASKR.DLL")),
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    m_context->SupportModule = LoadLibraryW(DriverFile(u"KTRVASKR.DLL").c_str());
    ASSERT_NE(m_context->SupportModule, nullptr);
    (void)platform::TakeShellCalls();
  }
  // Each page created is kept in m_pages; the page gets m_page through the dialog's creation
  // parameter.
  HWND SupportPage() {
    HWND page = CreateDialogParamW(m_context->SupportModule, MAKEINTRESOURCEW(800), m_parent, SupportPageDlgProc,
                                   reinterpret_cast<LPARAM>(&m_page));
    EXPECT_NE(page, nullptr);
    m_pages.push_back(page);
    return page;
  }
  // The control's top-left corner, turned from screen into the page's client coordinates, so pixel
  // reads can be placed relative to it.
  static POINT Origin(HWND page, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    POINT p{r.left, r.top};
    ScreenToClient(page, &p);
    return p;
  }
  // The address goes in the printer's capability file under C2610, AskZevURL; FindCapabilityFile
  // must find exactly that file first.
  void SetAddress(const char16_t* address) {
    WCHAR cap[MAX_PATH] = {};
    ASSERT_EQ(FindCapabilityFile(m_printer, cap), 1);
    ASSERT_TRUE(WritePrivateProfileStringW(u"C2610", u"AskZevURL", address, cap));
  }
};

TEST_F(SupportPageTest, PicturesOfEveryDepthGetAPaletteOnlyFromTheirTable) {
  const COLORREF tableEntry1 = RGB(40, 10, 199);
  std::vector<PictureCase> cases = {
      {"1 bit, full table", MakeDib(1, 0, 2, BI_RGB, 1), true, 2, tableEntry1},
      {"4 bits, short table", MakeDib(4, 3, 3, BI_RGB, 1), true, 3, tableEntry1},
      {"8 bits, full table", MakeDib(8, 0, 256, BI_RGB, 1), true, 256, tableEntry1},
      {"16 bits 5-5-5, no table", MakeDib(16, 0, 0, BI_RGB, 0x7C00), true, 0, RGB(255, 0, 0)},
      {"16 bits 5-6-5 masks", MakeDib(16, 0, 0, BI_BITFIELDS, 0x07E0), true, 0, RGB(0, 255, 0)},
      {"24 bits", MakeDib(24, 0, 0, BI_RGB, 0xC80A14), true, 0, RGB(200, 10, 20)},
      {"32 bits, no table", MakeDib(32, 0, 0, BI_RGB, 0x00C80A14), true, 0, RGB(200, 10, 20)},
      {"32 bits with an optimisation table", MakeDib(32, 16, 16, BI_RGB, 0x00C80A14), true, 16, RGB(200, 10, 20)},
      {"8 bits, table cut short", {}, false, 0, 0},
      {"16 bits claiming 2^32 colours", {}, false, 0, 0},
      {"8 bits claiming more colours than it can index", MakeDib(8, 300, 300, BI_RGB, 1), false, 0, 0},
      {"rows cut short", {}, false, 0, 0},
  };
  // Case 8 keeps only 16 of 256 table entries and no rows, so a reader that trusts the header's
  // table size reads past the data.
  cases[8].dib = MakeDib(8, 0, 256, BI_RGB, 1);
  cases[8].dib.resize(sizeof(BITMAPINFOHEADER) + 16 * 4);
  cases[9].dib = MakeDib(16, 0, 0, BI_RGB, 0x7C00);
  // A biClrUsed of 0xFFFFFFFF makes any table-size sum from 4-byte entries overflow 32 bits.
  reinterpret_cast<BITMAPINFOHEADER*>(cases[9].dib.data())->biClrUsed = 0xFFFFFFFFu;
  cases[11].dib = MakeDib(24, 0, 0, BI_RGB, 0xC80A14);
  // Case 11 loses 5 bytes off the last row, so the pixel data is shorter than height times stride.
  cases[11].dib.resize(cases[11].dib.size() - 5);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP surface = CreateCompatibleBitmap(screen, 40, 30);
  HGDIOBJ old = SelectObject(dc, surface);
  // The baseline is taken after the surface is selected; each case, painted or refused, must leave
  // the count where it was.
  const std::size_t objects = platform::GdiObjectCount();
  for (const PictureCase& t : cases) {
    SCOPED_TRACE(t.name);
    RECT all{0, 0, 40, 30};
    HBRUSH background = CreateSolidBrush(uiparts::kParentColour);
    FillRect(dc, &all, background);
    DeleteObject(background);
    PackedDib dib{};
    // Palette sizes are checked only for pictures ReadPackedDib accepts, since a refused picture
    // gives no PackedDib to ask.
    if (ReadPackedDib(t.dib.data(), static_cast<DWORD>(t.dib.size()), &dib)) {
      EXPECT_EQ(SupportPicturePaletteEntries(dib), t.paletteEntries);
    }
    EXPECT_EQ(PaintSupportPicture(dc, 5, 5, t.dib.data(), static_cast<DWORD>(t.dib.size())), t.painted);
    EXPECT_EQ(platform::GdiObjectCount(), objects);
    if (!t.painted) {
      EXPECT_EQ(GetPixel(dc, 7, 7), uiparts::kParentColour);  // nothing drawn
      EXPECT_EQ(GetPixel(dc, 5, 5), uiparts::kParentColour);
      continue;
    }
    // Drawn at (5, 5) with a two-pixel frame, the picture starts at (7, 7); a 6 x 4 picture ends
    // at (12, 10).
    EXPECT_EQ(GetPixel(dc, 7, 7), t.colour);
    EXPECT_EQ(GetPixel(dc, 12, 10), t.colour);  // the last pixel (6 x 4 from 7, 7)
    // The sunken frame: outer top and left shadow, inner top and left
    // black, outer bottom and right highlight.
    EXPECT_EQ(GetPixel(dc, 5, 8), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 9, 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 6, 8), 0x000000u);
    EXPECT_EQ(GetPixel(dc, 9, 6), 0x000000u);
    EXPECT_EQ(GetPixel(dc, 9, 12), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 14, 8), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The picture's right edge is at x 12, so the frame uses x 13 and 14; x 15 must still hold the
    // background.
    EXPECT_EQ(GetPixel(dc, 15, 8), uiparts::kParentColour);
  }
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(SupportPageTest, PageDrawsPictureAndIconAndRepaintsWithoutLeaks) {
  HWND page = SupportPage();
  ASSERT_NE(page, nullptr);
  ShowWindow(page, SW_SHOW);
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  platform::PaintAll(m_parent);
  const POINT picture = Origin(page, 1001), icon = Origin(page, 1101);
  // The fixture's picture: a blue first column, green upper and red lower
  // half (rows stored bottom-up).
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, picture.x + 2, picture.y + 2), RGB(0, 0, 255));
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, picture.x + 3, picture.y + 2), RGB(0, 160, 0));
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, picture.x + 3, picture.y + 9), RGB(255, 0, 0));
  // One pixel in from the control's corner is the frame's inner black line.
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, picture.x + 1, picture.y + 1), 0x000000u);
  // The icon: its magenta border leaves the page's colour, its square is blue.
  const COLORREF around = uiparts::ControlsTest::Pixel(page, icon.x - 1, icon.y);
  // Pixels on the icon's border match the colour just left of it, so the border is drawn
  // transparent rather than magenta.
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, icon.x, icon.y), around);
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, icon.x + 1, icon.y + 6), around);
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, icon.x + 2, icon.y + 2), RGB(0, 0, 255));
  EXPECT_EQ(uiparts::ControlsTest::Pixel(page, icon.x + 5, icon.y + 5), RGB(0, 0, 255));
  platform::WriteWindowPng(page, uiparts::PictureFolder() + "/support-page.png");

  // The count is taken after the first paint; 25 rounds of activation and full repaint must not
  // change it.
  const std::size_t objects = platform::GdiObjectCount();
  NMHDR active{page, 0, PSN_SETACTIVE};
  for (int i = 0; i < 25; ++i) {
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
    SendMessageW(page, WM_ACTIVATE, 1, 0);  // WA_ACTIVE
    InvalidateRect(page, nullptr, TRUE);
    platform::PaintAll(page);
  }
  EXPECT_EQ(platform::GdiObjectCount(), objects);

  NMHDR help{page, 0, PSN_HELP};
  // Help goes to HtmlHelpW exactly once, with 1000 as its data, and nothing else reaches the
  // shell.
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help));
  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "HtmlHelpW");
  EXPECT_EQ(calls[0].data, 1000u);
}

TEST_F(SupportPageTest, WithoutPermissionThePictureIsDisabled) {
  m_context->MayEdit = 0;
  HWND page = SupportPage();
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  // Without permission only the picture control 1001 is disabled; the support button 1002 stays
  // usable.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1001)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1002)));
}

// The button hands the capability file's address to the shell as it
// stands (recorded, never run); a value longer than the field is not cut
// into another address.
TEST_F(SupportPageTest, SupportAddressIsOpenedAsItStands) {
  // The prefix is 28 characters, so the address is exactly 522 long; the case that appends "b"
  // makes it 523 and must not be opened.
  const std::u16string address = u"https://support.example.com/" + std::u16string(522 - 28, u'a');
  const struct {
    std::u16string address;
    bool opened;
  } cases[] = {
      {u"https://support.example.com/stratafax/ask", true},
      {u"file:///C:/ProgramData/Pelmark/support.htm", true},
      {u"C:\\Program Files\\Pelmark\\Support.exe", true},
      {u"https://example.com/a b", true},
      {address, true},  // as long as the field
      {u"", false},
      {address + u"b", false},
  };
  HWND page = SupportPage();
  ShowWindow(page, SW_SHOW);  // a hidden page takes no clicks
  for (const auto& t : cases) {
    SCOPED_TRACE(setupsheet::Narrow(t.address));
    SetAddress(t.address.c_str());
    // The address is rewritten before each click, so each click reads the capability file as the
    // case left it.
    platform::Click(GetDlgItem(page, 1002));
    const auto calls = platform::TakeShellCalls();
    if (!t.opened) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "ShellExecuteW");
    EXPECT_EQ(calls[0].file, t.address);
    // An empty operation leaves the shell to use the file's default action.
    EXPECT_EQ(calls[0].operation, u"");
  }
}

}  // namespace
