"""All channels of a large gap-free .abf (ABF 2, int16) and a large .ns5 (NSx 2.3) read into
float64, against python3-neo's raw readers on the same files, in one run. Each reader runs in its
own process so that its peak resident memory can be set beside the size of the result.

    PYTHONPATH=build/python /usr/bin/python3 bench/ephys_bench.py
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

CHANNELS = 16
FRAMES = 4_000_000  # 128 MB of int16 samples, 512 MB as float64

OURS = """
import json, sys, time
import numpy as np
import tarnwhistle._native as native
t = time.perf_counter()
f = native.open(sys.argv[1])
info = json.loads(f.info_json())
parts = []
for sweep in range(info["traces"][0]["sweep_count"]):
    first = 0
    while True:
        channels, samples, values = f.read_trace(0, sweep, first)
        if samples == 0:
            break
        parts.append(np.asarray(values).reshape(channels, samples))
        first += samples
total = sum(p.size for p in parts)
print(time.perf_counter() - t, total)
"""

NEO = """
import sys, time
from neo.rawio import {cls}
t = time.perf_counter()
r = {cls}(filename=sys.argv[1])
r.parse_header()
total = 0
keep = []
for seg in range(r.segment_count(0)):
    raw = r.get_analogsignal_chunk(0, seg, None, None, stream_index=0)
    values = r.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=0)
    keep.append(values)
    total += values.size
print(time.perf_counter() - t, total)
"""


def run(code, path):
    """(seconds, values, peak resident MB) of one reader in its own process."""
    script = code + "\nimport resource\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
    out = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True,
                         env=os.environ, check=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2]) / 1024.0


def main():
    import ephys_files as ef

    rng = np.random.default_rng(1)
    data = rng.integers(-32000, 32000, (FRAMES, CHANNELS), dtype=np.int16)
    result_mb = data.size * 8 / 2**20
    with tempfile.TemporaryDirectory() as tmp:
        abf = os.path.join(tmp, "large.abf")
        with open(abf, "wb") as fh:
            fh.write(ef.abf2(data.ravel(), channels=CHANNELS, mode=3,
                             names=[f"IN {i}" for i in range(CHANNELS)],
                             units=["mV"] * CHANNELS))
        ns5 = os.path.join(tmp, "large.ns5")
        with open(ns5, "wb") as fh:
            fh.write(ef.nsx22(CHANNELS, [(0, data)]))
        print(f"{CHANNELS} channels × {FRAMES} samples into float64 ({result_mb:.0f} MB)")
        for label, path, cls in [("abf", abf, "AxonRawIO"), ("ns5", ns5, "BlackrockRawIO")]:
            ours_s, ours_n, ours_mb = run(OURS, path)
            neo_s, neo_n, neo_mb = run(NEO.format(cls=cls), path)
            assert ours_n == neo_n == data.size, (ours_n, neo_n)
            print(f"  {label}: tarnwhistle {ours_s:.3f} s (peak {ours_mb:.0f} MB), "
                  f"neo {neo_s:.3f} s (peak {neo_mb:.0f} MB): {neo_s / ours_s:.1f}x")


if __name__ == "__main__":
    main()
