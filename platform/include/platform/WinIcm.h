// Colour-management records of the platform, written from the public
// documentation of the ICM API and of GDI's logical colour space: the
// profile reference that profile calls take, and LOGCOLORSPACEA.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

// ---- Profile references -------------------------------------------------------------
#define PROFILE_FILENAME 1   // pProfileData: a terminated file name
#define PROFILE_MEMBUFFER 2  // pProfileData: the profile's bytes

struct PROFILE {
  DWORD dwType;
  PVOID pProfileData;
  DWORD cbDataSize;  // bytes at pProfileData
};
typedef PROFILE* PPROFILE;
typedef PROFILE* LPPROFILE;
static_assert(sizeof(void*) != 8 ||
              (sizeof(PROFILE) == 24 && offsetof(PROFILE, pProfileData) == 8 && offsetof(PROFILE, cbDataSize) == 16));

// ---- Logical colour space -----------------------------------------------------------
typedef LONG FXPT2DOT30;  // 2.30 fixed point
typedef LONG LCSCSTYPE;
typedef LONG LCSGAMUTMATCH;

struct CIEXYZ {
  FXPT2DOT30 ciexyzX;
  FXPT2DOT30 ciexyzY;
  FXPT2DOT30 ciexyzZ;
};
struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
};

#define LCS_SIGNATURE 0x50534F43L  // 'PSOC'
#define LCS_CALIBRATED_RGB 0x00000000L
#define LCS_sRGB 0x73524742L                 // 'sRGB'
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20L  // 'Win '

#define LCS_GM_BUSINESS 0x00000001L
#define LCS_GM_GRAPHICS 0x00000002L
#define LCS_GM_IMAGES 0x00000004L
#define LCS_GM_ABS_COLORIMETRIC 0x00000008L

struct LOGCOLORSPACEA {
  DWORD lcsSignature;
  DWORD lcsVersion;  // 0x400
  DWORD lcsSize;
  LCSCSTYPE lcsCSType;
  LCSGAMUTMATCH lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;
  DWORD lcsGammaRed;  // 16.16 fixed point
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  CHAR lcsFilename[MAX_PATH];
};
typedef LOGCOLORSPACEA* LPLOGCOLORSPACEA;
static_assert(sizeof(CIEXYZTRIPLE) == 36);
static_assert(offsetof(LOGCOLORSPACEA, lcsCSType) == 12 && offsetof(LOGCOLORSPACEA, lcsEndpoints) == 20 &&
              offsetof(LOGCOLORSPACEA, lcsGammaRed) == 56 && offsetof(LOGCOLORSPACEA, lcsFilename) == 68 &&
              sizeof(LOGCOLORSPACEA) == 328);
