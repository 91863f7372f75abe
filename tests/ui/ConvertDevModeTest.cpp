// DrvConvertDevMode of the installed interface DLL, called as the spooler
// calls it, for every mode and error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

// The mode values passed as the last argument: conversion between layouts, conversion to the
// 188-byte layout with driver version 0x350 (see Convert351), and building the printer's default
// record; ArgumentErrorsAndUnknownModes passes 8, which is none of them.
constexpr DWORD kConvert = 1, kConvert351 = 2, kDriverDefault = 4;
// 220 public bytes plus 1644 private bytes, the size DriverDefaultOfEverySamplePrinter checks the
// default record has.
constexpr std::size_t kFull = 1864;
// The stamp sits 0x358 bytes into the private part, so its absolute offset moves with the public
// size: 1076 here, 188 + 0x358 behind a 188-byte public part.
constexpr std::size_t kStampAt = 220 + 0x358;  // in a 220-byte-public record
// Buffers start filled with this byte, so a byte still equal to it after a failing call proves the
// call wrote nothing there.
constexpr BYTE kSentinel = 0xEE;

using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

class ConvertDevMode : public ktrvtest::InstalledDriverTest {
 protected:
  // A fatal ASSERT here stops the test before its body runs, so no test ever calls through a null
  // m_convert.
  void SetUp() override {
    InstalledDriverTest::SetUp();
    platform::SetUserDefaultLCID(0x0409);
    HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    // GetProcAddress returns a generic FARPROC; the cast passes through void* to reach the exact
    // exported signature.
    m_convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvConvertDevMode")));
    ASSERT_NE(m_convert, nullptr);
  }
  BOOL Convert(LPCWSTR printer, void* in, void* out, LONG* size, DWORD mode) {
    // The export takes a non-const name, so const is cast away; null in and out pointers pass
    // through unchanged, which the error cases rely on.
    return m_convert(const_cast<LPWSTR>(printer), static_cast<DEVMODEW*>(in), static_cast<DEVMODEW*>(out), size, mode);
  }
  // The printer's default DEVMODE, as the spooler asks for it.
  std::vector<BYTE> Default(LPCWSTR printer = kPrinter) {
    // The buffer is exactly kFull bytes, and the size written back must match it too.
    std::vector<BYTE> out(kFull);
    LONG size = static_cast<LONG>(out.size());
    EXPECT_TRUE(Convert(printer, nullptr, out.data(), &size, kDriverDefault));
    EXPECT_EQ(size, static_cast<LONG>(kFull));
    return out;
  }
  static const DEVMODEW* Dm(const std::vector<BYTE>& b) { return reinterpret_cast<const DEVMODEW*>(b.data()); }
  static DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }
  // A record of another layout: `source`'s bytes under a new header.
  static std::vector<BYTE> Relayout(const std::vector<BYTE>& source, WORD publicSize, WORD extra, WORD specVersion,
                                    WORD driverVersion) {
    // Bytes that neither copy reaches stay kSentinel.
    std::vector<BYTE> b(std::size_t{publicSize} + extra, kSentinel);
    // Takes min(publicSize, 220) bytes of the source's public part; with 188 the fields beyond 188
    // are dropped.
    std::memcpy(b.data(), source.data(), std::min<std::size_t>(publicSize, 220));
    // The private part is copied from offset 220, capped at the source's 1644 private bytes;
    // Relayout(full, 188, 1644, ...) gives 1832 bytes, with bytes 188..1831 equal to
    // full[220..1863].
    std::memcpy(b.data() + publicSize, source.data() + 220, std::min<std::size_t>(extra, source.size() - 220));
    // The header is rewritten last, so the copied header fields never survive.
    DEVMODEW* dm = Dm(b);
    dm->dmSpecVersion = specVersion;
    dm->dmDriverVersion = driverVersion;
    dm->dmSize = publicSize;
    dm->dmDriverExtra = extra;
    return b;
  }
  ConvertFn m_convert = nullptr;
};

// Spec version expected for each public size: 188 gives 0x320, 212 gives 0x400, any other size
// gives 0x401.
WORD SpecOf(WORD size) { return size == 188 ? 0x320 : size == 212 ? 0x400 : 0x401; }

