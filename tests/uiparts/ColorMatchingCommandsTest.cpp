// Colour-matching command records: the check byte, hexadecimal text, the
// command file's records of every length around the limit, the
// colour-information file of an installed printer, and damaged records
// refused by the reader's check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ColorMatchingCommands.h"
#include "ModelDataTestSupport.h"
#include "platform/WinSpool.h"

namespace {

// Fixture whose sheet context points its current devmode and private part at its own edited copy,
// carries the model name, and closes any printer handle a test opened.
class ColorMatchingCommandsTest : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    m_context = std::make_unique<SheetContext>();
    // The loaders write through these pointers, so P() reads exactly what they stored.
    m_context->CurrentDevmode = &m_context->EditedDevmode;
    m_context->CurrentPrivate = &m_context->EditedDevmode.Private;
    std::u16string(kModel).copy(m_context->PrinterInfoCopy.ModelName, 64);
  }
  void TearDown() override {
    if (m_context->PrinterHandle) ClosePrinter(m_context->PrinterHandle);
    InstalledModelData::TearDown();
  }
  PrivateDevmode& P() { return *m_context->CurrentPrivate; }
  std::unique_ptr<SheetContext> m_context;
};

TEST_F(ColorMatchingCommandsTest, HexTextAndCheckByte) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ParseColorCommandHex(u"0A0b", &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x0A, 0x0B}));
  // The check byte makes the bytes sum to 0x55 modulo 256: 0x0A + 0x0B = 0x15, and 0x55 - 0x15 =
  // 0x40; with no bytes it is 0x55 itself.
  EXPECT_EQ(ColorCommandCheckByte(bytes.data(), 2), 0x40);
  EXPECT_EQ(ColorCommandCheckByte(nullptr, 0), 0x55);
  const std::u16string longest(2 * kMaxColorCommandBytes, u'F');
  // Refused inputs are empty text, an odd digit count, a non-hex digit, a space between pairs, and
  // one byte past the longest accepted text.
  for (const std::u16string& bad : {std::u16string(u""), std::u16string(u"0A0"), std::u16string(u"0G"),
                                    std::u16string(u"0A 0B"), longest + u"FF"})
    EXPECT_FALSE(ParseColorCommandHex(bad, &bytes)) << bad.size();
  EXPECT_TRUE(ParseColorCommandHex(longest, &bytes));
}

TEST_F(ColorMatchingCommandsTest, CommandFileRecordsByLength) {
  // Every length a record's first byte can give fits the slot.
  for (int length : {0, 1, 228, 229, 255}) {
    SCOPED_TRACE(length);
    // Two records' worth of bytes, so every length has file bytes after its record that must not
    // leak into the slot.
    std::string file(2 * kColorCommandFileRecordBytes, '\0');
    file[0] = static_cast<char>(length);
    for (int i = 1; i <= length; ++i) file[i] = static_cast<char>(i * 7);
    WriteWinFile(DriverFile(u"KTRVCCM.BIN"), file);
    // A stale length shows that the loader replaces it rather than keeping it.
    P().PrimaryColorCommandsLength = 99;  // an earlier commit's
    EXPECT_EQ(LoadCCMCommandsFromFile(m_context.get()), 1);
    EXPECT_EQ(P().PrimaryColorCommandsLength, length);
    unsigned sum = 0;
    // The length + 1 stored bytes sum to 0x55, so the slot holds the data together with its check
    // byte.
    for (int i = 0; i <= length; ++i) sum += P().PrimaryColorCommands[i];
    EXPECT_EQ(sum & 0xFF, 0x55u);
    if (length + 1 < kColorCommandSlotBytes) {
      EXPECT_EQ(P().PrimaryColorCommands[length + 1], 0);
    }
    // Only a zero-length record fails the reader's check.
    EXPECT_EQ(ValidColorCommandRecord(P().PrimaryColorCommands, P().PrimaryColorCommandsLength), length > 0);
  }
  // A file ending inside the record, and no file at all.
  WriteWinFile(DriverFile(u"KTRVCCM.BIN"), std::string("\x10\x01\x02", 3));
  // The first byte asks for 16 data bytes but only two follow, so loading fails and the length is
  // reset to 0.
  EXPECT_EQ(LoadCCMCommandsFromFile(m_context.get()), 0);
  EXPECT_EQ(P().PrimaryColorCommandsLength, 0);
  DeleteFileW(DriverFile(u"KTRVCCM.BIN").c_str());
  EXPECT_EQ(LoadCCMCommandsFromFile(m_context.get()), 0);
  EXPECT_EQ(P().SecondaryColorCommandsLength, 0);
}

TEST_F(ColorMatchingCommandsTest, InfoFileRecordsOfTheChosenSetting) {
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &m_context->PrinterHandle, nullptr));
  const std::u16string info = DriverFile(u"KTRVCOL.CCM");
  WriteWinFile(info,
               "[Color]\nCCMNT4=0A0b\nCCMNV4=FF\nCCMNT5=0A0b\nCCMNV5=\nCCMNT6=0x\nCCMNV6=00\n"
               "[Gamma]\nCCMNT4=01\nCCMNV4=0203\n");
  // All-null arguments flush the cached profile, so the reader sees the file just written.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  const struct {
    std::int16_t source, id;
    int result, nt, nv;
  } cases[] = {{0, 4, 1, 2, 1}, {0, 5, 0, 2, 0}, {0, 6, 0, 0, 0}, {0, 9, 0, 0, 0}, {1, 4, 1, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.id);
    P().ColorSettingSource = c.source;
    P().ColorSettingId = c.id;
    EXPECT_EQ(LoadCCMCommandsFromInfoFile(m_context.get()), c.result);
    EXPECT_EQ(P().PrimaryColorCommandsLength, c.nt);
    EXPECT_EQ(P().SecondaryColorCommandsLength, c.nv);
  }
  P().ColorSettingSource = 0;
  P().ColorSettingId = 4;
  ASSERT_EQ(LoadCCMCommandsFromInfoFile(m_context.get()), 1);
  // After data bytes 0x0A and 0x0B comes their check byte, 0x40.
  EXPECT_EQ(P().PrimaryColorCommands[2], 0x40);
  // A record damaged after the commit (or planted with a wrong check byte)
  // is refused by the reader.
  EXPECT_TRUE(ValidColorCommandRecord(P().PrimaryColorCommands, 2));
  // A single flipped bit moves the sum away from 0x55.
  P().PrimaryColorCommands[1] ^= 1;
  EXPECT_FALSE(ValidColorCommandRecord(P().PrimaryColorCommands, 2));
  // Lengths outside 0 to 255 are refused whatever the bytes hold.
  EXPECT_FALSE(ValidColorCommandRecord(P().SecondaryColorCommands, 256));
  EXPECT_FALSE(ValidColorCommandRecord(P().SecondaryColorCommands, -1));
}

}  // namespace
