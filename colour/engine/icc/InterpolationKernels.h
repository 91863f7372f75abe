// Interpolation kernels of colour lookup tables.
//
// Two kinds, each specialised by shape: n-linear over all 2^n corners of a
// cell (for CIELAB and CIELUV inputs) and simplex over n + 1 corners (every
// other input space). Each kernel is a template instance with compile-time
// counts, so the per-pixel work is straight-line code; a factory picks the
// run routine of a table once, at set-up. A plain loop-based reference of
// both kinds computes the same f32 expressions in the same order and must
// give bit-identical results (tests check every shape against it).
//
// Arithmetic: differences of integer samples converted to f32, fractions in
// f32, no rounding or clamping of the results. Cell location clamps inputs
// to the table (NaN and values below 0 to the first node, values above the
// maximum to the top node), and an input with a one-point grid always reads
// node 0, so no input reads outside the samples.
#pragma once

#include <cstdint>

// What a kernel needs of a table, derived by the table's set-up.
struct ICC_ClutLayout {
  const void* samples = nullptr;  // uint8_t or uint16_t, ICC CLUT order
  int64_t sampleCount = 0;
  int inputs = 0;
  int outputs = 0;
  int sampleBits = 16;          // 8 or 16
  int32_t grid[4] = {};         // grid points per input
  int32_t strides[4] = {};      // node stride per input: product of the later grids
  int32_t cornerOffsets[16] = {};  // sample offset of each cell corner from the lowest
  float scales[4] = {};         // (grid - 1) / maximum sample value, f32
};

// Evaluates `count` pixels (four f32 each) in place.
using ICC_ClutRun = void (*)(const ICC_ClutLayout& layout, float* pixels, int count);

enum class ICC_InterpolationKind { kNLinear, kSimplex };

// The run routine of a shape: inputs and outputs 1..4, bits 8 or 16. Null
// for any other shape.
ICC_ClutRun ICC_SelectClutRun(ICC_InterpolationKind kind, int inputs, int outputs, int sampleBits);
// The loop-based reference, for any shape the factory serves.
void ICC_ReferenceClutRun(ICC_InterpolationKind kind, const ICC_ClutLayout& layout, float* pixels, int count);

// Cell location of one input: node index k (the cell's lower node) and
// fraction f. The top node is reached from the last cell with f = 1.
inline void ICC_LocateCell(float value, float scale, int32_t grid, int32_t* k, float* f) {
  const float x = value * scale;
  const int32_t top = grid - 1;
  if (!(x > 0.0f) || top <= 0) {
    *k = 0;
    *f = 0.0f;
  } else if (x >= float(top)) {
    *k = top - 1;
    *f = 1.0f;
  } else {
    *k = int32_t(x);
    *f = x - float(*k);
  }
}

// Stable descending order of n fractions: order[0] is the input with the
// largest fraction; equal fractions keep the lower input first.
template <int N>
inline void ICC_SimplexOrder(const float* f, int* order) {
  for (int i = 0; i < N; ++i) {
    int rank = 0;
    for (int j = 0; j < N; ++j) {
      if (j < i) rank += f[j] >= f[i];
      if (j > i) rank += f[j] > f[i];
    }
    order[rank] = i;
  }
}
