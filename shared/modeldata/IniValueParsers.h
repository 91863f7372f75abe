// Value syntax of the model data files.
//
// Every parser works on a cursor into a writable copy of one INI value. It
// stops at the list separator ',' without consuming it (the caller steps over
// it before the next item), and a ';' ends the value: it is overwritten with
// a terminating zero and the rest is a comment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

// Decimal digits, or hexadecimal digits after a leading "0x"/"0X"; every other
// character is skipped ("0x1F" and "31" are both 31). An empty item is 0; the
// value wraps at 32 bits.
DWORD ParseIniNumber(LPWSTR* cursor);

// As ParseIniNumber; a '-' anywhere in the item makes the result negative.
LONG ParseIniSignedNumber(LPWSTR* cursor);

// Text between double quotes, or, when the item does not open with a quote
// (the profile API strips a pair that encloses the whole value), the whole
// item with its trailing blanks removed. A "\x" or "\X" escape takes the next
// one or two hexadecimal digits and yields one 16-bit unit; a text holding
// escapes consists of its escaped units only. The text is copied into `out`
// (at most capacity - 1 units, always terminated; capacity > 0) and its
// length returned.
std::size_t ParseIniQuotedString(LPWSTR* cursor, LPWSTR out, std::size_t capacity);

enum YesNo : int { kNo = 0, kYes = 1, kYesNoMissing = 2 };
// Skips to the first 'Y', 'y', 'N' or 'n' and reads "Yes" or "No" in any
// case. kYesNoMissing for an empty item, a ';' before the word, or a
// malformed word ("Y", "Ya", "Nope").
int ParseYesNo(LPWSTR* cursor);

// A tray word from groups such as "TRAY.12345AMPD_ + STK.UD + FIN.UD +
// EJS23L23PS" (see TrayWord.h). Groups may come in any order and are
// separated by any characters but ','; a '"' counts as a blank. A group that
// is missing, cut short or holds a wrong character adds its fallback bits
// instead of its own.
uint32_t ParseTrayWord(LPWSTR* cursor);

// A finisher word from "PUNCH.234 + TRAY.12345" groups (see PrinterInfo.h);
// a missing or malformed PUNCH group adds 0x1, a TRAY group 0x1A00.
uint16_t ParseFinisherType(LPWSTR* cursor);

// Steps over a ',' at the cursor; false when the value ends there instead.
bool SkipListSeparator(LPWSTR* cursor);

// A comma-separated list of numbers (signed ones with ParseIniSignedNumber)
// into `out`, at most `capacity` items. Reading stops after the item at
// which the text ends, so an empty text still yields one item, 0.
int ParseIniList(LPWSTR text, int32_t* out, int capacity, bool isSigned = false);
