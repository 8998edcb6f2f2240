"""mzML samples read here agree with pymzml, Debian's independent mzML reader: spectrum ids,
levels, retention times and arrays bit for bit."""

import json
import os

import numpy as np
import pytest

import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")

try:
    import pymzml
except ImportError:  # pragma: no cover - the oracle is a declared Debian package
    pymzml = None
    if os.environ.get("CI") == "true":
        raise


def oracle_spectra(path):
    out = []
    for s in pymzml.run.Reader(path):
        if s.ms_level is None:
            continue
        out.append((s.ID, s.ms_level, float(s.scan_time_in_minutes()), np.asarray(s.mz), np.asarray(s.i)))
    return out


@pytest.mark.skipif(pymzml is None, reason="pymzml is not installed")
@pytest.mark.parametrize("name", ["example.mzML", "example.mzML.gz"])
def test_spectra_agree_with_pymzml(name):
    want = oracle_spectra(os.path.join(SAMPLES, "example.mzML"))
    f = native.open(os.path.join(SAMPLES, name))
    assert f.format == "mzml"
    info = json.loads(f.info_json())
    assert info["spectra"][0]["scan_count"] == len(want)
    scans = json.loads(f.scans_json(0, "{}"))
    assert scans["source"] == "headers"
    assert [s["scan_number"] for s in scans["scans"]] == [w[0] for w in want]
    for index, (scan_id, level, rt_min, mz, intensity) in enumerate(want):
        meta, got_mz, got_i = f.read_spectrum(0, index)
        meta = json.loads(meta)
        assert meta["scan_number"] == scan_id
        assert meta["ms_level"] == level
        assert meta["rt_s"] == pytest.approx(rt_min * 60, rel=1e-12)
        assert np.array_equal(np.asarray(got_mz), mz)
        assert np.array_equal(np.asarray(got_i, dtype=np.float32), intensity.astype(np.float32))
