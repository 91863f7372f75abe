#!/usr/bin/env python3
"""Checks the colour-space stages that ktrv-ccm prints against an independent
computation with numpy: the RGB matrix from chromaticities (solved, with the
white shift), von Kries adaptation in the Hunt-Pointer-Estevez cone space,
the scaled IPT space with its matrices inverted by numpy, the printer side
back to XYZ, the viewing and paper whites, and CIELAB with the engine's
constants. The gamut mapping itself is not recomputed: the printer side
starts from the mapped colour the command prints.

usage: stages_oracle.py KTRV-CCM
Exit 0 when every stage agrees, 1 with the differences otherwise, 77 when
numpy is missing.
"""
import re
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is not installed: skipped")
    sys.exit(77)

HPE = np.array([[0.38971, 0.68898, -0.07868], [-0.22981, 1.18340, 0.04641], [0.0, 0.0, 1.0]])
M1 = np.array([[0.382226, 0.7075, -0.065], [-0.228, 1.15, 0.0612], [0.0, 0.0, 0.9184]])
M2 = np.array([[0.4, 0.4, 0.2], [4.455, -4.851, 0.396], [0.8056, 0.3572, -1.1628]])
IPT_SCALE = 13.804062195636826
REFERENCE_WHITE = np.array([95.03164559, 100.0, 108.8809902])
PAPER_WHITE = np.array([0.96422, 1.0, 0.82521])
D65_XY = (0.3127, 0.329)
D50_XY = (0.3457, 0.3585)
PRIMARIES = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]


def xy_to_xyz(x, y):
    return np.array([x / y, 1.0, (1.0 - x - y) / y])


def rgb_matrix(primaries, white_xy):
    p = np.array([[x for x, _ in primaries], [y for _, y in primaries], [1 - x - y for x, y in primaries]])
    scale = np.linalg.solve(p, xy_to_xyz(*white_xy))
    return p * scale


def von_kries(xyz, source_white, target_white):
    lms = HPE @ xyz
    lms = lms * (HPE @ target_white) / (HPE @ source_white)
    return np.linalg.solve(HPE, lms)


def signed_power(v, e):
    return np.sign(v) * np.abs(v) ** e


def xyz_to_ipt(xyz):
    return IPT_SCALE * (M2 @ signed_power(M1 @ xyz, 0.43))


def ipt_to_xyz(ipt):
    return np.linalg.solve(M1, signed_power(np.linalg.solve(M2, ipt / IPT_SCALE), 1 / 0.43))


def lab(xyz, white):
    def f(t):
        return np.where(t > 0.008856, np.cbrt(t), 7.787 * t + 0.13793103)
    r = xyz / white
    light = 116 * np.cbrt(r[1]) - 16 if r[1] > 0.008856 else 903.29 * r[1]
    fx, fy, fz = f(r)
    return np.array([light, 500 * (fx - fy), 200 * (fy - fz)])


def grey_offset(lightness, white, black):
    f = (lightness - black[0]) / (white[0] - black[0])
    return black[1:] + f * (white[1:] - black[1:])


def run(command, settings, colours):
    out = subprocess.run([command] + settings + colours, capture_output=True, text=True, check=True).stdout
    numbers = r"(-?[0-9.]+)"
    grey = {m.group(1): (np.array([float(m.group(i)) for i in range(2, 5)]),
                         np.array([float(m.group(i)) for i in range(5, 8)]))
            for m in re.finditer(r"(Source|Printer) grey line: white " + " ".join([numbers] * 3) +
                                 ", black " + " ".join([numbers] * 3), out)}
    results = []
    for block in out.split("\nRGB ")[1:]:
        stage = {}
        for line in block.splitlines()[1:]:
            m = re.match(r"\s+(\S.*?\S)\s{2,}(L\s+)?(-?[0-9.]+)\s+(a\s+)?(-?[0-9.]+)\s+(b\s+)?(-?[0-9.]+)", line)
            if m:
                stage[m.group(1)] = np.array([float(m.group(3)), float(m.group(5)), float(m.group(7))])
        results.append((block.splitlines()[0], stage))
    return grey, results


def check(name, got, expected, tolerance, problems, context):
    if np.max(np.abs(got - expected)) > tolerance:
        problems.append(f"{context}: {name} {got} != {expected} (tolerance {tolerance})")


CASES = [
    # (settings, monitor primaries, monitor white xy, gamma, white-shift weights)
    ([], PRIMARIES, D65_XY, 2.2, (0, 0, 0)),
    (["--set", "white-x=0.3457", "--set", "white-y=0.3585", "--set", "gamma-r=1.8", "--set", "gamma-g=1.8",
      "--set", "gamma-b=1.8"], PRIMARIES, D50_XY, 1.8, (0, 0, 0)),
    (["--set", "shift-r=0.4", "--set", "shift-b=0.2", "--set", "red-x=0.68", "--set", "red-y=0.31",
      "--inks", "3"], [(0.68, 0.31), PRIMARIES[1], PRIMARIES[2]], D65_XY, 2.2, (0.4, 0, 0.2)),
]
COLOURS = ["255,0,0", "30,200,90", "12,40,220", "128,128,128", "250,240,10", "90,20,60", "5,5,5"]


def main():
    command = sys.argv[1]
    problems = []
    for settings, primaries, white_xy, gamma, shift in CASES:
        grey, results = run(command, settings, COLOURS)
        wx, wy = white_xy
        shifted = (wx + sum(0.3 * w * (p[0] - wx) for w, p in zip(shift, primaries)),
                   wy + sum(0.3 * w * (p[1] - wy) for w, p in zip(shift, primaries)))
        matrix = rgb_matrix(primaries, shifted)
        monitor_white = matrix @ np.ones(3)
        space_white = xy_to_xyz(*D65_XY)
        view_white = xy_to_xyz(*D50_XY)
        for title, s in results:
            context = f"{' '.join(settings) or 'defaults'}, RGB {title}"
            rgb = np.array([int(v) for v in title.split(",")]) / 255.0
            xyz = matrix @ rgb ** gamma
            check("monitor XYZ", s["monitor XYZ"], xyz, 2e-6, problems, context)
            adapted = von_kries(xyz, monitor_white, space_white)
            check("adapted XYZ", s["adapted XYZ"], adapted, 2e-6, problems, context)
            working = xyz_to_ipt(von_kries(adapted, space_white, REFERENCE_WHITE))
            working[1:] -= grey_offset(working[0], *grey["Source"])
            if np.hypot(*working[1:]) > 0.01:  # near the axis the engine snaps to 0
                check("working space", s["working space"], working, 2e-3, problems, context)
            # The printer side, from the mapped colour as printed.
            mapped = s["gamut mapped"].copy()
            mapped[1:] += grey_offset(mapped[0], *grey["Printer"])
            printer = np.maximum(von_kries(ipt_to_xyz(mapped), REFERENCE_WHITE, space_white), 0)
            check("printer XYZ", s["printer XYZ"], printer, 2e-5, problems, context)
            view = von_kries(s["printer XYZ"], space_white, view_white)
            check("viewing XYZ", s["viewing XYZ"], view, 2e-6, problems, context)
            paper = s["viewing XYZ"] * PAPER_WHITE / view_white
            check("paper XYZ", s["paper XYZ"], paper, 2e-6, problems, context)
            check("CIELAB", s["CIELAB"], lab(s["paper XYZ"], PAPER_WHITE), 2e-4, problems, context)
    for p in problems:
        print(p)
    print(f"{len(CASES) * len(COLOURS)} colours, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
