#!/usr/bin/env python3
"""Reference values of the calibration fit's numerics, computed with numpy
(independently of the engine's code) for CalibrationFitTest.cpp:
- a natural cubic spline through the 16 response points, by solving the
  full linear system for the second derivatives;
- the weighted least-squares density fit of one colourant: the 16-point
  interpolation of seven measured densities, the light and dark normal
  equations solved by numpy.linalg.solve, the cap on the second
  coefficient, the floor and the slope-sign smoothing.
Run it to print the C++ arrays the test keeps."""
import numpy as np

levels = np.array([0, 13, 26, 38, 51, 77, 102, 128, 153, 178, 191, 204, 217, 229, 242, 255], float)
x = levels / 255.0


def natural_spline(xs, ys, at):
    n = len(xs)
    h = np.diff(xs)
    a = np.zeros((n, n))
    r = np.zeros(n)
    a[0, 0] = a[-1, -1] = 1.0
    for i in range(1, n - 1):
        a[i, i - 1] = h[i - 1] / 6
        a[i, i] = (h[i - 1] + h[i]) / 3
        a[i, i + 1] = h[i] / 6
        r[i] = (ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1]
    m = np.linalg.solve(a, r)
    out = []
    for v in at:
        if v <= xs[0]:
            out.append(ys[0]); continue
        if v >= xs[-1]:
            out.append(ys[-1]); continue
        k = np.searchsorted(xs, v) - 1
        hk = xs[k + 1] - xs[k]
        t0 = (xs[k + 1] - v) / hk
        t1 = (v - xs[k]) / hk
        out.append(t0 * ys[k] + t1 * ys[k + 1] + ((t0 ** 3 - t0) * m[k] + (t1 ** 3 - t1) * m[k + 1]) * hk * hk / 6)
    return out


spline_y = 0.08 + 1.5 * x ** 0.8 + 0.05 * np.sin(9 * x)
spline_at = [0, 5, 20, 77, 100, 128, 200, 250, 255]
spline_values = natural_spline(x, spline_y, [j / 255.0 for j in spline_at])

# One colourant of the fit: bases light/dark, measured densities, no penalty.
point_weight = np.array([1, .5, .5, 1, .5, 1, .5, 1, .5, 1, .5, .5, 1, .5, .5, 1])
range_weight = [np.array([1, 1, 1, 1, 1, 1, 1, 1, .98, .85, .5, .2, .1, .05, .03, .01]),
                np.array([.01, .03, .05, .1, .2, .5, .85, .98, 1, 1, 1, 1, 1, 1, 1, 1])]
basis = [np.array([0.05 + x ** 0.9, np.ones(16), x * (1 - x)]),
         np.array([0.05 + x ** 1.1, np.ones(16), x * x * (1 - x)])]
measured = np.array([0.09, 0.26, 0.43, 0.72, 1.03, 1.30, 1.56])
y = np.zeros(16)
for i, p in enumerate([0, 3, 5, 7, 9, 12, 15]):
    y[p] = measured[i]
d = measured
y[1] = d[0] + (d[1] - d[0]) / 3; y[2] = d[0] + 2 * (d[1] - d[0]) / 3
y[4] = (d[1] + d[2]) / 2; y[6] = (d[2] + d[3]) / 2; y[8] = (d[3] + d[4]) / 2
y[10] = d[4] + (d[5] - d[4]) / 3; y[11] = d[4] + 2 * (d[5] - d[4]) / 3
y[13] = d[5] + (d[6] - d[5]) / 3; y[14] = d[5] + 2 * (d[6] - d[5]) / 3
fitted = np.zeros(16)
coefficients = []
for j in range(2):
    b = basis[j]
    w = range_weight[j] * point_weight
    m = (b * w) @ b.T
    rhs = (b * w) @ y
    a = np.linalg.solve(m, rhs)
    coefficients.append(a)
    for p in (range(0, 8) if j == 0 else range(8, 16)):
        a1 = a[1]
        if b[0, p] * a[0] == 0 or abs(a[1] * b[1, p] / (b[0, p] * a[0])) > 100:
            a1 = np.copysign(abs(100 * a[0] * b[0, p] / b[1, p]), a[1])
        fitted[p] = a[0] * b[0, p] + a1 * b[1, p] + a[2] * b[2, p]
fitted[0] = max(fitted[0], 0)
fitted = np.maximum(fitted, fitted[0])
step = [5, 5, 5, 5, 10, 10, 10, 10, 10, 5, 5, 5, 5, 5, 5]
slope = [(fitted[k + 1] - fitted[k]) / step[k] for k in range(15)]
for m_ in range(1, 15):
    if slope[m_ - 1] * slope[m_] < 0:
        fitted[m_] = fitted[m_ - 1] if abs(fitted[m_] - fitted[m_ + 1]) > abs(fitted[m_] - fitted[m_ - 1]) else fitted[m_ + 1]


def arr(name, values):
    print(f"constexpr double {name}[] = {{" + ", ".join(f"{v:.12g}" for v in values) + "};")


arr("kSplineY", spline_y)
print("constexpr int kSplineAt[] = {" + ", ".join(str(v) for v in spline_at) + "};")
arr("kSplineValues", spline_values)
arr("kLightCoefficients", coefficients[0])
arr("kDarkCoefficients", coefficients[1])
arr("kFitted", fitted)
