// The snapshot a dialog keeps for its Cancel: after the lists were emptied,
// refilled and changed and the DEVMODE rewritten, putting it back gives the
// same DEVMODE bytes and the same list contents in the same order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DialogSupport.h"
#include "FontSubstitutions.h"
#include "WatermarkList.h"

namespace {

template <class Row>
std::vector<std::vector<unsigned char>> Contents(HandleList* list) {
  std::vector<std::vector<unsigned char>> out;
  if (!HandleListBeginWalk(list)) return out;
  while (const auto* row = static_cast<const unsigned char*>(HandleListNext(list)))
    out.emplace_back(row + sizeof(HandleListLinks), row + sizeof(Row));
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

FontSubstitutionRow Font(const char16_t* face, int font, bool removed = false) {
  FontSubstitutionRow r{};
  std::u16string(face).copy(r.Face, kFontSubstitutionFaceChars - 1);
  r.Font = font;
  r.Removed = removed;
  return r;
}

TEST(SheetSnapshot, PutBackRestoresDevmodeAndBothListsWhole) {
  auto c = std::make_unique<SheetContext>();
  // The context edits its own EditedDevmode in place, so CurrentDevmode and CurrentPrivate point
  // into it as a sheet's context would.
  c->CurrentDevmode = &c->EditedDevmode;
  c->CurrentPrivate = &c->EditedDevmode.Private;
  // Each list is set up with its row size, which Append and Contents also use to know how many
  // bytes a row holds.
  c->WatermarkList = HandleListInit(&c->WatermarkListHeader, sizeof(WatermarkEntry));
  c->FontSubstitutionList = HandleListInit(&c->FontSubstitutionListHeader, sizeof(FontSubstitutionRow));
  // Two rows per list, so that after the refill below (three watermarks, one font) the counts show
  // whether PutBack rebuilt each list whole.
  Append(c->WatermarkList, Watermark(u"", u"", 72));
  Append(c->WatermarkList, Watermark(u"W0000369", u"DRAFT", 300));
  Append(c->FontSubstitutionList, Font(u"Arial", 0));
  Append(c->FontSubstitutionList, Font(u"Verdana", -1, true));
  c->EditedDevmode.Public.dmCopies = 5;
  c->EditedDevmode.Private.WatermarkFlags = 0x3;
  // Copies taken before Take are what PutBack must reproduce byte for byte, after the lists and
  // fields below are changed.
  const auto devmode = c->EditedDevmode;
  const auto watermarks = Contents<WatermarkEntry>(c->WatermarkList);
  const auto fonts = Contents<FontSubstitutionRow>(c->FontSubstitutionList);

  SheetSnapshot snapshot;
  snapshot.Take(c.get());
  // What a restore does: the lists reloaded with other rows, fields rewritten.
  ASSERT_TRUE(HandleListFreeAll(c->WatermarkList));
  Append(c->WatermarkList, Watermark(u"", u"", 72));
  Append(c->WatermarkList, Watermark(u"W0000880", u"CONFIDENTIAL", 72));
  Append(c->WatermarkList, Watermark(u"W0000716", u"DRAFT COPY", 60));
  ASSERT_TRUE(HandleListFreeAll(c->FontSubstitutionList));
  Append(c->FontSubstitutionList, Font(u"Courier New", 2));
  c->EditedDevmode.Public.dmCopies = 1;
  c->EditedDevmode.Private.WatermarkFlags = 0;

  // PutBack must return true and bring back the DEVMODE, both lists' payloads in order, and each
  // list's count of 2 (not 3 or 1).
  EXPECT_TRUE(snapshot.PutBack(c.get()));
  EXPECT_EQ(std::memcmp(&c->EditedDevmode, &devmode, sizeof devmode), 0);
  EXPECT_EQ(Contents<WatermarkEntry>(c->WatermarkList), watermarks);
  EXPECT_EQ(Contents<FontSubstitutionRow>(c->FontSubstitutionList), fonts);
  EXPECT_EQ(c->WatermarkList->count, 2);
  EXPECT_EQ(c->FontSubstitutionList->count, 2);
  // The lists are freed here because nothing else frees them when the context goes away.
  HandleListFreeAll(c->WatermarkList);
  HandleListFreeAll(c->FontSubstitutionList);
}

// A context without lists (a dialog run outside a sheet) has only its DEVMODE put back.
TEST(SheetSnapshot, ContextWithoutListsKeepsOnlyTheDevmode) {
  // No HandleListInit is called here, so Take and PutBack see a context whose list members were
  // never set up.
  auto c = std::make_unique<SheetContext>();
  c->CurrentDevmode = &c->EditedDevmode;
  c->CurrentPrivate = &c->EditedDevmode.Private;
  c->EditedDevmode.Public.dmTTOption = 4;
  SheetSnapshot snapshot;
  snapshot.Take(c.get());
  c->EditedDevmode.Public.dmTTOption = 2;
  EXPECT_TRUE(snapshot.PutBack(c.get()));
  EXPECT_EQ(c->EditedDevmode.Public.dmTTOption, 4);
}

}  // namespace