TEST_F(ConvertDevMode, DriverDefaultOfEverySamplePrinter) {
  struct Case {
    LPCWSTR printer, model;
    short paper;
    WORD stamp[4];
  } cases[] = {
      {u"Sample Colour Printer", u"ZEV STRATAFAX C2610", 1, {1, 1, 3, 1}},
      {u"Sample A3 Printer", u"ZEV STRATAFAX C3620", 9, {1, 1, 3, 1}},
      {u"Sample Mono Printer", u"ZEV STRATAFAX M2605", 1, {1, 1, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.printer));
    std::vector<BYTE> dm = Default(c.printer);
    const DEVMODEW* d = Dm(dm);
    EXPECT_EQ(d->dmSize, 220);
    EXPECT_EQ(d->dmDriverExtra, 1644);
    EXPECT_EQ(d->dmSpecVersion, 0x401);
    EXPECT_EQ(d->dmDriverVersion, 0x500);
    EXPECT_EQ(std::u16string(d->dmDeviceName), c.printer);
    // The model name is read as a null-terminated UTF-16 string starting 0x258 bytes into the
    // private part.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dm.data() + 220 + 0x258)), c.model);
    EXPECT_EQ(d->dmPaperSize, c.paper);
    WORD stamp[6];
    std::memcpy(stamp, dm.data() + kStampAt, sizeof stamp);
    // Six words are compared: the case's four, then two zeros.
    EXPECT_EQ(std::vector<WORD>(stamp, stamp + 6),
              (std::vector<WORD>{c.stamp[0], c.stamp[1], c.stamp[2], c.stamp[3], 0, 0}));
  }
}

