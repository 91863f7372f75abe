// The colour-matching command records of the DEVMODE: an NT and an NV
// record, each its data bytes followed by a check byte ((0x55 - sum) mod
// 256), filled at commit from the driver's binary command file (profile
// list) or from hexadecimal text in the model's colour-information file
// (user setting), and read by the colour step of the document events.
//
// A record holds up to 255 data bytes, its check byte filling the slot's
// last; a longer one is refused, never cut. The colour step hands the
// colour engine as many of them as its parameter block takes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "SheetContext.h"

inline constexpr int kColorCommandSlotBytes = 256;
inline constexpr int kMaxColorCommandBytes = 255;
inline constexpr int kColorCommandFileRecordBytes = 256;

std::uint8_t ColorCommandCheckByte(const std::uint8_t* data, int count);
// Clears the slot and stores the data and its check byte: true; false with
// the slot cleared and length 0 when count is outside 0..255.
bool StoreColorCommandRecord(std::uint8_t (&slot)[kColorCommandSlotBytes], std::int16_t* length,
                             const std::uint8_t* data, int count);
// A record as a commit stores it: length 1..255 and the check byte right.
bool ValidColorCommandRecord(const std::uint8_t (&slot)[kColorCommandSlotBytes], std::int16_t length);
// Pairs of hexadecimal digits (high digit first), nothing else; false for
// empty text, an odd count, another character or more than 255 bytes.
bool ParseColorCommandHex(std::u16string_view text, std::vector<std::uint8_t>* out);

// Records NT and NV of the profile choice (p696) from the command file
// (index key CCMFile, default "ZVCCM108.BIN" in the driver's directory):
// 1 when both were read; 0 with both lengths 0 when the file cannot be
// opened, or a record is missing from it.
int LoadCCMCommandsFromFile(SheetContext* context);
// Records "CCMNT<id>"/"CCMNV<id>" of [Color] or [Gamma] (p698, p700) of the
// colour-information file: 1 when both were built; 0 with both lengths 0
// for an empty or invalid NT value, 0 with the NT record kept for an empty
// or invalid NV value.
int LoadCCMCommandsFromInfoFile(SheetContext* context);
