// The Colour page's pictures on a sheet context of the sample colour
// printer: the slider icons with their bitmaps, shown with the groups of
// their sliders; the black-finish radios of each kind of model and the
// picture following them; the sample
// picture asked for its palette when the page's frame is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlMessages.h"
#include "SetupSheetSupport.h"
#include "SheetPages.h"

namespace {

class ColourPagePictures : public setupsheet::SheetContextTest {
 protected:
  HWND Open() { return ShownPage(301, ImageDlgProc); }
  // The bitmap resource `id` of the dialog module, as the controls hold it.
  const void* Bitmap(int id) const {
    HRSRC found = FindResourceW(m_context->DialogModule, MAKEINTRESOURCEW(id), RT_BITMAP);
    return found ? LockResource(LoadResource(m_context->DialogModule, found)) : nullptr;
  }
  static const void* Shown(HWND page, int control) {
    return LockResource(reinterpret_cast<HGLOBAL>(SendDlgItemMessageW(page, control, MBM_GETBITMAP, 0, 0)));
  }
  static void Click(HWND page, int id) {
    HWND c = GetDlgItem(page, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowVisible(c) && IsWindowEnabled(c)) << id;
    platform::Click(c);
  }
};

TEST_F(ColourPagePictures, SliderIconsHaveTheirBitmapsAndFollowTheirSliders) {
  HWND page = Open();
  const struct {
    int control, bitmap;
  } icons[] = {{354, 15}, {355, 16}, {2616, 15}, {2617, 16}, {359, 17}, {360, 18}, {361, 24}, {362, 25}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.control);
    ASSERT_NE(Bitmap(icon.bitmap), nullptr);
    EXPECT_EQ(Shown(page, icon.control), Bitmap(icon.bitmap));
  }
  const struct {
    const char* mode;
    int radio;
    std::vector<int> shown, hidden;
  } modes[] = {
      {"colour matching", 312, {354, 355, 361, 362}, {359, 360}},
      {"monochrome", 313, {354, 355, 359, 360}, {361, 362}},
      {"automatic", 311, {}, {354, 355, 359, 360, 361, 362}},
      {"vivid", 314, {}, {354, 355, 359, 360, 361, 362}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Click(page, m.radio);
    for (int id : m.shown) EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, id))) << id;
    for (int id : m.hidden) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;
    // The darkness slider's own pair stands in for 353's.
    for (int id : {2616, 2617}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;
  }
}

// The black-finish radios: 371-373 come and go with the colour-matching
// group on every model; 2698/2699, which models without the black-finish
// choice show instead, stay in every mode, and others never show them.
TEST_F(ColourPagePictures, BlackFinishRadiosByModelAndMode) {
  for (bool choice : {false, true}) {
    if (choice) m_context->PrinterInfoCopy.Capabilities |= kCapMKK;
    else m_context->PrinterInfoCopy.Capabilities &= ~kCapMKK;
    Private().ColorFlag = 1;
    Private().ColorModeCode = 0;
    HWND page = Open();
    for (int mode : {312, 313, 311}) {
      SCOPED_TRACE(testing::Message() << (choice ? "with" : "without") << " the choice, mode " << mode);
      Click(page, mode);
      for (int id : {371, 372, 373}) EXPECT_EQ(IsWindowVisible(GetDlgItem(page, id)) != 0, mode == 312) << id;
      for (int id : {2698, 2699}) EXPECT_EQ(IsWindowVisible(GetDlgItem(page, id)) != 0, !choice) << id;
    }
  }
}

TEST_F(ColourPagePictures, BlackFinishPictureFollowsItsRadios) {
  m_context->PrinterInfoCopy.Capabilities |= kCapMKK;  // radios 371-373
  Private().ColorFlag = 1;
  Private().ColorModeCode = 0;
  HWND page = Open();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 374)));
  const struct {
    int radio, bitmap;
  } cases[] = {{373, 293}, {372, 292}, {373, 293}, {371, 292}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio);
    Click(page, c.radio);
    ASSERT_NE(Bitmap(c.bitmap), nullptr);
    EXPECT_EQ(Shown(page, 374), Bitmap(c.bitmap));
  }
  Click(page, 311);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 374)));
}

TEST_F(ColourPagePictures, FramePaintAsksTheSamplePictureForItsPalette) {
  HWND page = Open();
  HWND picture = GetDlgItem(page, 320);
  ASSERT_NE(picture, nullptr);
  const setupsheet::PaletteQueries queries(picture);
  SendMessageW(page, WM_NCPAINT, 1, 0);
  EXPECT_EQ(queries.Count(), 1);
  SendMessageW(page, WM_QUERYNEWPALETTE, 0, 0);
  EXPECT_EQ(queries.Count(), 2);
}

}  // namespace
