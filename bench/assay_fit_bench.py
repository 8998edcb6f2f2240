"""Dose-response on a synthetic 1536-well plate of 100 compounds (a long-form CSV, 5 doses in
triplicate per compound, 36 control wells), next to scipy's curve_fit fitting the same 4PL model
from the same start list to the same points, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/assay_fit_bench.py
"""

import json
import math
import os
import tempfile
import time

import numpy as np
from scipy.optimize import curve_fit

import tarnwhistle._native as native

COMPOUNDS, DOSES, REPLICATES = 100, 5, 3


def well_name(i):
    r, c = divmod(i, 48)
    letters = chr(ord("A") + r) if r < 26 else "A" + chr(ord("A") + r - 26)
    return f"{letters}{c + 1}"


def p4(x, a, b, c, d):
    return d + (a - d) / (1 + (x / c) ** b)


def write_plate(path):
    rng = np.random.default_rng(1)
    rows, points, i = [], {}, 0
    doses = [0.1, 1, 10, 100, 1000]
    for k in range(COMPOUNDS):
        truth = (100 + rng.normal(0, 3), 0.7 + rng.random(), 10 ** rng.uniform(0, 2), 3 + rng.normal(0, 2))
        xs, ys = [], []
        for dose in doses:
            for _ in range(REPLICATES):
                y = p4(dose, *truth) + rng.normal(0, 3)
                rows.append(f"{well_name(i)},{y!r},sample,cpd{k},{dose}")
                xs.append(dose)
                ys.append(y)
                i += 1
        points[f"cpd{k}"] = (np.array(xs), np.array(ys))
    while i < 1536:
        role = "positive" if i % 2 else "negative"
        rows.append(f"{well_name(i)},{100 if role == 'positive' else 3 + rng.normal(0, 2)!r},{role},,")
        i += 1
    with open(path, "w") as f:
        f.write("well,value,role,compound,concentration\n" + "\n".join(rows) + "\n")
    return points


def starts(x, y):
    """The library's 4PL start list in its own parameters (a, b, ln c, d)."""
    levels = sorted({v: None for v in x})
    means = [float(np.mean(y[x == v])) for v in levels]
    r = 0.05 * (means[-1] - means[0])
    a0, d0 = means[0] - r, means[-1] + r
    pos = [(v, m) for v, m in zip(levels, means) if v > 0]
    mid = (a0 + d0) / 2
    ln_c = None
    for (x1, y1), (x2, y2) in zip(pos, pos[1:]):
        if y1 != y2 and (y2 - mid) * (y1 - mid) <= 0:
            ln_c = math.log(x1) + (mid - y1) / (y2 - y1) * (math.log(x2) - math.log(x1))
            break
    if ln_c is None:
        ln_c = (math.log(pos[0][0]) + math.log(pos[-1][0])) / 2
    out = []
    pairs = [(math.log(v), math.log((a0 - m) / (m - d0))) for v, m in pos if (a0 - m) / (m - d0) > 0]
    if len(pairs) >= 2:
        lx, lz = np.array(pairs).T
        sxx = float(np.sum((lx - lx.mean()) ** 2))
        if sxx > 0:
            s = float(np.sum((lx - lx.mean()) * (lz - lz.mean())) / sxx)
            if math.isfinite(s) and 1e-6 < abs(s) < 50:
                out.append((a0, s, lx.mean() - lz.mean() / s, d0))
    return out + [(a0, b, ln_c, d0) for b in (1, 0.5, 2, 4)]


def p4_log(x, a, b, ln_c, d):
    with np.errstate(over="ignore"):
        return d + (a - d) / (1 + np.exp(b * (np.log(x) - ln_c)))


def scipy_fits(points):
    fitted = {}
    for name, (x, y) in points.items():
        best = None
        for start in starts(x, y):
            try:
                p, _ = curve_fit(p4_log, x, y, p0=start, maxfev=2000 * 5)
            except RuntimeError:
                continue
            sse = float(np.sum((y - p4_log(x, *p)) ** 2))
            if best is None or sse < best[0]:
                best = (sse, p)
        fitted[name] = best
    return fitted


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "plate1536.csv")
        points = write_plate(path)
        options = json.dumps({"analysis": "dose-response", "outliers": "none"})
        ours, out = float("inf"), None
        for _ in range(3):
            start = time.perf_counter()
            text, _ = native.analyze_json(path, "assay", options)
            ours = min(ours, time.perf_counter() - start)
            out = json.loads(text)
        peer = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            fitted = scipy_fits(points)
            peer = min(peer, time.perf_counter() - start)
    worst = 0.0
    for comp in out["compounds"]:
        sse, p = fitted[comp["compound"]]
        ec50 = math.exp(p[2])
        if comp.get("ec50"):
            worst = max(worst, abs(comp["ec50"] - ec50) / ec50)
    print(f"dose-response, {COMPOUNDS} compounds on 1536 wells (best of 3)")
    print(f"  tarnwhistle analyze_json (read, layout, QC, 100 fits): {ours * 1000:8.1f} ms")
    print(f"  scipy curve_fit, same model and starts (fits only):   {peer * 1000:8.1f} ms")
    print(f"  ratio scipy / tarnwhistle: {peer / ours:.1f}x; largest relative EC50 difference {worst:.1e}")


if __name__ == "__main__":
    main()
