// Hand-built CLUTs and an independent double-precision interpolation, laid
// out and indexed by the tests themselves (ICC order: first input slowest).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "ColorConversion.h"
#include "IccTestSupport.h"
#include "LookupTable.h"

namespace icctest {

struct ClutShape {
  std::vector<int> grid;  // per input
  int outputs;
  int precision;  // 1 or 2
  int Inputs() const { return int(grid.size()); }
  int MaxValue() const { return precision == 1 ? 255 : 65535; }
  int64_t Nodes() const {
    int64_t n = 1;
    for (int g : grid) n *= g;
    return n;
  }
};

// Samples in ICC order from a function of the node indices.
inline std::vector<int> MakeSamples(const ClutShape& shape, const std::function<int(const int* node, int output)>& f) {
  std::vector<int> samples;
  std::vector<int> node(shape.grid.size(), 0);
  for (int64_t index = 0; index < shape.Nodes(); ++index) {
    int64_t rest = index;
    for (int i = shape.Inputs() - 1; i >= 0; --i) {
      node[size_t(i)] = int(rest % shape.grid[size_t(i)]);
      rest /= shape.grid[size_t(i)];
    }
    for (int o = 0; o < shape.outputs; ++o) samples.push_back(std::clamp(f(node.data(), o), 0, shape.MaxValue()));
  }
  return samples;
}

// Smooth but clearly non-linear samples.
inline std::vector<int> SmoothSamples(const ClutShape& shape, uint64_t seed) {
  Random random(seed);
  double phase[4][4];
  for (auto& row : phase)
    for (double& p : row) p = random.Next() * 3.0;
  return MakeSamples(shape, [&](const int* node, int o) {
    double v = 0.4;
    double product = 1.0;
    for (int i = 0; i < shape.Inputs(); ++i) {
      const double t = double(node[i]) / std::max(1, shape.grid[size_t(i)] - 1);
      v += 0.15 * std::sin(2.5 * t + phase[o][i]) * (i % 2 == 0 ? t : 1.0 - 0.5 * t);
      product *= 0.3 + t * phase[o][i];
    }
    v += 0.1 * std::sin(product);  // not separable: n-linear and simplex differ
    return int(std::lround(std::clamp(v, 0.0, 1.0) * shape.MaxValue()));
  });
}

// The 'mAB '/'mBA ' CLUT element of the samples.
inline Bytes VariableGridElement(const ClutShape& shape, const std::vector<int>& samples) {
  Bytes element(20, 0);
  for (int i = 0; i < shape.Inputs(); ++i) element[size_t(i)] = uint8_t(shape.grid[size_t(i)]);
  element[16] = uint8_t(shape.precision);
  for (int s : samples) {
    if (shape.precision == 2) element.push_back(uint8_t(s >> 8));
    element.push_back(uint8_t(s));
  }
  return element;
}

// A table read from the element (keeps its source alive).
struct TestClut {
  TestClut(const ClutShape& s, const std::vector<int>& samples)
      : shape(s), values(samples), image(VariableGridElement(s, samples)) {
    consumed = table.ReadVariableGrid(image.source.Whole(), shape.Inputs(), shape.outputs);
  }
  ClutShape shape;
  std::vector<int> values;
  Image image;
  ICC_subLookupTable table;
  uint32_t consumed = 0;
};

enum class Kind { kNLinear, kSimplex };

// Double-precision interpolation with the same clamping of inputs.
inline void DoubleReference(Kind kind, const ClutShape& shape, const std::vector<int>& samples, const float* input,
                            double* out) {
  const int n = shape.Inputs();
  int k[4] = {};
  double f[4] = {};
  int64_t stride[4] = {};
  int64_t s = 1;
  for (int i = n - 1; i >= 0; --i) {
    stride[i] = s;
    s *= shape.grid[size_t(i)];
  }
  for (int i = 0; i < n; ++i) {
    const int top = shape.grid[size_t(i)] - 1;
    double x = double(input[i]) * top / shape.MaxValue();
    if (!(x > 0) || top == 0) x = 0;
    if (x > top) x = top;
    k[i] = std::min(int(x), std::max(top - 1, 0));
    f[i] = top == 0 ? 0.0 : x - k[i];
  }
  auto sample = [&](int corner, int o) {
    int64_t node = 0;
    for (int i = 0; i < n; ++i) {
      const int upper = (corner >> i) & 1;
      node += int64_t(std::min(k[i] + upper, shape.grid[size_t(i)] - 1)) * stride[i];
    }
    return double(samples[size_t(node * shape.outputs + o)]);
  };
  for (int o = 0; o < shape.outputs; ++o) {
    double v = 0;
    if (kind == Kind::kNLinear) {
      for (int corner = 0; corner < (1 << n); ++corner) {
        double w = 1;
        for (int i = 0; i < n; ++i) w *= ((corner >> i) & 1) ? f[i] : 1 - f[i];
        v += w * sample(corner, o);
      }
    } else {
      std::vector<int> order(static_cast<size_t>(n), 0);
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return f[a] > f[b]; });
      int corner = 0;
      v = sample(0, o);
      for (int j = 0; j < n; ++j) {
        const int next = corner | (1 << order[size_t(j)]);
        v += (sample(next, o) - sample(corner, o)) * f[order[size_t(j)]];
        corner = next;
      }
    }
    out[o] = v;
  }
}

}  // namespace icctest
