#!/usr/bin/python3
"""Times read_table of a large list-mode FCS file (10^7 events x 12 float parameters, big-endian,
as cytometers write it) through tarnwhistle with 1 and 16 pool threads, next to
numpy.frombuffer + astype(float64) on the same DATA bytes already in memory (the
memory-bandwidth bound), in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/fcs_bench.py [EVENTS] [RUNS]
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

PARAMS = 12
THREADS = (1, 16)


def write(path, events):
    rng = np.random.default_rng(1)
    def text(begin, length):
        kw = {"$BYTEORD": "4,3,2,1", "$DATATYPE": "F", "$MODE": "L", "$PAR": PARAMS, "$TOT": events,
              "$BEGINDATA": f"{begin:020d}", "$ENDDATA": f"{begin + length - 1:020d}", "$NEXTDATA": 0}
        for i in range(1, PARAMS + 1):
            kw[f"$P{i}N"], kw[f"$P{i}B"], kw[f"$P{i}R"], kw[f"$P{i}E"] = f"FL{i}", 32, 262144, "0,0"
        return ("/" + "".join(f"{k}/{v}/" for k, v in kw.items())).encode()
    length = events * PARAMS * 4
    t = text(0, length)
    t = text(58 + len(t), length)
    begin = 58 + len(t)
    header = b"FCS3.1    %8d%8d%8d%8d%8d%8d" % (58, begin - 1, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + t)
        chunk = 1_000_000
        for start in range(0, events, chunk):
            n = min(chunk, events - start)
            f.write(rng.normal(1000, 300, (n, PARAMS)).astype(">f4").tobytes())
    return begin, length


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def child(path, runs):
    import tarnwhistle._native as native
    f = native.open(path)
    print(best(lambda: f.read_table(0), runs))


def ours(path, runs, threads):
    env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
    out = subprocess.run([sys.executable, __file__, "--child", path, str(runs)], env=env,
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def main():
    if sys.argv[1:2] == ["--child"]:
        return child(sys.argv[2], int(sys.argv[3]))
    events = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    import tarnwhistle._native as native
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.fcs")
        begin, length = write(path, events)
        raw = open(path, "rb").read()

        def peer():
            return np.frombuffer(raw, ">f4", count=length // 4, offset=begin).reshape(events, PARAMS).astype(np.float64)

        rows, cols, values = native.open(path).read_table(0)
        assert np.array_equal(values.reshape(cols, rows), peer().T)
        del values
        b = best(peer, runs)
        print(f"{events} events x {PARAMS} float32 parameters ({length / 2**20:.0f} MiB DATA)")
        print(f"  numpy frombuffer + astype        {b * 1e3:8.1f} ms (bytes already in memory)")
        for threads in THREADS:
            a = ours(path, runs, threads)
            print(f"  tarnwhistle read_table, {threads:2d} thr  {a * 1e3:8.1f} ms   {a / b:5.2f}x numpy")


if __name__ == "__main__":
    main()
