"""Chromatogram extraction and peak analysis through analyze_json, as a user calls them: the JSON
forms, the option checks, real ChemStation and mzML samples, and an mzML built here whose peaks
agree with scipy's find_peaks and numpy's trapz."""

import json
import os

import numpy as np
import pytest

import tarnwhistle._errors as _errors
import tarnwhistle._native as native
from mzml_fixture import write_mzml
from oracle import require, require_module

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples")
MZML = os.path.join(SAMPLES, "ms", "example.mzML")
FID = os.path.join(SAMPLES, "chrom", "yellow.D", "FID1A.ch")
DAD = os.path.join(SAMPLES, "chrom", "brown.D", "dad1A.ch")
MS = os.path.join(SAMPLES, "chrom", "yellow.D", "data.ms")


def analyze(path, kind, options):
    text, image = native.analyze_json(str(path), kind, json.dumps(options))
    assert image is None
    return json.loads(text)


def usage(path, kind, options):
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(str(path), kind, json.dumps(options))
    return str(err.value).split(" (hint: ")[0]


def gaussian_run(path, seed=4):
    """A run of 1500 MS1 scans with two Gaussians at m/z 524.26 on a noisy floor."""
    rng = np.random.default_rng(seed)
    spectra = []
    for i in range(1500):
        t = i * 0.004
        apex = 900 * np.exp(-0.5 * ((t - 2.0) / 0.03) ** 2) + 400 * np.exp(-0.5 * ((t - 4.0) / 0.05) ** 2)
        mz = np.array([150.0, 524.2599, 524.2601, 900.0])
        intensity = np.array([20, apex + 5 + rng.normal(0, 1), 0.0, 7], dtype="f4")
        spectra.append((t, mz, intensity, 1, None))
    write_mzml(path, spectra)


def test_chromatogram_json_and_thinning():
    require(os.path.exists(MZML), "the shared samples")
    out = analyze(MZML, "chromatogram", {"tic": True, "mz": [445.12], "max_points": 3})
    assert list(out)[:4] == ["path", "format", "run", "spectra_read"]
    assert out["format"] == "mzml" and out["run"] == 0 and out["spectra_read"] > 0
    tic, xic = out["chromatograms"]
    assert tic["label"] == "TIC" and tic["kind"] == "tic" and tic["source"] == "spectra"
    assert list(xic)[:7] == ["label", "kind", "source", "mz", "mz_window", "ms_level", "aggregation"]
    assert xic["label"] == "XIC 445.12 \u00b110 ppm"
    assert len(tic["rt_min"]) == len(tic["intensity"]) == min(3, tic["points"])
    assert tic["decimated"] == (tic["points"] > 3)
    assert tic["intensity_unit"] == "counts"
    # The method on an open file (no re-open, one chunk) answers the same.
    f = native.open(MZML)
    same = json.loads(f.analyze_json("chromatogram", json.dumps({"tic": True, "mz": [445.12], "max_points": 3})))
    f.close()
    assert same == out


def test_stored_signal_keys():
    require(os.path.exists(FID), "the shared samples")
    out = analyze(FID, "chromatogram", {})
    assert "run" not in out and out["spectra_read"] == 0
    (c,) = out["chromatograms"]
    assert c["kind"] == "trace" and c["source"] == "trace 0"
    assert set(c) <= {"label", "kind", "source", "intensity_unit", "points", "apex_rt_min",
                      "apex_intensity", "integral", "rt_min", "intensity", "decimated"}
    assert c["decimated"] and len(c["rt_min"]) == 500


def test_peaks_report_on_chemstation_signals():
    require(os.path.exists(FID) and os.path.exists(DAD), "the shared samples")
    for path in (FID, DAD):
        out = analyze(path, "peaks", {"integrate": [[1.0, 1.5]]})
        assert list(out) == ["path", "format", "chromatograms"]
        (a,) = out["chromatograms"]
        assert list(a)[-3:] == ["peaks", "manual", "notes"] or list(a)[-2:] == ["peaks", "manual"]
        assert a["peak_count"] == len(a["peaks"]) > 0
        assert a["method"]["integration"] == "trapezoid"
        assert sum(p["area_percent"] for p in a["peaks"]) == pytest.approx(100)
        (m,) = a["manual"]
        assert m["baseline_code"] == "MM" and m["number"] == 0
        main = a["peaks"][a["main_peak"] - 1]
        picked = analyze(path, "peaks", {"rt": main["rt_min"], "summary_only": True})["chromatograms"][0]
        assert picked["peaks"] == [] and picked["peak_count"] == a["peak_count"]
        assert picked["picked"]["peak"]["number"] == main["number"]
        assert picked["picked"]["rule"] == "largest" and picked["picked"]["rt_window_min"] == 0.5


def test_area_unit_and_seconds():
    require(os.path.exists(DAD), "the shared samples")
    a = analyze(DAD, "peaks", {"area_seconds": True})["chromatograms"][0]
    b = analyze(DAD, "peaks", {})["chromatograms"][0]
    assert a["area_unit"].endswith("\u00b7s") and b["area_unit"].endswith("\u00b7min")
    assert a["peaks"][0]["area"] == pytest.approx(60 * b["peaks"][0]["area"])


