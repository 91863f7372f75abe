// The base64 codec of the DEVMODE snapshot parameter (RFC 4648 alphabet).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

// Characters the text of `count` bytes takes (without a terminator).
constexpr std::size_t Base64EncodedLength(std::size_t count) { return (count + 2) / 3 * 4; }

// Writes the text of `count` bytes and a terminator into `out`, which holds
// `capacity` characters; no line breaks, a short final group padded with
// "=". Returns the text's length, or 0 (and an empty text where one fits)
// when the text and its terminator do not fit.
std::size_t Base64Encode(const uint8_t* bytes, std::size_t count, WCHAR* out, std::size_t capacity);

// Decodes the first `count` characters of `text` in groups of four. Carriage
// returns and line feeds are skipped wherever they stand; every character
// outside the alphabet (and "=") counts as 0; a third byte is produced only
// when a group's fourth character is not "=", a second only when its third
// is not. A final group of fewer than four characters is ignored.
// Returns the number of bytes the text decodes to; of them, the first
// `capacity` are written to `out` (none when it is null), so counting and
// decoding are one pass and never disagree.
std::size_t Base64Decode(const WCHAR* text, std::size_t count, uint8_t* out, std::size_t capacity);
