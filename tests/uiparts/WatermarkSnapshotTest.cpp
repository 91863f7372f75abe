// The watermark side a dialog keeps for its Cancel: after the list was
// emptied, refilled and changed, a restore asked for and the watermark
// block rewritten, putting it back gives the same list contents in the
// same order, the same step and the same block, and leaves the rest of the
// DEVMODE and the font table as they are now.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DialogSupport.h"
#include "FontSubstitutions.h"
#include "WatermarkList.h"

namespace {

std::vector<std::vector<unsigned char>> Contents(HandleList* list) {
  std::vector<std::vector<unsigned char>> out;
  if (!HandleListBeginWalk(list)) return out;
  while (const auto* row = static_cast<const unsigned char*>(HandleListNext(list)))
    out.emplace_back(row + sizeof(HandleListLinks), row + list->elementSize);
  return out;
}

template <class Row>
void Append(HandleList* list, const Row& row) {
  HGLOBAL h = HandleListAdd(list);
  ASSERT_NE(h, nullptr);
  auto* element = static_cast<unsigned char*>(GlobalLock(h));
  std::memcpy(element + sizeof(HandleListLinks), reinterpret_cast<const unsigned char*>(&row) + sizeof(HandleListLinks),
              sizeof(Row) - sizeof(HandleListLinks));
  GlobalUnlock(h);
}

WatermarkEntry Watermark(const char16_t* key, const char16_t* text, int size) {
  WatermarkEntry e{};
  std::u16string(key).copy(e.Key, kWatermarkKeyChars - 1);
  std::u16string(text).copy(e.Text, kWatermarkTextChars - 1);
  e.Size = static_cast<std::uint16_t>(size);
  return e;
}

FontSubstitutionRow Font(const char16_t* face, int font) {
  FontSubstitutionRow r{};
  std::u16string(face).copy(r.Face, kFontSubstitutionFaceChars - 1);
  r.Font = font;
  return r;
}

TEST(WatermarkSnapshot, PutBackRestoresTheWatermarkSideOnly) {
  auto c = std::make_unique<SheetContext>();
  c->CurrentDevmode = &c->EditedDevmode;
  c->CurrentPrivate = &c->EditedDevmode.Private;
  c->WatermarkList = HandleListInit(&c->WatermarkListHeader, sizeof(WatermarkEntry));
  c->FontSubstitutionList = HandleListInit(&c->FontSubstitutionListHeader, sizeof(FontSubstitutionRow));
  Append(c->WatermarkList, Watermark(u"", u"", 72));
  Append(c->WatermarkList, Watermark(u"W0000369", u"DRAFT", 300));
  Append(c->FontSubstitutionList, Font(u"Arial", 0));
  PrivateDevmode& p = c->EditedDevmode.Private;
  p.WatermarkFlags = 0x3;
  std::u16string(u"W0000369").copy(p.WatermarkName, 19);
  p.WatermarkSize = 300;
  p.WatermarkEntryOption = 0;
  const WatermarkBlock block = WatermarkBlock::Of(p);
  const auto watermarks = Contents(c->WatermarkList);

  WatermarkSnapshot snapshot;
  snapshot.Take(c.get());
  // What a restore does: a step asked for, the list reloaded with other
  // rows, the block and other groups rewritten, the font table replaced.
  c->ShippedWatermarkStep = kShippedWatermarksRestore;
  ASSERT_TRUE(HandleListFreeAll(c->WatermarkList));
  Append(c->WatermarkList, Watermark(u"", u"", 72));
  Append(c->WatermarkList, Watermark(u"W0000880", u"CONFIDENTIAL", 72));
  Append(c->WatermarkList, Watermark(u"W0000716", u"DRAFT COPY", 60));
  std::u16string(u"W0000880").copy(p.WatermarkName, 19);
  p.WatermarkSize = 72;
  p.WatermarkEntryOption = 0x1007;
  ASSERT_TRUE(HandleListFreeAll(c->FontSubstitutionList));
  Append(c->FontSubstitutionList, Font(u"Courier New", 2));
  c->EditedDevmode.Public.dmCopies = 1;
  const auto fonts = Contents(c->FontSubstitutionList);

  EXPECT_TRUE(snapshot.PutBack(c.get()));
  EXPECT_EQ(c->ShippedWatermarkStep, kShippedWatermarksAsStored);
  EXPECT_TRUE(WatermarkBlock::Of(p) == block);
  EXPECT_EQ(Contents(c->WatermarkList), watermarks);
  EXPECT_EQ(c->WatermarkList->count, 2);
  EXPECT_EQ(Contents(c->FontSubstitutionList), fonts);
  EXPECT_EQ(c->EditedDevmode.Public.dmCopies, 1);
  HandleListFreeAll(c->WatermarkList);
  HandleListFreeAll(c->FontSubstitutionList);
}

// A context without a watermark list (a dialog run outside a sheet) has
// only its block and step put back.
TEST(WatermarkSnapshot, ContextWithoutAListKeepsTheBlock) {
  auto c = std::make_unique<SheetContext>();
  c->CurrentDevmode = &c->EditedDevmode;
  c->CurrentPrivate = &c->EditedDevmode.Private;
  c->EditedDevmode.Private.WatermarkAngle = 45;
  WatermarkSnapshot snapshot;
  snapshot.Take(c.get());
  c->EditedDevmode.Private.WatermarkAngle = -30;
  c->ShippedWatermarkStep = kShippedWatermarksImport;
  EXPECT_TRUE(snapshot.PutBack(c.get()));
  EXPECT_EQ(c->EditedDevmode.Private.WatermarkAngle, 45);
  EXPECT_EQ(c->ShippedWatermarkStep, kShippedWatermarksAsStored);
}

}  // namespace