TEST_F(ConvertDevMode, DriverDefaultNeedsRoomAndAPrinter) {
  std::vector<BYTE> out(kFull, kSentinel);
  // A size of 0 must fail and report the 1864 bytes needed; 1863, one byte short, must do the
  // same.
  LONG size = 0;
  EXPECT_FALSE(Convert(kPrinter, nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 1864);
  size = 1863;
  EXPECT_FALSE(Convert(kPrinter, nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(size, 1864);
  size = 1864;
  // A null output with enough size given still fails as too small.
  EXPECT_FALSE(Convert(kPrinter, nullptr, nullptr, &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  size = 1864;
  EXPECT_FALSE(Convert(u"No Such Printer", nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_FALSE(Convert(nullptr, nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // GetPrinterDriverW is made to fail, and its error must reach the caller unchanged; ClearFaults
  // keeps the fault out of later calls.
  platform::InjectFault("GetPrinterDriverW", ERROR_ACCESS_DENIED, 0, -1);
  EXPECT_FALSE(Convert(kPrinter, nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  platform::ClearFaults();
  // None of the failing calls wrote a single byte of the output.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == kSentinel; }));
}

TEST_F(ConvertDevMode, DriverDefaultFailsWithoutModelData) {
  // A driver whose name no model record can hold: no default can be built,
  // and the caller is told so instead of getting a zero-filled record.
  std::u16string driver(70, u'M');
  // Registers a driver of version 3 under the 70-character name, with the installed driver's
  // files.
  DRIVER_INFO_2W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  std::u16string env = u"Windows x64", file = u"KTRV_UM.DLL", ui = u"KTRV_UI.DLL", data = u"KTRV.DAT";
  di.pEnvironment = env.data();
  di.pDriverPath = file.data();
  di.pConfigFile = ui.data();
  di.pDataFile = data.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
  const std::u16string name = u"Long Driver Printer";
  ASSERT_TRUE(AddPrinter(name, driver));

  std::vector<BYTE> out(kFull, kSentinel);
  LONG size = 1864;
  EXPECT_FALSE(Convert(name.c_str(), nullptr, out.data(), &size, kDriverDefault));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The refusal leaves the buffer as it was, not zero-filled.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == kSentinel; }));
}

TEST_F(ConvertDevMode, ConvertBetweenThePublicSizes) {
  std::vector<BYTE> full = Default();
  // 27 combinations; each input carries the full 1644-byte private part.
  for (WORD inSize : {188, 212, 220}) {
    for (WORD outSize : {188, 212, 220}) {
      for (WORD outExtra : {1644, 664, 0}) {
        SCOPED_TRACE(std::to_string(inSize) + " into " + std::to_string(outSize) + "+" + std::to_string(outExtra));
        std::vector<BYTE> in = Relayout(full, inSize, 1644, SpecOf(inSize), 0x500);
        std::vector<BYTE> out(std::size_t{outSize} + outExtra, kSentinel);
        DEVMODEW* o = Dm(out);
        o->dmSize = outSize;
        o->dmDriverExtra = outExtra;
        o->dmDriverVersion = 0x500;
        // Zero, so the spec version checked afterwards can only have come from the conversion.
        o->dmSpecVersion = 0;
        // The output record the spooler hands over carries its model-data
        // stamp when its private part reaches it.
        if (outExtra >= 0x360) std::memcpy(out.data() + outSize + 0x358, full.data() + kStampAt, 8);
        LONG size = static_cast<LONG>(out.size());
        ASSERT_TRUE(Convert(kPrinter, in.data(), out.data(), &size, kConvert));
        EXPECT_EQ(size, static_cast<LONG>(out.size()));
        EXPECT_EQ(o->dmSpecVersion, SpecOf(outSize));
        EXPECT_EQ(o->dmSize, outSize);
        EXPECT_EQ(o->dmDriverExtra, outExtra);
        // Comparison starts at byte 72, after the 64-byte device name and four header words; 188
        // into 220 compares 116 bytes, 220 into 212 compares 140.
        const std::size_t pub = std::min(inSize, outSize);
        EXPECT_EQ(std::memcmp(out.data() + 72, in.data() + 72, pub - 72), 0);
        if (outSize > inSize) {
          // Public fields the input lacks are not written: the first byte past the input's public
          // part keeps its sentinel.
          EXPECT_EQ(out[inSize], kSentinel);
        }
        // The output's private part receives the input's first outExtra private bytes, so a
        // 664-byte output gets a truncated copy.
        EXPECT_EQ(std::memcmp(out.data() + outSize, in.data() + inSize, outExtra), 0);
      }
    }
  }
}

TEST_F(ConvertDevMode, ConvertForeignRecords) {
  // Another driver's public part, with or without a private part of its own.
  std::vector<BYTE> full = Default();
  for (WORD extra : {0, 100}) {
    SCOPED_TRACE(extra);
    // A 212-byte public part with a driver version other than 0x500.
    std::vector<BYTE> in = Relayout(full, 212, extra, 0x400, 0x0123);
    std::fill(in.begin() + 212, in.end(), 0x5A);
    Dm(in)->dmCopies = 7;
    // The output starts as the full default record, so untouched bytes can be told from copied
    // ones.
    std::vector<BYTE> out = full;
    LONG size = static_cast<LONG>(out.size());
    ASSERT_TRUE(Convert(kPrinter, in.data(), out.data(), &size, kConvert));
    EXPECT_EQ(size, 1864);
    EXPECT_EQ(Dm(out)->dmDriverVersion, 0x500);  // the output keeps its own
    EXPECT_EQ(Dm(out)->dmSpecVersion, 0x401);
    EXPECT_EQ(Dm(out)->dmCopies, 7);
    // The foreign private bytes land at the start of the output's private part; the byte just past
    // them keeps the default's value, which for extra 0 is out[220].
    EXPECT_TRUE(std::all_of(out.begin() + 220, out.begin() + 220 + extra, [](BYTE b) { return b == 0x5A; }));
    EXPECT_EQ(out[220 + extra], full[220 + extra]);
  }
}

TEST_F(ConvertDevMode, ARecordOfOtherModelDataIsNotConvertedButRefused) {
  std::vector<BYTE> in = Default();
  std::vector<BYTE> out = Default();
  in[220 + 0x110] = 0x42;    // somewhere in the private part
  out[kStampAt + 4] ^= 0x1;  // another default-file version
  std::vector<BYTE> before = out;
  LONG size = static_cast<LONG>(out.size());
  SetLastError(0);
  EXPECT_FALSE(Convert(kPrinter, in.data(), out.data(), &size, kConvert));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A refused conversion leaves the output's bytes exactly as they were.
  EXPECT_EQ(out, before);
  // The same stamp converts.
  out[kStampAt + 4] ^= 0x1;
  // size still holds 1864 from the refused call.
  ASSERT_TRUE(Convert(kPrinter, in.data(), out.data(), &size, kConvert));
  EXPECT_EQ(out[220 + 0x110], 0x42);
  // A stamp behind a 188-byte public part is found there.
  std::vector<BYTE> small = Relayout(Default(), 188, 1644, 0x320, 0x500);
  // Flips a bit inside the stamp of the 188-byte record, 188 + 0x358 bytes in, which must be found
  // and refused as well.
  small[188 + 0x358 + 6] ^= 0x1;
  size = static_cast<LONG>(out.size());
  EXPECT_FALSE(Convert(kPrinter, small.data(), out.data(), &size, kConvert));
}

TEST_F(ConvertDevMode, ConvertRefusesWhatItCannotDo) {
  std::vector<BYTE> in = Default();
  std::vector<BYTE> out = Default();
  std::vector<BYTE> before = out;
  struct Case {
    const char* name;
    bool withIn, withOut;
    LONG size;
    std::function<void(DEVMODEW&)> changeIn;
  } cases[] = {
      {"no input", false, true, 1864, [](DEVMODEW&) {}},
      {"no output", true, false, 1864, [](DEVMODEW&) {}},
      {"output larger than its buffer", true, true, 1000, [](DEVMODEW&) {}},
      {"output buffer without a header", true, true, 50, [](DEVMODEW&) {}},
      {"negative size", true, true, -1, [](DEVMODEW&) {}},
      {"input of size 100 without a version", true, true, 1864,
       [](DEVMODEW& d) {
         // A public size smaller than any known layout, with no spec version to identify it.
         d.dmSize = 100;
         d.dmDriverExtra = 0;
         d.dmSpecVersion = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> source = in;
    c.changeIn(*Dm(source));
    out = before;
    LONG size = c.size;
    SetLastError(0);
    EXPECT_FALSE(
        Convert(kPrinter, c.withIn ? source.data() : nullptr, c.withOut ? out.data() : nullptr, &size, kConvert));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(out, before);
  }
  // An output that claims more than its buffer is never written, even in
  // part: here it sits in a heap block of exactly the size given.
  std::vector<BYTE> tight(600, kSentinel);
  // Only the header is copied, so the buffer claims 220 + 1644 bytes while just 600 are given.
  std::memcpy(tight.data(), out.data(), 72);
  LONG size = static_cast<LONG>(tight.size());
  EXPECT_FALSE(Convert(kPrinter, in.data(), tight.data(), &size, kConvert));
  // Byte 100 lies in the public part past the header; it must still hold the sentinel.
  EXPECT_EQ(tight[100], kSentinel);
}

TEST_F(ConvertDevMode, Convert351) {
  std::vector<BYTE> in = Default();
  std::vector<BYTE> out(1832, kSentinel);
  LONG size = 0;
  // A size of 0 fails and reports 1832, which is 188 + 1644; that reported size then serves the
  // next call.
  EXPECT_FALSE(Convert(kPrinter, in.data(), out.data(), &size, kConvert351));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 1832);
  ASSERT_TRUE(Convert(kPrinter, in.data(), out.data(), &size, kConvert351));
  EXPECT_EQ(size, 1832);
  const DEVMODEW* o = Dm(out);
  EXPECT_EQ(o->dmSpecVersion, 0x320);
  EXPECT_EQ(o->dmSize, 188);
  EXPECT_EQ(o->dmDriverVersion, 0x350);
  EXPECT_EQ(o->dmDriverExtra, 1644);
  // Public fields from byte 72 through 187 come from the input, and the private part follows
  // straight after byte 188.
  EXPECT_EQ(std::memcmp(out.data() + 72, in.data() + 72, 188 - 72), 0);
  EXPECT_EQ(std::memcmp(out.data() + 188, in.data() + 220, 1644), 0);
  // Without an input the header is written before the copy fails.
  std::vector<BYTE> fresh(1832, kSentinel);
  size = 1832;
  EXPECT_FALSE(Convert(kPrinter, nullptr, fresh.data(), &size, kConvert351));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Dm(fresh)->dmSize, 188);
  // Only the header fields are written: dmSize becomes 188 while the device name's first byte
  // keeps its sentinel.
  EXPECT_EQ(fresh[0], kSentinel);
}

TEST_F(ConvertDevMode, ArgumentErrorsAndUnknownModes) {
  std::vector<BYTE> in = Default(), out = Default();
  // A null size pointer is refused before any conversion.
  EXPECT_FALSE(Convert(kPrinter, in.data(), out.data(), nullptr, kConvert));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LONG size = 1864;
  // A marker error value shows that an unknown mode fails without setting the last error or
  // changing the size.
  SetLastError(12345);
  EXPECT_FALSE(Convert(kPrinter, in.data(), out.data(), &size, 8));
  EXPECT_EQ(GetLastError(), 12345u);
  EXPECT_EQ(size, 1864);
}

}  // namespace
