// Settings conflicts: the conflict words as a truth table over synthetic
// paper and media words, the dialog's rows for each word, the custom-size
// limits per model class, and the dialog itself on the sample colour model
// (OK applies every proposal, Cancel and a missing template change nothing).
#include "ControlMessages.h"
#include "SettingConflicts.h"

#include "SetupSheetSupport.h"

namespace {

using setupsheet::ListRows;
using setupsheet::Narrow;

// Every source bit, duplex and the bins 0 and 1.
constexpr uint32_t kBase = 0x301FF;

// A case pairs a feed input with the conflict word and the second marks that ComputeFeedConflicts
// is expected to return for it.
struct WordCase {
  const char* name;
  FeedCheck in;
  uint32_t word, marks;
};

// The baseline has both words set to kBase, paper 9, source 1 and the MPT_Duplex capability. The
// edits then run in list order on top of it. With no edits the baseline yields no conflicts, so
// each case's expected bits come from its own edits alone.
FeedCheck Feed(std::initializer_list<std::function<void(FeedCheck&)>> edits) {
  FeedCheck f;
  f.paperWord = f.mediaWord = kBase;
  f.paperId = 9;  // A4
  f.source = 1;
  f.capabilities = kCapMPT_Duplex;
  for (const auto& e : edits) e(f);
  return f;
}

// Each case changes one to five fields from the baseline. For example, "bin 17, media without
// 0x20000 too" expects 0x400400: the 0x400000 of the paper case plus the 0x400 of the media case.
TEST(ConflictWords, TruthTable) {
  const WordCase cases[] = {
      {"nothing clashes", Feed({}), 0, 0},
      // Duplex on a paper, or a medium, that cannot be duplexed.
      {"duplex, paper lacks 0x100", Feed({[](FeedCheck& f) { f.duplex = 2, f.paperWord &= ~0x100u; }}), 0x4, 0},
      {"duplex, media lacks 0x100", Feed({[](FeedCheck& f) { f.duplex = 3, f.mediaWord &= ~0x100u; }}), 0x200, 0},
      // Manual feed without MPT_Duplex: booklet and duplex.
      {"booklet from manual feed", Feed({[](FeedCheck& f) { f.capabilities = 0, f.layout = 1, f.source = 4; }}), 0x100, 0},
      {"duplex from manual feed", Feed({[](FeedCheck& f) { f.capabilities = 0, f.duplex = 2, f.source = 4; }}), 0x40, 0},
      {"duplex from manual feed with MPT_Duplex", Feed({[](FeedCheck& f) { f.duplex = 2, f.source = 4; }}), 0, 0},
      // Layouts.
      {"booklet on a custom paper", Feed({[](FeedCheck& f) { f.layout = 1, f.paperId = 256; }}), 0x10, 0},
      {"booklet, media lacks 0x100", Feed({[](FeedCheck& f) { f.layout = 1, f.mediaWord &= ~0x100u; }}), 0x800, 0},
      {"booklet with finishing", Feed({[](FeedCheck& f) { f.layout = 1, f.outputBin = 1, f.finishing = 1; }}), 0x200000, 0},
      {"poster on a user paper", Feed({[](FeedCheck& f) { f.layout = 2, f.paperId = 300; }}), 0x800000, 0},
      {"poster with finishing", Feed({[](FeedCheck& f) { f.layout = 2, f.outputBin = 1, f.finishing = 1; }}), 0x2000000, 0},
      // Output bins.
      {"bin 17, paper without 0x40000", Feed({[](FeedCheck& f) { f.outputBin = 17; }}), 0x400000, 0},
      {"bin 17, media without 0x20000 too",
       Feed({[](FeedCheck& f) { f.outputBin = 17, f.mediaWord &= ~0x20000u; }}), 0x400400, 0},
      {"bin 17, media without 0x40000",
       Feed({[](FeedCheck& f) { f.outputBin = 17, f.paperWord |= 0x40000; }}), 0x400, 0},
      {"bin 18 from manual feed without long edge",
       Feed({[](FeedCheck& f) { f.outputBin = 18, f.source = 4, f.paperWord |= 0x80000, f.mediaWord |= 0x80000; }}),
       0x80000, 0},
      {"bin 18 from manual feed with long edge",
       Feed({[](FeedCheck& f) {
         // feedFlags 2 turns long-edge feed on, which removes the 0x80000 conflict of the case
         // above.
         f.outputBin = 18, f.source = 4, f.feedFlags = 2, f.paperWord |= 0x80000, f.mediaWord |= 0x80000;
       }}),
       0, 0},
      {"bin 18, paper with 0x40000 only",
       Feed({[](FeedCheck& f) { f.outputBin = 18, f.paperWord |= 0x40000, f.mediaWord |= 0x80000; }}), 0x8, 0},
      {"bin 18, media without 0x80000",
       Feed({[](FeedCheck& f) { f.outputBin = 18, f.paperWord |= 0x80000; }}), 0x400, 0},
      {"media cannot reach bin 1",
       Feed({[](FeedCheck& f) { f.outputBin = 1, f.mediaWord &= ~0x10000u; }}), 0x400, 0},
      {"finisher bin needed for 266 (not a paper change)",
       Feed({[](FeedCheck& f) {
         // Pending kind 5 adds 0x400000 on top of the media 0x400. The same input with kind 1, in
         // the next case, gives only 0x400.
         f.outputBin = 1, f.mediaWord &= ~0x10000u, f.installedOptions = 1, f.paperId = 266, f.pendingKind = 5;
       }}),
       0x400400, 0},
      {"finisher bin not asked on a paper change",
       Feed({[](FeedCheck& f) {
         f.outputBin = 1, f.mediaWord &= ~0x10000u, f.installedOptions = 1, f.paperId = 266, f.pendingKind = 1;
       }}),
       0x400, 0},
      // Finishing in the finisher bins.
      {"bin 0 with staple the paper can take",
       Feed({[](FeedCheck& f) { f.finishing = 1, f.paperWord |= 0x40000000, f.mediaWord |= 0x40000000; }}), 0x40000, 0},
      {"staple the paper cannot take",
       Feed({[](FeedCheck& f) { f.finishing = 1, f.mediaWord |= 0x40000000; }}), 0x8000, 0},
      {"staple the media cannot take",
       Feed({[](FeedCheck& f) { f.finishing = 1, f.paperWord |= 0x40000000; }}), 0x10000, 0},
      {"fold the paper cannot take",
       Feed({[](FeedCheck& f) { f.finishing = 0x200000, f.mediaWord |= 0x4000000; }}), 0x100000, 0},
      {"finishing pending with bin 0",
       Feed({[](FeedCheck& f) {
         // Kind 10 with finishing 0x20000 expects the same 0x40000 as bin 0 with staple.
         f.finishing = 0x20000, f.pendingKind = 10, f.paperWord |= 0x1000000, f.mediaWord |= 0x1000000;
       }}),
       0x40000, 0},
      // Long-edge feed from manual feed.
      {"staple from manual feed, long edge off",
       Feed({[](FeedCheck& f) { f.source = 4, f.outputBin = 1, f.finishing = 1; }}), 0x20000, 0},
      {"staple from manual feed, long edge on",
       Feed({[](FeedCheck& f) { f.source = 4, f.outputBin = 1, f.finishing = 1, f.feedFlags = 2; }}), 0, 0},
      {"group A from manual feed, long edge on",
       Feed({[](FeedCheck& f) { f.source = 4, f.outputBin = 1, f.finishing = 0x20000, f.feedFlags = 2; }}), 0x20000, 0},
      // Paper-type sources.
      {"514 on an A3 printer with bin 0",
       Feed({[](FeedCheck& f) { f.source = 514, f.capabilities |= kCapA3Printer; }}), 0x80, 0},
      {"duplex from 520", Feed({[](FeedCheck& f) { f.source = 520, f.duplex = 2; }}), 0x40, 0},
      {"paper 19 from a paper type", Feed({[](FeedCheck& f) { f.source = 512, f.paperId = 19; }}), 0x1, 0},
      {"media 8 from 512", Feed({[](FeedCheck& f) { f.source = 512, f.mediaId = 8; }}), 0x20, 0},
      {"media 11 from 515", Feed({[](FeedCheck& f) { f.source = 515, f.mediaId = 11; }}), 0, 0},
      // Trays.
      {"paper cannot come from tray 2", Feed({[](FeedCheck& f) { f.source = 259, f.paperWord &= ~0x2u; }}), 0x1, 0},
      {"nor automatically", Feed({[](FeedCheck& f) { f.source = 259, f.paperWord &= ~0x82u; }}), 0x1, 0x200},
      {"media cannot come from tray 3", Feed({[](FeedCheck& f) { f.source = 260, f.mediaWord &= ~0x10u; }}), 0x20, 0},
      {"custom size outside the tray's limits", Feed({[](FeedCheck& f) { f.sizeAllowed = false; }}), 0x1, 0},
  };
  for (const WordCase& c : cases) {
    const FeedConflicts out = ComputeFeedConflicts(c.in);
    // The hex dump of the actual word makes a mismatching bit easy to spot.
    EXPECT_EQ(out.word, c.word) << c.name << std::hex << " got 0x" << out.word;
    EXPECT_EQ(out.secondMarks, c.marks) << c.name;
  }
}

TEST(ConflictWords, FoldMovesTheCoverBits) {
  uint32_t rest = 0, folded = 0;
  // With marks 0x200 this word folds to 0x1|0x4|0x8|0x10|0x20|0x40|0x200. Only 0x4 and 0x40000
  // remain in rest, so 0x4 appears in both outputs.
  FoldConflictFlags(0x1 | 0x4 | 0x20 | 0x40 | 0x100 | 0x200 | 0x800 | 0x40000, 0x200, &rest, &folded);
  EXPECT_EQ(folded, 0x1u | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200);
  EXPECT_EQ(rest, 0x4u | 0x40000);
  rest = folded = 0;
  // 0x2 with 0x1000000 folds to 0x82 and leaves rest at zero.
  FoldConflictFlags(0x2 | 0x1000000, 0, &rest, &folded);
  EXPECT_EQ(folded, 0x82u);
  EXPECT_EQ(rest, 0u);
}

// The rows list is compared as a whole vector, so both the count and the order of the expected
// rows must match.
struct RowCase {
  const char* name;
  ConflictRowInputs in;
  std::vector<ConflictRow> rows;
};

// Each input holds the two conflict words, the pending change kind and its value. The class 24
// cases add three more values. The same word can give different rows depending on the kind: word
// 0x4 with a duplex change lists the paper row, while with a paper change it lists the duplex row.
TEST(ConflictRows, ByWordAndPendingKind) {
  const RowCase cases[] = {
      // Duplex chosen on a paper that cannot be duplexed: only the paper.
      {"duplex chosen", {0x4, 0, kChangeDuplex, 2}, {kRowPaper}},
      {"such a paper chosen", {0x4, 0, kChangePaper, 70}, {kRowDuplex}},
      // Booklet from manual feed without MPT_Duplex.
      {"booklet chosen", {0x100, 0, kChangeBooklet, 1}, {kRowSourceAuto}},
      {"manual feed chosen", {0x100, 0, kChangeSource, 4}, {kRowLayout}},
      // The cover tray's media clash is a cover media change.
      {"cover media clash", {0, 0x4, kChangeMedia, 2}, {kRowCoverTray, kRowCoverMedia}},
      {"cover page chosen, long edge off", {0, 0x100, kChangeCoverPage, 1}, {kRowLongEdgeOn}},
      {"class 24: source and cover tray disagree", {0, 0x100, kChangeDuplex, 2, 24, 4, 1},
       {kRowCoverTray, kRowLongEdgeOn}},
      {"class 24: cover tray manual", {0, 0x100, kChangeOutputBin, 0, 24, 1, 4}, {kRowSourceManual, kRowLongEdgeOn}},
      // W1 0x1: the pending value is read as a paper whatever the kind.
      {"paper from a tray, standard paper", {0x1, 0, kChangePaper, 9}, {kRowSourceAuto}},
      {"paper from a tray, custom paper", {0x1, 0, kChangePaper, 256}, {kRowSourceManual}},
      {"paper from no tray at all", {0x1, 0x200, kChangePaper, 9}, {kRowSourceManual}},
      {"duplex value read as paper 2", {0x1, 0, kChangeDuplex, 2}, {kRowPaper, kRowSourceAuto}},
      {"source change lists no source", {0x1, 0, kChangeSource, 259}, {kRowPaper}},
      {"bin and finishing, value 1", {0x40000, 0, kChangeFinishing, 1}, {kRowOutputBin18}},
      {"bin and finishing, other", {0x40000, 0, kChangeFinishing, 0x10000}, {kRowOutputBin}},
      {"fold on a small paper", {0x100000, 0, kChangeFinishing, 0x200000}, {kRowPaperA3}},
      {"colour density and VuzedIvori", {0x8000000, 0, kChangeColourDensity, 1}, {kRowVuzedIvoriOff}},
      {"long edge from manual feed", {0x20000, 0, kChangeSource, 4}, {kRowLongEdgeToggle}},
      {"several words, list order",
       {0x4 | 0x20 | 0x400000, 0x1, kChangeOutputBin, 9},
       {kRowPaper, kRowSourceManual, kRowMedia, kRowCoverTrayMediaReset, kRowDuplex}},
  };
  for (const RowCase& c : cases) EXPECT_EQ(ConflictRowsFor(c.in), c.rows) << c.name;
}

// Width and length are in tenths of a millimetre, as the inches case shows: 1049 is 104.9 mm. That
// size is refused for class 16 in millimetres and accepted when entered in inches. 1050x1479 is
// accepted only when fitting to a page.
TEST(CustomSizeLimits, PerModelClass) {
  struct Case {
    int modelClass, width, length, source;
    bool inches, fit;
    int allowed;
  } cases[] = {
      {0, 1000, 1480, 7, false, false, 1},   {0, 2161, 1480, 7, false, false, 0},
      {2, 2160, 3560, 1, false, false, 1},   {1, 3280, 4570, 1, false, false, 1},
      {16, 1049, 1480, 1, false, false, 0},  {16, 1049, 1480, 1, true, false, 1},  // 104.9 mm typed in inches
      {16, 1050, 1479, 1, false, false, 0},  {16, 1050, 1479, 1, false, true, 1},  // fitting to a page
      {27, 1000, 1480, 1, false, false, 1},  {26, 1480, 2100, 259, false, false, 1},
      {26, 1479, 2100, 259, false, false, 0}, {23, 1050, 4310, 1, false, false, 1},
      {22, 1050, 4310, 1, false, false, 0},  {21, 640, 1050, 258, false, false, 1},
      {24, 1480, 4318, 260, false, false, 1}, {24, 1479, 1820, 259, false, false, 0},
      {40, 10, 10, 1, false, false, 1},      {16, 10, 10, 7, false, false, 1},
  };
  // The streamed class, size and source name the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(IsCustomSizeAllowedForClass(c.modelClass, c.width, c.length, c.source, c.inches, c.fit), c.allowed)
        << c.modelClass << " " << c.width << "x" << c.length << " from " << c.source;
}

class ConflictDialog : public setupsheet::SheetContextTest {
 protected:
  // A paper of the model that cannot be duplexed.
  int PaperWithoutDuplex() {
    const PrinterInfo* info = &m_context->PrinterInfoCopy;
    for (int i = 0; i < info->PaperCount; ++i)
      if (!(GetPaperSourceTypeWord(info, i) & 0x100) && GetPaperIdAt(info, i) < 256) return GetPaperIdAt(info, i);
    return 0;
  }
  std::vector<std::u16string> m_rows;
  std::u16string m_message;
  LRESULT m_picture = 0;
  void Answer(int button) {
    // The script records the list rows, the bitmap handle and the message while the dialog is
    // still open, then clicks the given button. Each call replaces the previous script, so the
    // last Answer decides the next dialog.
    platform::SetTemplateScript(kConflictDialogTemplate, [this, button](HWND dialog) {
      m_rows = ListRows(GetDlgItem(dialog, kConflictListId));
      m_picture = SendDlgItemMessageW(dialog, kConflictBitmapId, MBM_GETBITMAP, 0, 0);
      WCHAR text[512] = {};
      GetDlgItemTextW(dialog, kConflictMessageId, text, 512);
      m_message = text;
      platform::Click(GetDlgItem(dialog, button));
    });
  }
};

TEST_F(ConflictDialog, DuplexOnAPaperThatCannotBeDuplexed) {
  const int paper = PaperWithoutDuplex();
  ASSERT_NE(paper, 0);
  Edited().Public.dmDuplex = 2;
  // Cancel: nothing changes, byte for byte.
  const std::vector<unsigned char> before = Bytes();
  Answer(IDCANCEL);
  // Cancel makes the check return 2, records 0x4 in the first conflict word and offers a single
  // duplex row.
  EXPECT_EQ(CheckPendingChange(m_parent, m_context, kChangePaper, paper), 2);
  EXPECT_EQ(m_context->ConflictWord1 & 0x4, 0x4u);
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(Narrow(m_rows[0]), "2-sided printing | Long edge | None");
  EXPECT_EQ(Narrow(m_message).find("The Paper size you chose"), 0u) << Narrow(m_message);
  EXPECT_NE(m_picture, 0);  // the warning picture, bitmap 294 of the dialog module
  EXPECT_NE(FindResourceW(m_context->DialogModule, MAKEINTRESOURCEW(294), RT_BITMAP), nullptr);
  EXPECT_EQ(Bytes(), before);
  // OK: simplex, and the page may store its paper.
  Answer(IDOK);
  // OK returns 1 and applies the row, setting duplex to 1.
  EXPECT_EQ(CheckPendingChange(m_parent, m_context, kChangePaper, paper), 1);
  EXPECT_EQ(Edited().Public.dmDuplex, 1);
  // Now nothing clashes: no dialog.
  m_rows.clear();
  Edited().Public.dmPaperSize = static_cast<short>(paper);
  EXPECT_EQ(CheckPendingChange(m_parent, m_context, kChangeDuplex, 1), 1);
  EXPECT_TRUE(m_rows.empty());
}

// The OK answer is installed once and serves every dialog in this test.
TEST_F(ConflictDialog, ColourFeaturesAndCoverPage) {
  Answer(IDOK);
  Private().UDColorDensity = 1;
  Private().UDVuzedIvori = 1;
  m_context->PendingChangeKind = kChangeColourDensity;
  EXPECT_EQ(CheckColorFeatureConflict(m_parent, m_context, 1, 1), 1);
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(Narrow(m_rows[0]), "VuzedIvori | On | Off");
  // OK turns VuzedIvori off and leaves the colour density at 1.
  EXPECT_EQ(Private().UDVuzedIvori, 0);
  EXPECT_EQ(Private().UDColorDensity, 1);
  EXPECT_EQ(CheckColorFeatureConflict(m_parent, m_context, 1, 0), 1);
  // The cover page needs the long-edge feed on this model class (40).
  m_context->PendingChangeKind = kChangeCoverPage;
  // Long-edge feed is cleared so that the cover-page check finds a conflict.
  Private().FeedFlags &= ~0x2;
  EXPECT_EQ(CheckCoverPageConflict(m_parent, m_context, 1, 0), 1);
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(Narrow(m_rows[0]), "Long-edge feed | Off | On");
  // OK applied the row, so the long-edge bit is set again.
  EXPECT_EQ(Private().FeedFlags & 0x2, 0x2);
}

TEST_F(ConflictDialog, MissingTemplateCountsAsCancel) {
  const int paper = PaperWithoutDuplex();
  Edited().Public.dmDuplex = 2;
  const std::vector<unsigned char> before = Bytes();
  m_context->DialogModule = m_context->StringModule;  // a module without template 2200
  // Without the template the check returns 2, the same as Cancel, and the devmode bytes stay as
  // they were.
  EXPECT_EQ(CheckPendingChange(m_parent, m_context, kChangePaper, paper), 2);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ConflictDialog, AutomaticSourceOnlyWhereTheModelHasIt) {
  // The sample colour model offers the automatic source.
  EXPECT_EQ(AutomaticSourceFor(m_context), 7);
  Private().MediaTypeId = 3;
  // Applying the automatic-source row also resets the media type to 0.
  ApplyConflictRows(m_context, {kRowSourceAuto});
  EXPECT_EQ(Edited().Public.dmDefaultSource, 7);
  EXPECT_EQ(Private().MediaTypeId, 0);
  // A model without it gets its default source instead.
  PrinterInfo& info = m_context->PrinterInfoCopy;
  const int at = FindSourceIndex(&info, 7);
  ASSERT_GE(at, 0);
  // Source 7 is removed by shifting later entries down one place and shortening the count.
  for (int i = at; i + 1 < info.SourceCount; ++i) info.SourceList[i] = info.SourceList[i + 1];
  --info.SourceCount;
  info.SourceOrder = 0;
  ASSERT_LT(FindSourceIndex(&info, 7), 0);
  ApplyConflictRows(m_context, {kRowSourceAuto});
  // Without source 7 the same row falls back to the model's default source.
  EXPECT_EQ(Edited().Public.dmDefaultSource, GetDefaultSourceId(&info));
  EXPECT_NE(Edited().Public.dmDefaultSource, 7);
}

}  // namespace