def test_chemstation_spectra_tic_and_xic():
    require(os.path.exists(MS), "the shared samples")
    out = analyze(MS, "chromatogram", {"tic": True, "bpc": True, "mz": [200.0], "max_points": 20000})
    assert [c["kind"] for c in out["chromatograms"]] == ["tic", "bpc", "xic"]
    assert out["spectra_read"] == out["chromatograms"][0]["points"] > 0


def test_option_errors(tmp_path):
    require(os.path.exists(MZML), "the shared samples")
    assert usage(MZML, "chromatogram", {"foo": 1, "tic": True}) == (
        "usage error: `chromatogram` has no option `foo`; it takes: aggregate, bpc, channel, da, "
        "max_points, ms_level, mz, mz_range, polarity, ppm, precursor, precursor_tol, profile, "
        "rt_range, run, scan_filter, sweep, tic, traces, transition_tol, transitions")
    assert "has no option `max_points`" in usage(MZML, "peaks", {"max_points": 5})
    assert "has no option `name`, `rt_min`" in usage(MZML, "peaks", {"name": "x", "rt_min": 1})
    cases = [
        ("chromatogram", {"mz": 300.0}, "usage error: `chromatogram` options: invalid type: floating point `300.0`, expected a sequence"),
        ("chromatogram", {"run": -1}, "usage error: `chromatogram` options: invalid value: integer `-1`, expected u32"),
        ("chromatogram", {"tic": None}, "usage error: `chromatogram` options: invalid type: null, expected a boolean"),
        ("peaks", {"compounds": [{"mz": 1}]}, "usage error: `peaks` options: missing field `name`"),
        ("peaks", {"compounds": [{"name": "a", "window": 1, "rt_window_min": 2}]},
         "usage error: `peaks` options: duplicate field `rt_window_min`"),
        ("peaks", {"compounds": [{"name": "a", "polarity": "pos"}]},
         "usage error: `peaks` options: unknown variant `pos`, expected `positive` or `negative`"),
        ("peaks", {"tic": 1, "smooth": "x"}, "usage error: `peaks` options: invalid type: string \"x\", expected u32"),
        ("peaks", {"baseline": " valley"}, "usage error: unknown baseline ` valley`: use auto, drop, valley or tangent"),
        ("peaks", {"pick": "near"}, "usage error: unknown pick rule `near`: use largest or nearest"),
        ("peaks", {"rt": 5, "window": 0}, "usage error: --rt needs a retention time and --window a half-width > 0 (minutes)"),
        ("chromatogram", {"ppm": 0}, "usage error: --ppm must be a number > 0 (got 0)"),
        ("chromatogram", {"rt_range": [5, 5]}, "usage error: the retention-time range must be two numbers, low < high"),
        ("peaks", {"integrate": [[4.2, 3.9]]}, "usage error: integration range must be two retention times, start < end (minutes)"),
    ]
    for kind, options, message in cases:
        assert usage(MZML, kind, options) == message, options
    with pytest.raises(_errors.UsageError):
        native.analyze_json(MZML, "peaks", "[1]")


def test_compounds_share_one_analysis(tmp_path):
    path = tmp_path / "run.mzML"
    gaussian_run(path)
    out = analyze(path, "peaks", {"compounds": [
        {"name": "A", "mz": 524.26, "rt": 2.0},
        {"name": "B", "mz": 524.26, "rt": 4.0},
        {"name": "C", "mz": 524.26, "rt": 3.0, "window": 0.2},
        {"name": "D", "mz": 999.0},
    ]})
    assert [c["label"] for c in out["chromatograms"]] == ["XIC 524.26 \u00b110 ppm", "XIC 999 \u00b110 ppm"]
    a, b, c, d = out["compounds"]
    assert a["found"] and a["rt_min"] == pytest.approx(2.0, abs=0.004)
    assert b["found"] and b["rt_shift_min"] == pytest.approx(0.0, abs=0.004)
    assert not c["found"] and c["note"] == "no peak with its apex within 3 \u00b1 0.2 min (2 peaks elsewhere)"
    assert "rt_min" not in c and c["rt_window_min"] == 0.2
    assert not d["found"] and d["note"] == "no peak above S/N 3 in the chromatogram"
    assert a["area_unit"] == "counts\u00b7min"


def test_peaks_agree_with_scipy_and_trapz(tmp_path):
    signal = require_module("scipy.signal", "python3-scipy")
    path = tmp_path / "run.mzML"
    gaussian_run(path)
    xic = analyze(path, "chromatogram", {"mz": [524.26], "max_points": 20000})["chromatograms"][0]
    t, y = np.array(xic["rt_min"]), np.array(xic["intensity"])
    assert len(t) == 1500
    report = analyze(path, "peaks", {"mz": [524.26]})["chromatograms"][0]
    found = signal.find_peaks(y, prominence=100)[0]
    assert len(report["peaks"]) == len(found) == 2
    widths = signal.peak_widths(y, found, rel_height=0.5)[0] * 0.004
    for p, apex, width in zip(report["peaks"], found, widths):
        assert p["rt_min"] == pytest.approx(t[apex], abs=0.004)
        assert p["width_half_min"] == pytest.approx(width, rel=0.05)
        lo, hi = np.searchsorted(t, p["start_min"]), np.searchsorted(t, p["end_min"])
        line = p["baseline_start"] + (t[lo:hi + 1] - t[lo]) * (p["baseline_end"] - p["baseline_start"]) / (t[hi] - t[lo])
        assert p["area"] == pytest.approx(np.trapz(y[lo:hi + 1] - line, t[lo:hi + 1]), rel=1e-9)
