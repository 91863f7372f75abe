// The tag objects from which the colour engine has the library generate a
// profile in memory. The engine fills and owns them; the library only reads
// them (ICC_Profile::LoadMatrixProfile, LoadOutputProfile) and copies every
// part it keeps.
#pragma once

#include "AdaptationTag.h"
#include "CurveTag.h"
#include "LutTag.h"
#include "TextTag.h"
#include "XyzTag.h"

// A matrix/TRC display profile. The description must hold a tag, the XYZ,
// 'wtpt' and 'cprt' objects must carry a type signature and the three curve
// holders must hold curves.
struct MatrixProfileTagSet : ICC_HeapObject {
  ICC_supDescription description;
  ICC_ttpXYZ redColorant;  // first XYZ number: the primary's XYZ
  ICC_ttpXYZ greenColorant;
  ICC_ttpXYZ blueColorant;
  ICC_supCurve redTrc;
  ICC_supCurve greenTrc;
  ICC_supCurve blueTrc;
  ICC_ttpXYZ mediaWhite;
  ICC_ttpText copyright;
  ICC_ttpS15Fixed16Chromatic adaptation;
};

// A table-based printer profile. The description, 'A2B0', 'B2A0' and 'gamt'
// must hold tags and 'wtpt' and 'cprt' carry a type signature; an empty
// intent 1 or 2 table is served by the intent 0 one.
struct OutputProfileTagSet : ICC_HeapObject {
  ICC_supDescription description;
  ICC_supLut aToB0;
  ICC_supLut bToA0;
  ICC_supLut gamut;
  ICC_supLut aToB1;
  ICC_supLut bToA1;
  ICC_supLut aToB2;
  ICC_supLut bToA2;
  ICC_ttpXYZ mediaWhite;
  ICC_ttpText copyright;
  ICC_ttpS15Fixed16Chromatic adaptation;
};
