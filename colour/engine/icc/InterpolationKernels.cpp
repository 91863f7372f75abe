#include "InterpolationKernels.h"

#include <cstddef>

namespace {

template <int N>
inline const void* LocateAll(const ICC_ClutLayout& t, const float* pixel, float* f, int64_t* base) {
  int64_t node = 0;
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    int32_t k;
    ICC_LocateCell(pixel[i], t.scales[i], t.grid[i], &k, &f[i]);
    node += int64_t(k) * t.strides[i];
  }
  *base = node * t.outputs;
  return t.samples;
}

template <int M>
inline void ClearTail(float* pixel) {
#pragma GCC unroll 4
  for (int o = M; o < 4; ++o) pixel[o] = 0.0f;
}

// n-linear: reduce the last input first; the first step subtracts integers.
template <int N, int M, class S>
void NLinearRun(const ICC_ClutLayout& t, float* pixels, int count) {
  constexpr int kCorners = 1 << N;
  for (int p = 0; p < count; ++p, pixels += 4) {
    float f[N];
    int64_t base;
    const S* samples = static_cast<const S*>(LocateAll<N>(t, pixels, f, &base)) + base;
    float out[M];
#pragma GCC unroll 4
    for (int o = 0; o < M; ++o) {
      float v[kCorners / 2];
      constexpr int kHalf = kCorners / 2;
#pragma GCC unroll 8
      for (int j = 0; j < kHalf; ++j) {
        const int lower = samples[t.cornerOffsets[j] + o];
        const int upper = samples[t.cornerOffsets[j | kHalf] + o];
        v[j] = float(upper - lower) * f[N - 1] + float(lower);
      }
#pragma GCC unroll 4
      for (int input = N - 2; input >= 0; --input) {
        const int half = 1 << input;
#pragma GCC unroll 8
        for (int j = 0; j < half; ++j) v[j] = (v[j | half] - v[j]) * f[input] + v[j];
      }
      out[o] = v[0];
    }
#pragma GCC unroll 4
    for (int o = 0; o < M; ++o) pixels[o] = out[o];
    ClearTail<M>(pixels);
  }
}

template <int N, int M, class S>
void SimplexRun(const ICC_ClutLayout& t, float* pixels, int count) {
  for (int p = 0; p < count; ++p, pixels += 4) {
    float f[N];
    int64_t base;
    const S* samples = static_cast<const S*>(LocateAll<N>(t, pixels, f, &base)) + base;
    int order[N];
    ICC_SimplexOrder<N>(f, order);
    const S* vertex[N + 1];
    float weight[N];
    int corner = 0;
    vertex[0] = samples;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      corner |= 1 << order[k];
      vertex[k + 1] = samples + t.cornerOffsets[corner];
      weight[k] = f[order[k]];
    }
    float out[M];
#pragma GCC unroll 4
    for (int o = 0; o < M; ++o) {
      float v = float(int(vertex[1][o]) - int(vertex[0][o])) * weight[0] + float(vertex[0][o]);
#pragma GCC unroll 4
      for (int k = 1; k < N; ++k) v += float(int(vertex[k + 1][o]) - int(vertex[k][o])) * weight[k];
      out[o] = v;
    }
#pragma GCC unroll 4
    for (int o = 0; o < M; ++o) pixels[o] = out[o];
    ClearTail<M>(pixels);
  }
}

// Kernel tables indexed by [inputs - 1][outputs - 1].
template <template <int, int, class> class Run, class S, int N>
struct Row {
  static constexpr ICC_ClutRun kRuns[4] = {&Run<N, 1, S>::Go, &Run<N, 2, S>::Go, &Run<N, 3, S>::Go,
                                           &Run<N, 4, S>::Go};
};

template <int N, int M, class S>
struct NLinear {
  static void Go(const ICC_ClutLayout& t, float* px, int n) { NLinearRun<N, M, S>(t, px, n); }
};
template <int N, int M, class S>
struct Simplex {
  static void Go(const ICC_ClutLayout& t, float* px, int n) { SimplexRun<N, M, S>(t, px, n); }
};

template <template <int, int, class> class Run, class S>
constexpr const ICC_ClutRun* kTable[4] = {Row<Run, S, 1>::kRuns, Row<Run, S, 2>::kRuns, Row<Run, S, 3>::kRuns,
                                         Row<Run, S, 4>::kRuns};

}  // namespace

ICC_ClutRun ICC_SelectClutRun(ICC_InterpolationKind kind, int inputs, int outputs, int sampleBits) {
  if (inputs < 1 || inputs > 4 || outputs < 1 || outputs > 4) return nullptr;
  if (sampleBits != 8 && sampleBits != 16) return nullptr;
  const bool narrow = sampleBits == 8;
  const ICC_ClutRun* const* table;
  if (kind == ICC_InterpolationKind::kNLinear) {
    table = narrow ? kTable<NLinear, uint8_t> : kTable<NLinear, uint16_t>;
  } else {
    table = narrow ? kTable<Simplex, uint8_t> : kTable<Simplex, uint16_t>;
  }
  return table[inputs - 1][outputs - 1];
}
