"""Bruker TopSpin reads against numpy on the same bytes, in one run: every row of a large `ser`
(int32, complex, padded rows) and every row of a tiled processed 2D spectrum (`2rr`), read through
read_trace one row per call (one thread, then 16 threads sharing the file's handle pool), against
numpy.fromfile plus reshape (and, for the 2D spectrum, the transpose that undoes the tiling).
nmrglue, the named peer, is not packaged by Debian, so numpy's raw read is the yardstick.

    PYTHONPATH=build/python-test /usr/bin/python3 bench/bruker_nmr_bench.py
"""

import json
import os
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import tarnwhistle._native as native

TD, ROWS = 16384, 1024          # ser: 64 MiB of int32
SI2, SI1, X2, X1 = 2048, 2048, 256, 128  # 2rr: 16 MiB of int32 in 256 × 128 submatrices
THREADS = 16
REPEAT = 3


def write_params(path, **values):
    lines = ["##TITLE= Parameter file, TopSpin 4.1.4"] + [f"##${k}= {v}" for k, v in values.items()] + ["##END="]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def build(root):
    exp = os.path.join(root, "1")
    os.makedirs(os.path.join(exp, "pdata", "1"))
    write_params(os.path.join(exp, "acqus"), TD=TD, AQ_mod=3, DTYPA=0, BYTORDA=0, NC=0, SW_h=10000)
    write_params(os.path.join(exp, "acqu2s"), TD=ROWS)
    rng = np.random.default_rng(1)
    rng.integers(-2**20, 2**20, size=TD * ROWS, dtype="<i4").tofile(os.path.join(exp, "ser"))
    write_params(os.path.join(exp, "pdata", "1", "procs"), SI=SI2, XDIM=X2, DTYPP=0, BYTORDP=0, NC_proc=0)
    write_params(os.path.join(exp, "pdata", "1", "proc2s"), SI=SI1, XDIM=X1)
    rng.integers(-2**20, 2**20, size=SI2 * SI1, dtype="<i4").tofile(os.path.join(exp, "pdata", "1", "2rr"))
    return exp


def numpy_ser(exp):
    raw = np.fromfile(os.path.join(exp, "ser"), dtype="<i4").reshape(ROWS, TD).astype(np.float64)
    return raw[:, 0::2], raw[:, 1::2]


def numpy_2rr(exp):
    raw = np.fromfile(os.path.join(exp, "pdata", "1", "2rr"), dtype="<i4")
    tiles = raw.reshape(SI1 // X1, SI2 // X2, X1, X2).transpose(0, 2, 1, 3)
    return tiles.reshape(SI1, SI2).astype(np.float64)


def ours(f, trace, rows, threads):
    def read(sweep):
        channels, samples, values = f.read_trace(trace, sweep)
        return np.asarray(values).reshape(channels, samples)
    if threads == 1:
        return [read(s) for s in range(rows)]
    with ThreadPoolExecutor(threads) as pool:
        return list(pool.map(read, range(rows), chunksize=max(1, rows // (threads * 4))))


def best(fn):
    times = []
    for _ in range(REPEAT):
        t = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t)
    return min(times), result


def main():
    with tempfile.TemporaryDirectory() as root:
        exp = build(root)
        f = native.open(exp)
        info = json.loads(f.info_json())
        assert [t["name"] for t in info["traces"]] == ["ser", "pdata/1"]
        t_np, (re, im) = best(lambda: numpy_ser(exp))
        t1, rows = best(lambda: ours(f, 0, ROWS, 1))
        assert np.array_equal(rows[7][0], re[7]) and np.array_equal(rows[-1][1], im[-1])
        t16, _ = best(lambda: ours(f, 0, ROWS, THREADS))
        print(f"ser {ROWS} rows × {TD} int32 ({TD * ROWS * 4 >> 20} MiB): numpy fromfile+reshape {t_np * 1e3:.1f} ms; "
              f"ours 1 thread {t1 * 1e3:.1f} ms ({t1 / t_np:.2f}×), {THREADS} threads {t16 * 1e3:.1f} ms "
              f"({t16 / t_np:.2f}×)")
        t_np, spectrum = best(lambda: numpy_2rr(exp))
        t1, rows = best(lambda: ours(f, 1, SI1, 1))
        assert np.array_equal(rows[300][0], spectrum[300]) and np.array_equal(rows[-1][0], spectrum[-1])
        t16, _ = best(lambda: ours(f, 1, SI1, THREADS))
        print(f"2rr {SI1} × {SI2} int32 in {X1} × {X2} tiles ({SI1 * SI2 * 4 >> 20} MiB): numpy fromfile+untile "
              f"{t_np * 1e3:.1f} ms; ours 1 thread {t1 * 1e3:.1f} ms ({t1 / t_np:.2f}×), {THREADS} threads "
              f"{t16 * 1e3:.1f} ms ({t16 / t_np:.2f}×)")
        f.close()


if __name__ == "__main__":
    main()
