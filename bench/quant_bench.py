"""TIC plus 10 XICs of one indexed mzML run (20,000 centroided spectra of 400 points) through
analyze_json kind chromatogram, at 1 and at 16 threads, against pymzml + numpy on the same file
(each spectrum read once, the TIC and every XIC window summed with numpy).

    PYTHONPATH=build/python /usr/bin/python3 bench/quant_bench.py
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from mzml_fixture import write_mzml  # noqa: E402

SPECTRA = 20_000
POINTS = 400
TARGETS = [200.1 + 55.5 * k for k in range(10)]
PPM = 10.0


def build(path):
    rng = np.random.default_rng(1)
    spectra = []
    for i in range(SPECTRA):
        mz = np.sort(rng.uniform(100, 800, POINTS))
        for k, target in enumerate(TARGETS):
            mz[k * 30] = target + (i % 3 - 1) * 0.0005
        mz.sort()
        intensity = rng.gamma(2.0, 500.0, POINTS).astype("f4")
        spectra.append((i * 0.003, mz, intensity, 1, None))
    write_mzml(path, spectra)


def peer(path):
    import pymzml

    tic, xics = [], [[] for _ in TARGETS]
    halves = [PPM * m * 1e-6 for m in TARGETS]
    for s in pymzml.run.Reader(path):
        mz, i = np.asarray(s.mz), np.asarray(s.i, dtype=np.float64)
        tic.append(i.sum())
        for k, (m, h) in enumerate(zip(TARGETS, halves)):
            lo, hi = np.searchsorted(mz, m - h), np.searchsorted(mz, m + h, side="right")
            xics[k].append(i[lo:hi].sum())
    return np.array(tic), [np.array(x) for x in xics]


def ours(path, threads):
    code = (
        "import json, sys, time, tarnwhistle._native as n\n"
        "t = time.perf_counter()\n"
        f"text, _ = n.analyze_json(sys.argv[1], 'chromatogram', json.dumps({{'tic': True, 'mz': {TARGETS}, "
        f"'ppm': {PPM}, 'max_points': 20000}}))\n"
        "print(time.perf_counter() - t)\n"
        "sys.stderr.write(text)\n"
    )
    env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
    best, text = None, None
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", code, path], env=env, capture_output=True, text=True, check=True)
        seconds = float(done.stdout)
        best = seconds if best is None else min(best, seconds)
        text = done.stderr
    return best, json.loads(text)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.mzML")
        build(path)
        size = os.path.getsize(path) / 1e6
        t = time.perf_counter()
        tic, xics = peer(path)
        peer_s = time.perf_counter() - t
        print(f"{SPECTRA} spectra × {POINTS} points, {size:.0f} MB; TIC + {len(TARGETS)} XICs")
        print(f"  pymzml + numpy        {peer_s:8.3f} s")
        for threads in (1, 16):
            seconds, out = ours(path, threads)
            got = out["chromatograms"]
            assert np.allclose(got[0]["intensity"], tic, rtol=1e-6)
            for k, x in enumerate(xics):
                assert np.allclose(got[k + 1]["intensity"], x, rtol=1e-6), k
            print(f"  tarnwhistle {threads:2d} thread{'s' if threads > 1 else ' '} {seconds:8.3f} s"
                  f"   {peer_s / seconds:6.1f}× the peer")


if __name__ == "__main__":
    main()
