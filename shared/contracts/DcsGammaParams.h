// Contract owner: KTRVCMSC (colour/engine); bound by KTRV_UI, which sends the curves on to KTRV_UM.
// The calibration request of DCS_GetGammaResource2 and the tone-curve block
// it fills. The interface DLL fills the request; the graphics DLL builds its
// halftone screens from the curves.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

struct DcsGammaParams {
  WORD XDpi;            // 0
  WORD YDpi;            // 2
  INT MediaMode;        // 4: table mode 1..3, anything else 0
  INT CalibrationKind;  // 8: 3 = no calibration (identity curves); else kind 0, 2, other 1
  INT TopFlag;          // 12: 1 forces the last entry of every curve to 255
  INT CurveSet;         // 16: 0 nominal response, any other the measured one
  INT Adjust[4][3];     // 20: per colourant the steps at levels 51, 128, 204 (-3..3)
  INT ScreenType;       // 68: table type 1..3, anything else 0
};
static_assert(sizeof(DcsGammaParams) == 72);
static_assert(offsetof(DcsGammaParams, MediaMode) == 4);
static_assert(offsetof(DcsGammaParams, CalibrationKind) == 8);
static_assert(offsetof(DcsGammaParams, TopFlag) == 12);
static_assert(offsetof(DcsGammaParams, CurveSet) == 16);
static_assert(offsetof(DcsGammaParams, Adjust) == 20);
static_assert(offsetof(DcsGammaParams, ScreenType) == 68);

// Four consecutive 256-byte curves, C, M, Y, K: entry j of curve c is the
// device level for input level j.
#define GAMMA_RESOURCE_BYTES 1024u

// Results of DCS_GetGammaResource2.
#define DCS_RESULT_OK 0
#define DCS_RESULT_NO_INPUT 3   // no output buffer (nothing written), or no request or text (identity curves)
#define DCS_RESULT_FAILED (-1)  // text unusable or no calibration unit (identity curves)
