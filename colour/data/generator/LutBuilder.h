// Builds one printer lookup table (CCMLUT) from the printer model: the model
// is inverted at every CIELAB node, nodes outside the printer's gamut are
// first moved onto its boundary at constant hue, and the gamut samples are
// taken from the model in the order the engine's gamut builder reads them.
#pragma once

#include <array>

#include "ColourDataTables.h"
#include "PrinterModel.h"

namespace ktrv::colourdata::model {

// Node positions of one axis (0 = L*, 1 = a*, 2 = b*). Uniform axes (the
// three-ink tables, whose profile rebuilds uniform axes from the ends) run
// L* 0..100 and a*, b* -110..120 in steps of 10; the four-ink tables keep the
// same ends with nodes closer together in the darks and near the neutral axis.
std::array<float, CCMLUT_GRID> LutAxis(int axis, bool uniform);

// The virtual CMY colour of gamut sample i (0..155): six greys from white to
// black, then rings 1 to 9 of the gamut builder's RGB pattern with CMY = 1 - RGB,
// so that vertex 5 j of ring 5 is primary or secondary j (R, Y, G, C, B, M).
Cmy GamutSampleColour(int index);

struct LutBuildStats {
  int clippedNodes = 0;
  int refinedNodes = 0;         // of those, nodes whose boundary point needed the slow search
  double worstInsideError = 0;  // largest CIELAB distance left at a node the printer reaches
};

// Fills `out` completely (parameter block, grey flag, axes, nodes, special
// colours, axis ends, gamut samples).
void BuildCcmLut(const InkModel& model, const SeparationRule& rule, bool uniformAxes, CcmLutTable& out,
                 LutBuildStats* stats = nullptr);

// Turns a three-ink table built by BuildCcmLut into a grey-output one (the
// monochrome model's tables): grey flag 1, and every node the K toner amount
// whose print on the model has the node's L*, written to C, M and Y alike (a
// grey block's consumer takes that level as its K). Axes, special white and
// gamut samples stay; special black is full on all three.
void MakeGreyOutputLut(const InkModel& model, CcmLutTable& out);

// Inverts the model for one colour: the virtual CMY whose toners come nearest
// to `target`, searched from `start`. Public for the tests.
Cmy InvertColour(const InkModel& model, const SeparationRule& rule, const Lab& target, Cmy start);

}  // namespace ktrv::colourdata::model
