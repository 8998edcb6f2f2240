#!/usr/bin/python3
"""Spectra per second: our reader decoding every scan of the Thermo .raw samples (profile as
stored, and centroids), next to pymzml reading an mzML of the same scans written by our own mzML
export, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/thermo_bench.py
"""
import json
import os
import sys
import tempfile
import time

import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")
RUNS = 5


def best(fn):
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def ours(path, centroid):
    f = native.open(path)
    n = json.loads(f.info_json())["spectra"][0]["scan_count"]
    for i in range(n):
        f.read_spectrum(0, i, centroid=centroid)
    f.close()
    return n


def pymzml_all(path):
    import pymzml

    n = 0
    for s in pymzml.run.Reader(path):
        s.mz, s.i
        n += 1
    return n


def main():
    try:
        import pymzml  # noqa: F401
    except ImportError:
        sys.exit("pymzml is missing (python3-pymzml)")
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("small.RAW", "small2.RAW"):
            path = os.path.join(SAMPLES, name)
            if not os.path.exists(path):
                print(f"{name}: missing")
                continue
            mzml = os.path.join(tmp, name + ".mzML")
            native.open(path).export_mzml(mzml)
            n = ours(path, False)
            t_profile = best(lambda: ours(path, False))
            t_centroid = best(lambda: ours(path, True))
            t_pymzml = best(lambda: pymzml_all(mzml))
            print(f"{name}: {n} scans")
            print(f"  ours, as stored     {n / t_profile:10.0f} spectra/s")
            print(f"  ours, centroids     {n / t_centroid:10.0f} spectra/s")
            print(f"  pymzml (our mzML)   {n / t_pymzml:10.0f} spectra/s   "
                  f"ratio {t_pymzml / t_profile:.1f}x (as stored), {t_pymzml / t_centroid:.1f}x (centroids)")


if __name__ == "__main__":
    main()
