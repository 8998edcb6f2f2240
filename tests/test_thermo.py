"""Thermo .raw files as a user opens them: detection, the summary, spectra and scan listings of
the real samples, their mzML export read back by pymzml, and the chromatogram analysis."""

import json
import os

import numpy as np

import tarnwhistle._native as native
from oracle import require, require_module

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")
SMALL = os.path.join(SAMPLES, "small.RAW")
SMALL2 = os.path.join(SAMPLES, "small2.RAW")


def test_samples_open_with_their_stated_runs():
    require(os.path.exists(SMALL) and os.path.exists(SMALL2), "the shared samples")
    detected = json.loads(native.detect_json(SMALL2))
    assert detected["format"] == "thermo-raw" and detected["confidence"] == "definite"
    f = native.open(SMALL2)
    info = json.loads(f.info_json())
    run = info["spectra"][0]
    assert info["format_version"] == "66" and run["scan_count"] == 95
    assert run["instrument"]["model"] == "Orbitrap Velos Pro"
    meta, mz, intensity = f.read_spectrum(0, 16, centroid=True)
    meta = json.loads(meta) if isinstance(meta, str) else meta
    assert abs(meta["precursor_mz"] - 604.7592) < 0.001 and meta["precursor_charge"] == 2
    assert len(np.asarray(mz)) == len(np.asarray(intensity)) > 0
    scans = json.loads(f.scans_json(0, "{}"))["scans"]
    assert len(scans) == 95 and scans[16]["precursor_charge"] == 2
    f.close()
    small = json.loads(native.open(SMALL).info_json())["spectra"][0]
    assert small["scan_count"] == 48 and small["extra"]["ms_level_counts"] == {"1": 14, "2": 34}


def test_export_mzml_reads_back_in_pymzml(tmp_path):
    require(os.path.exists(SMALL), "the shared samples")
    require_module("pymzml")
    import pymzml

    out = tmp_path / "small.mzML"
    report = json.loads(native.open(SMALL).export_mzml(str(out)))
    assert report["spectra_written"] == 48
    raw = native.open(SMALL)
    levels = []
    for index, spectrum in enumerate(pymzml.run.Reader(str(out))):
        levels.append(spectrum.ms_level)
        _, mz, intensity = raw.read_spectrum(0, index)
        assert np.array_equal(np.asarray(spectrum.mz, dtype="f8"), np.asarray(mz))
        assert np.array_equal(np.asarray(spectrum.i, dtype="f4"), np.asarray(intensity))
    assert levels.count(1) == 14 and levels.count(2) == 34


def test_chromatogram_of_a_raw_run():
    require(os.path.exists(SMALL), "the shared samples")
    text, image = native.analyze_json(SMALL, "chromatogram", json.dumps({"tic": True, "mz": [445.12]}))
    assert image is None
    out = json.loads(text)
    assert out["format"] == "thermo-raw"
    tic, xic = out["chromatograms"]
    # One point per MS1 scan, from the first MS1 scan's retention time.
    assert tic["points"] == xic["points"] == 14
    assert abs(tic["rt_min"][0] - 0.004935) < 1e-6
