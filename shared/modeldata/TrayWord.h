// Tray words: where a paper ([PaperSourceType]) or a medium ([AllMediatype])
// may go. The INI text is "TRAY.12345AMPD_ + STK.UD + FIN.UD + EJS23L23PS"
// (ParseTrayWord); each letter or digit sets one bit, '_' leaves it clear.
//
//   31 30 29 28 27 26 25 24   19 18 17 16   9  8  7  6  5  4  3  2  1  0
//   +--+--+--+--+--+--+--+--+ +--+--+--+--+ +--+--+--+--+--+--+--+--+--+--+
//   |  |S |  |P |3b|3a|2b|2a| |FD|FU|SD|SU| |F |D |A |5 |4 |3 |P |M |2 |1 |
//   +--+--+--+--+--+--+--+--+ +--+--+--+--+ +--+--+--+--+--+--+--+--+--+--+
//   EJS finishing choices      output bins   TRAY sources, D = both sides
//
// Bit 0x100 (D) lets the paper be printed on both sides; the output-bin bits
// are the bins that take it (UDOutputBin 1 = SU, 0 = SD, 0x11 = FU,
// 0x12 = FD).
#pragma once

#include <cstdint>

enum TrayBit : uint32_t {
  kTray1 = 0x1,
  kTray2 = 0x2,
  kTrayManual = 0x4,    // M
  kTrayPaperType = 0x8,  // P
  kTray3 = 0x10,
  kTray4 = 0x20,
  kTray5 = 0x40,
  kTrayAuto = 0x80,     // A
  kTrayDuplex = 0x100,  // D
  kTrayF = 0x200,
  kStackerUp = 0x10000,
  kStackerDown = 0x20000,
  kFinisherUp = 0x40000,
  kFinisherDown = 0x80000,
  kFinish2a = 0x1000000,
  kFinish2b = 0x2000000,
  kFinish3a = 0x4000000,
  kFinish3b = 0x8000000,
  kFinishP = 0x10000000,
  kFinishS = 0x40000000,
};

// Bits a group adds when it is missing or malformed.
inline constexpr uint32_t kTrayGroupFallback = 0xFF;
inline constexpr uint32_t kStackerGroupFallback = 0x30000;
inline constexpr uint32_t kFinisherGroupFallback = 0xC0000;
inline constexpr uint32_t kEjectGroupFallback = 0x5F000000;

// The tray word of a paper or medium whose files say nothing.
inline constexpr const char16_t* kDefaultTrayWordText = u"TRAY.12345AMPD_ + STK.UD + FIN.UD + EJS23L23PS";
inline constexpr uint32_t kDefaultTrayWord = 0x5F0F01FF;

// The finisher word of a model whose files say nothing (see PrinterInfo.h).
inline constexpr const char16_t* kDefaultFinisherText = u"PUNCH.2__ + TRAY._2_45";
inline constexpr uint16_t kPunchGroupFallback = 0x1;
inline constexpr uint16_t kFinisherTrayGroupFallback = 0x1A00;
