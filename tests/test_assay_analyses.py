"""The assay analyses end to end through analyze_json: dose-response and standard curves against
scipy's curve_fit, quality metrics, kinetics and growth against numpy formulas, the refusals of
degenerate inputs, and every analysis kind on the plate samples."""

import glob
import json
import math
import os

import numpy as np
import pytest
from scipy import stats
from scipy.optimize import curve_fit

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "plate")
KALEIDO = os.path.join(SAMPLES, "absorbance_endpoint_single_plate_example_01.csv")


def p4(x, a, b, c, d):
    return d + (a - d) / (1 + (x / c) ** b)


def p5(x, a, b, c, d, g):
    return d + (a - d) / (1 + (x / c) ** b) ** g


def run(path, options):
    text, image = native.analyze_json(str(path), "assay", json.dumps(options))
    return json.loads(text), image


def usage(path, options):
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(str(path), "assay", json.dumps(options))
    return str(err.value).split(" (hint: ")[0]


def well_name(i):
    return "ABCDEFGHIJKLMNOP"[i // 24] + str(i % 24 + 1)


def write_long(path, rows, time=False):
    head = "well,value,time_s,role,compound,concentration" if time else "well,value,role,compound,concentration"
    path.write_text(head + "\n" + "\n".join(",".join(str(c) for c in r) for r in rows) + "\n")
    return path


def dose_plate(tmp_path, model=p4, truth=None, controls=True, seed=7):
    """Two compounds, eight concentrations in triplicate, with positive and negative controls."""
    rng = np.random.default_rng(seed)
    truth = truth or {"cpd-a": (100, 1.3, 0.8, 4), "cpd-b": (5, 0.9, 12.0, 90)}
    conc = [0.01, 0.03, 0.1, 0.3, 1, 3, 10, 30, 100]
    rows, i, data = [], 0, {}
    for name, params in truth.items():
        xs, ys = [], []
        for c in conc:
            for _ in range(3):
                y = model(c, *params) + rng.normal(0, 1.0)
                rows.append((well_name(i), repr(y), "sample", name, c))
                xs.append(c)
                ys.append(y)
                i += 1
        data[name] = (np.array(xs), np.array(ys))
    if controls:
        for _ in range(4):
            rows.append((well_name(i), repr(100 + rng.normal(0, 2)), "positive", "", ""))
            i += 1
        for _ in range(4):
            rows.append((well_name(i), repr(2 + rng.normal(0, 2)), "negative", "", ""))
            i += 1
    return write_long(tmp_path / "dose.csv", rows), data


@pytest.mark.parametrize("model, fn, weighting", [
    ("4pl", p4, "none"), ("4pl", p4, "1/y"), ("5pl", p5, "none")])
def test_dose_response_agrees_with_scipy(tmp_path, model, fn, weighting):
    truth = None
    if model == "5pl":
        truth = {"cpd-a": (2, 1.1, 3.0, 95, 1.6), "cpd-b": (98, 0.8, 5.0, 3, 0.7)}
    path, data = dose_plate(tmp_path, fn, truth)
    out, image = run(path, {"analysis": "dose-response", "model": model, "weighting": weighting,
                            "outliers": "none"})
    assert image is None
    assert [c["compound"] for c in out["compounds"]] == ["cpd-a", "cpd-b"]
    for comp in out["compounds"]:
        x, y = data[comp["compound"]]
        fit = comp["fit"]
        ours = [p["value"] for p in fit["parameters"]]
        sigma = np.sqrt(np.abs(y)) if weighting == "1/y" else None
        popt, pcov = curve_fit(fn, x, y, p0=ours, sigma=sigma, maxfev=100000,
                               xtol=1e-15, ftol=1e-15, gtol=1e-15)
        np.testing.assert_allclose(ours, popt, rtol=1e-6)
        se = [p["se"] for p in fit["parameters"]]
        np.testing.assert_allclose(se, np.sqrt(np.diag(pcov)), rtol=1e-4)
        assert fit["converged"] is True and "error" not in comp
        assert fit["n_points"] == 27 and fit["n_levels"] == 9 and fit["df"] == 27 - len(ours)
        t = stats.t.ppf(0.975, fit["df"])
        for p in fit["parameters"]:
            assert p["ci_low"] == pytest.approx(p["value"] - t * p["se"], rel=1e-8)
        c = ours[2]
        assert comp["ec50"] == c
        assert comp["log10_ec50"] == pytest.approx(math.log10(c))
        s = comp["ec50_se"] / c
        assert comp["ec50_ci_low"] == pytest.approx(math.exp(math.log(c) - t * s), rel=1e-8)
        assert comp["ec50_ci_high"] == pytest.approx(math.exp(math.log(c) + t * s), rel=1e-8)
        resid = y - fn(x, *ours)
        w = 1 / np.abs(y) if weighting == "1/y" else np.ones_like(y)
        assert fit["sse"] == pytest.approx(float(np.sum(w * resid ** 2)), rel=1e-9)
        ybar = np.sum(w * y) / np.sum(w)
        assert fit["r_squared"] == pytest.approx(1 - fit["sse"] / np.sum(w * (y - ybar) ** 2), rel=1e-9)
        assert comp["n_concentrations"] == 9
        assert comp["min_concentration"] == 0.01 and comp["max_concentration"] == 100
    if model == "4pl":
        a, b = out["compounds"]
        assert a["kind"] == "IC50" and a["hill_slope"] < 0 and a["fit"]["direction"] == "decreasing"
        assert b["kind"] == "EC50" and b["hill_slope"] > 0
        assert a["fit"]["parameters"][1]["value"] > 0  # reported with b > 0


def test_dose_response_normalised_to_controls(tmp_path):
    path, _ = dose_plate(tmp_path)
    out, _ = run(path, {"analysis": "dose-response", "normalize": "controls", "outliers": "none"})
    pos = [w["value"] for w in out["wells"] if w["role"] == "positive"]
    neg = [w["value"] for w in out["wells"] if w["role"] == "negative"]
    P, N = np.mean(pos), np.mean(neg)
    for w in out["wells"]:
        assert w["percent_effect"] == pytest.approx(100 * (w["value"] - N) / (P - N), rel=1e-12)
    assert any(n.startswith("percent effect = 100 × (value − ") for n in out["notes"])
    # Normalised: the kind follows the controls (positive brighter: an effect, EC50) and the
    # absolute EC50 is where the curve crosses 50 %.
    for comp in out["compounds"]:
        assert comp["kind"] == "EC50"
    b = out["compounds"][1]
    q = [p["value"] for p in b["fit"]["parameters"]]
    assert p4(b["absolute_ec50"], *q) == pytest.approx(50, abs=1e-9)
    assert out["quality"]["positive"]["n"] == 4


def test_dose_response_degenerate_inputs(tmp_path):
    rows = []
    for i, c in enumerate([0, 0, 1, 10, 100, 1000]):
        rows.append((well_name(i), 7.5, "sample", "flat", c))  # constant signal
    rows.append((well_name(10), 3, "sample", "single", 5))
    rows.append((well_name(11), 4, "sample", "single", 5))
    path = write_long(tmp_path / "flat.csv", rows)
    out, _ = run(path, {"analysis": "dose-response"})
    flat, single = out["compounds"]
    assert flat["n_concentrations"] == 5 and flat["min_concentration"] == 1
    assert flat["fit"]["converged"] is True and flat["fit"]["r_squared"] == 1
    assert all(math.isfinite(p["value"]) for p in flat["fit"]["parameters"])
    assert single["error"] == "a 4pl fit needs at least 4 distinct concentrations; got 1"
    assert "fit" not in single and single["kind"] == "EC50"
    # Weights from the concentration cannot weigh the zero doses: the message names the wells.
    out, _ = run(path, {"analysis": "dose-response", "weighting": "1/x"})
    assert out["compounds"][0]["error"] == (
        "weighting 1/x cannot weight the point x = 0, y = 7.5 (wells A1, A2: weighting 1/x needs "
        "every concentration above 0; leave those wells out or choose another weighting)")
    assert usage(path, {"analysis": "dose-response", "normalize": "controls"}) == (
        "usage error: --normalize controls needs positive (full effect) and negative (no effect, "
        "vehicle) control wells")
    assert usage(path, {"analysis": "curve"}).startswith("usage error: no standard wells")


def test_standard_curve_back_calculation(tmp_path):
    truth = (0.05, 1.4, 40.0, 3.2)
    rng = np.random.default_rng(3)
    levels = [1, 3, 10, 30, 100, 300, 1000]
    rows, i = [], 0
    for c in levels:
        for _ in range(2):
            rows.append((well_name(i), repr(p4(c, *truth) * (1 + rng.normal(0, 0.01))), "standard", "", c))
            i += 1
    unknowns = {}
    for c in (5, 50, 500):
        rows.append((well_name(i), repr(p4(c, *truth)), "sample", "", ""))
        unknowns[well_name(i)] = c
        i += 1
    rows.append((well_name(i), 9.0, "sample", "", ""))  # above the top asymptote
    high = well_name(i)
    path = write_long(tmp_path / "std.csv", rows)
    out, _ = run(path, {"analysis": "curve", "outliers": "none"})
    curve = out["curve"]
    fit = curve["fit"]
    x = np.repeat(levels, 2).astype(float)
    y = np.array([float(r[1]) for r in rows[:14]])
    ours = [p["value"] for p in fit["parameters"]]
    popt, _ = curve_fit(p4, x, y, p0=ours, maxfev=100000, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    np.testing.assert_allclose(ours, popt, rtol=1e-6)
    assert curve["range_low"] == 1 and curve["range_high"] == 1000
    assert fit["n_levels"] == 7 and fit["n_points"] == 14
    wells = {w["well"]: w for w in out["wells"]}
    a, b, c50, d = ours
    for name, c in unknowns.items():
        y_well = wells[name]["value"]
        inverse = c50 * ((a - d) / (y_well - d) - 1) ** (1 / b)
        assert wells[name]["back_calculated"] == pytest.approx(inverse, rel=1e-9)
        assert wells[name]["back_calculated"] == pytest.approx(c, rel=0.2)
        assert wells[name]["flag"] == "in_range"
    assert wells[high]["flag"] == "above_curve" and "back_calculated" not in wells[high]
    # The limits: the lowest and highest level recovered within 100 ± 20 % with a CV ≤ 20 %.
    accepted = []
    for k, c in enumerate(levels):
        back = np.array([wells[well_name(2 * k + j)]["back_calculated"] for j in range(2)])
        cv = back.std(ddof=1) * 100 / abs(back.mean())
        if abs(100 * back.mean() / c - 100) <= 20 and cv <= 20:
            accepted.append(c)
    assert accepted and curve["lloq"] == min(accepted) and curve["uloq"] == max(accepted)
    for w in out["wells"]:
        if "back_calculated" in w:
            assert w["quantifiable"] == (min(accepted) <= w["back_calculated"] <= max(accepted))
    # Means: one point per level, labelled by the group.
    out, _ = run(path, {"analysis": "curve", "fit_on": "means", "model": "linear"})
    assert out["curve"]["fit"]["n_points"] == 7
    assert out["curve"]["fit"]["points"][0]["label"] == "standard 1"


def test_quality_metrics_match_numpy():
    rng = np.random.default_rng(11)
    out, _ = run(KALEIDO, {"analysis": "qc", "positive_wells": "A1:A12", "negative_wells": "B1:B12",
                           "blank_wells": "H1:H12", "outliers": "none"})
    raw = {w["well"]: w["raw"] for w in out["wells"]}
    pos = np.array([raw[f"A{i}"] for i in range(1, 13)])
    neg = np.array([raw[f"B{i}"] for i in range(1, 13)])
    q = out["quality"]
    sp, sn = pos.std(ddof=1), neg.std(ddof=1)
    d = pos.mean() - neg.mean()
    assert q["z_prime"] == pytest.approx(1 - 3 * (sp + sn) / abs(d), rel=1e-12)
    assert q["ssmd"] == pytest.approx(d / math.sqrt(sp ** 2 + sn ** 2), rel=1e-12)
    assert q["signal_to_noise"] == pytest.approx(abs(d) / sn, rel=1e-12)
    hi, lo = max(pos.mean(), neg.mean()), min(pos.mean(), neg.mean())
    assert q["signal_to_background"] == pytest.approx(hi / lo, rel=1e-12)
    assert q["positive"]["cv_percent"] == pytest.approx(sp * 100 / abs(pos.mean()), rel=1e-12)
    assert q["positive"]["min"] == pos.min() and q["positive"]["max"] == pos.max()
    verdict = "excellent" if q["z_prime"] >= 0.5 else "marginal" if q["z_prime"] > 0 else "unusable"
    assert q["assessment"] == verdict
    cvs = [g["cv_percent"] for g in out["samples"] if g["n_used"] >= 2 and g["cv_percent"] is not None]
    assert q["median_replicate_cv_percent"] == pytest.approx(float(np.median(cvs)), rel=1e-12)
    blank = np.array([raw[f"H{i}"] for i in range(1, 13)])
    assert out["blank"]["value"] == pytest.approx(blank.mean(), rel=1e-12)
    assert out["blank"]["sd"] == pytest.approx(blank.std(ddof=1), rel=1e-12)
    # Without negative controls there is no quality record, and qc refuses.
    out, _ = run(KALEIDO, {"positive_wells": "A1:A12"})
    assert "quality" not in out
    assert usage(KALEIDO, {"analysis": "qc", "positive_wells": "A1:A12"}).startswith(
        "usage error: Z′ needs positive and negative control wells")


def test_grubbs_and_mad_outliers(tmp_path):
    rows = [(well_name(i), v, "sample", "x", 1) for i, v in enumerate([10, 10.2, 9.9, 10.1, 25])]
    path = write_long(tmp_path / "out.csv", rows)
    out, _ = run(path, {"exclude_outliers": True})
    assert out["outliers"]["flagged"] == ["A5"]
    group = out["samples"][0]
    assert group["n"] == 5 and group["n_used"] == 4 and group["outliers"] == ["A5"]
    assert group["mean"] == pytest.approx(np.mean([10, 10.2, 9.9, 10.1]))
    out, _ = run(path, {"outliers": "mad"})
    assert out["outliers"] == {"rule": "mad", "threshold": 3.5, "flagged": ["A5"], "excluded": False}


def kinetic_plate(tmp_path):
    rows, times = [], [0, 60, 120, 180, 240, 300, 360, 420]
    for t in times:
        rows.append(("A1", 0.1 + 0.002 * t, t, "sample", "lin", ""))
        rows.append(("A2", 0.1 + 0.002 * t + (0.01 if t == 120 else 0), t, "sample", "lin", ""))
        rows.append(("A3", 0.1 + 0.3 / (1 + math.exp(-(t - 200) / 40)), t, "sample", "sig", ""))
        rows.append(("H1", 0.05, t, "blank", "", ""))
        rows.append(("H2", 0.07, t, "blank", "", ""))
    rows.append(("A1", 9, 480, "sample", "lin", ""))  # no blank at 480 s
    return write_long(tmp_path / "kin.csv", rows, time=True), times


def test_kinetics(tmp_path):
    path, times = kinetic_plate(tmp_path)
    out, _ = run(path, {"analysis": "kinetics", "window": 3})
    assert out["blank"] == {"method": "mean", "wells": ["H1", "H2"], "n": 2, "value": pytest.approx(0.06),
                            "per_time_point": True}
    assert out["notes"] == ["1 time points had no blank value at the same time and were left out"]
    rows = {r["well"]: r for r in out["kinetics"]}
    a1 = rows["A1"]
    assert a1["max_slope_per_min"] == pytest.approx(0.12) and a1["window"] == 3
    assert a1["n_points"] == 8
    t = np.array(times, float)
    v = 0.1 + 0.002 * t - 0.06
    assert a1["auc"] == pytest.approx(float(np.trapz(v, t)), rel=1e-12)
    assert a1["mean_slope_per_min"] == pytest.approx(np.polyfit(t, v, 1)[0] * 60, rel=1e-9)
    a3 = rows["A3"]
    y = 0.1 + 0.3 / (1 + np.exp(-(t - 200) / 40)) - 0.06
    slopes = [np.polyfit(t[i:i + 3], y[i:i + 3], 1)[0] for i in range(len(t) - 2)]
    k = int(np.argmax(slopes))
    assert a3["max_slope_per_s"] == pytest.approx(slopes[k], rel=1e-9)
    assert a3["window_start_s"] == times[k]
    assert a3["lag_time_s"] == pytest.approx(
        t[k:k + 3].mean() - (y[k:k + 3].mean() - y[:k + 3].min()) / slopes[k], rel=1e-9)
    (blanks,) = [g for g in out["samples"] if g["wells"] == ["H1", "H2"]]
    assert blanks["metric"] == "max_slope_per_min" and blanks["n"] == 2 and blanks["n_used"] == 2
    assert blanks["mean"] == pytest.approx(0, abs=1e-12)
    # An endpoint analysis reduces each course first.
    out, _ = run(path, {"reduce": "auc", "blank_subtraction": "none"})
    assert out["reduce"] == "auc"
    wells = {w["well"]: w for w in out["wells"]}
    assert wells["H1"]["raw"] == pytest.approx(0.05 * 420)


def test_growth_logistic_fit_agrees_with_scipy(tmp_path):
    K, N0, r = 1.2, 0.02, 0.9
    times = np.arange(0, 24 * 3600 + 1, 1800.0)
    rng = np.random.default_rng(5)
    def logistic(tau, k, n0, rr):
        return k / (1 + (k - n0) / n0 * np.exp(-rr * tau))
    values = logistic(times / 3600, K, N0, r) + rng.normal(0, 0.005, times.size)
    rows = [("B2", repr(v), t, "sample", "", "") for t, v in zip(times, values)]
    path = write_long(tmp_path / "growth.csv", rows, time=True)
    out, _ = run(path, {"analysis": "growth", "blank_subtraction": "none"})
    (row,) = out["growth"]
    assert "background" not in row
    tau = (times - times[0]) / 3600
    ours = [row["logistic_k"], row["logistic_n0"], row["logistic_r_per_h"]]
    popt, _ = curve_fit(logistic, tau, values, p0=ours, maxfev=100000,
                        xtol=1e-15, ftol=1e-15, gtol=1e-15)
    np.testing.assert_allclose(ours, popt, rtol=1e-6)
    sse = float(np.sum((values - logistic(tau, *ours)) ** 2))
    assert row["logistic_sigma"] == pytest.approx(math.sqrt(sse / (times.size - 3)), rel=1e-9)
    assert row["doubling_time_h"] == pytest.approx(math.log(2) / row["growth_rate_per_h"])
    assert row["growth_rate_per_h"] == pytest.approx(r, rel=0.2)
    assert row["auc_h"] == pytest.approx(float(np.trapz(values, times / 3600)), rel=1e-12)
    assert row["threshold"] == pytest.approx(0.05 * values.max())
    # Without blanks and with subtraction on, each well's own minimum is its background.
    out, _ = run(path, {"analysis": "growth"})
    assert out["growth"][0]["background"] == pytest.approx(values.min())


def finite_numbers(value):
    if isinstance(value, dict):
        return all(finite_numbers(v) for v in value.values())
    if isinstance(value, list):
        return all(finite_numbers(v) for v in value)
    return not isinstance(value, float) or math.isfinite(value)


@pytest.mark.parametrize("path", sorted(glob.glob(os.path.join(SAMPLES, "*.*"))))
def test_every_kind_on_plate_samples(path):
    base = {"positive_wells": "A1:A3", "negative_wells": "B1:B3", "blank_wells": "H1:H3",
            "standards": "C1,C2=100;C3,C4=30;C5,C6=10;C7,C8=3;C9,C10=1", "reduce": "max"}
    layout = "well,compound,concentration,role\n" + "\n".join(
        f"D{i},cpd,{10 ** (i / 3 - 2)},sample" for i in range(1, 13))
    for kind in ("wells", "qc", "curve", "dose-response"):
        try:
            out, image = run(path, dict(base, analysis=kind, layout_text=layout))
        except (_errors.UsageError, _errors.UnsupportedFeatureError):
            continue
        assert finite_numbers(out)
        assert image is None


def test_plots_are_png_pictures(tmp_path):
    import io
    from PIL import Image
    path, _ = dose_plate(tmp_path)
    out, image = run(path, {"analysis": "dose-response", "plot": True})
    picture = Image.open(io.BytesIO(image))
    assert picture.size == (960, 600) and picture.mode == "RGB"
    assert picture.getpixel((0, 0)) == (255, 255, 255)
    assert picture.getpixel((90, 300)) == (40, 40, 40)  # the y axis line
    colours = set(picture.getdata())
    assert (31, 119, 180) in colours and (214, 39, 40) in colours  # one colour per compound
    # A standard curve with two standards at zero on the log axis: a note says they are not drawn.
    rows = [(well_name(i), p4(c, 0.1, 1.2, 20, 2.5), "standard", "", c)
            for i, c in enumerate([0, 0, 1, 3, 10, 30, 100, 300])]
    path = write_long(tmp_path / "std.csv", rows)
    out, image = run(path, {"analysis": "curve", "plot": True})
    assert Image.open(io.BytesIO(image)).size == (960, 600)
    assert "2 standard point(s) at concentration 0 are not drawn on the log axis" in out["notes"]
    # Nothing fitted: no picture.
    out, image = run(KALEIDO, {"plot": True})
    assert image is None
