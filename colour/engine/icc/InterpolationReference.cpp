// Plain loop-based evaluation of both interpolation kinds, the yardstick of
// the specialised kernels: same f32 expressions, same order, no templates.
#include <cstdint>

#include "InterpolationKernels.h"

namespace {

int SampleAt(const ICC_ClutLayout& t, int64_t index) {
  if (t.sampleBits == 8) return static_cast<const uint8_t*>(t.samples)[index];
  return static_cast<const uint16_t*>(t.samples)[index];
}

float NLinearOutput(const ICC_ClutLayout& t, int64_t base, const float* f, int o) {
  const int n = t.inputs;
  float v[16];
  const int half = 1 << (n - 1);
  for (int j = 0; j < half; ++j) {
    const int lower = SampleAt(t, base + t.cornerOffsets[j] + o);
    const int upper = SampleAt(t, base + t.cornerOffsets[j + half] + o);
    v[j] = float(upper - lower) * f[n - 1] + float(lower);
  }
  for (int input = n - 2; input >= 0; --input) {
    const int pairs = 1 << input;
    for (int j = 0; j < pairs; ++j) v[j] = (v[j + pairs] - v[j]) * f[input] + v[j];
  }
  return v[0];
}

float SimplexOutput(const ICC_ClutLayout& t, int64_t base, const float* f, int o) {
  const int n = t.inputs;
  // Insertion sort, largest fraction first; a later input moves in front of
  // an earlier one only when its fraction is strictly larger.
  int order[4];
  for (int i = 0; i < n; ++i) {
    int at = i;
    while (at > 0 && f[order[at - 1]] < f[i]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  int corner = 0;
  int previous = SampleAt(t, base + o);
  float value = 0.0f;
  for (int k = 0; k < n; ++k) {
    corner |= 1 << order[k];
    const int next = SampleAt(t, base + t.cornerOffsets[corner] + o);
    const float term = float(next - previous) * f[order[k]];
    value = k == 0 ? term + float(previous) : value + term;
    previous = next;
  }
  return value;
}

}  // namespace

void ICC_ReferenceClutRun(ICC_InterpolationKind kind, const ICC_ClutLayout& t, float* pixels, int count) {
  if (t.inputs < 1 || t.inputs > 4 || t.outputs < 1 || t.outputs > 4 || t.samples == nullptr) return;
  for (int p = 0; p < count; ++p, pixels += 4) {
    float f[4];
    int64_t node = 0;
    for (int i = 0; i < t.inputs; ++i) {
      int32_t k;
      ICC_LocateCell(pixels[i], t.scales[i], t.grid[i], &k, &f[i]);
      node += int64_t(k) * t.strides[i];
    }
    const int64_t base = node * t.outputs;
    float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int o = 0; o < t.outputs; ++o) {
      out[o] = kind == ICC_InterpolationKind::kNLinear ? NLinearOutput(t, base, f, o) : SimplexOutput(t, base, f, o);
    }
    for (int o = 0; o < 4; ++o) pixels[o] = out[o];
  }
}
