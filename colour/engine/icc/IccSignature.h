// ICC signatures: four characters held as one u32, first character in the
// most significant byte, so that 'XYZ ' compares as one number.
#pragma once

#include <cstdint>

constexpr uint32_t IccSignature(const char (&text)[5]) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

inline constexpr uint32_t kIccSigXYZ = IccSignature("XYZ ");
inline constexpr uint32_t kIccSigLab = IccSignature("Lab ");
inline constexpr uint32_t kIccSigLuv = IccSignature("Luv ");
inline constexpr uint32_t kIccSigRGB = IccSignature("RGB ");
inline constexpr uint32_t kIccSigCMY = IccSignature("CMY ");
inline constexpr uint32_t kIccSigCMYK = IccSignature("CMYK");
inline constexpr uint32_t kIccSigGray = IccSignature("GRAY");
inline constexpr uint32_t kIccSigAcsp = IccSignature("acsp");
inline constexpr uint32_t kIccSigCurve = IccSignature("curv");
inline constexpr uint32_t kIccSigParaCurve = IccSignature("para");

// Precision codes of encodings, grids and tables.
inline constexpr int kIccPrecision8 = 1;
inline constexpr int kIccPrecision16 = 2;
