#!/usr/bin/python3
"""Times read_table of a large list-mode FCS file (10^6 events × 12 float parameters, big-endian,
as cytometers write it) through tarnwhistle, next to numpy.frombuffer + astype(float64) on the
same DATA bytes (the memory-bandwidth bound), in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/fcs_bench.py [EVENTS] [RUNS]
"""
import os
import sys
import tempfile
import time

import numpy as np

import tarnwhistle._native as native

PARAMS = 12


def write(path, events):
    data = np.random.default_rng(1).normal(1000, 300, (events, PARAMS)).astype(">f4").tobytes()
    def text(begin):
        kw = {"$BYTEORD": "4,3,2,1", "$DATATYPE": "F", "$MODE": "L", "$PAR": PARAMS, "$TOT": events,
              "$BEGINDATA": f"{begin:020d}", "$ENDDATA": f"{begin + len(data) - 1:020d}", "$NEXTDATA": 0}
        for i in range(1, PARAMS + 1):
            kw[f"$P{i}N"], kw[f"$P{i}B"], kw[f"$P{i}R"], kw[f"$P{i}E"] = f"FL{i}", 32, 262144, "0,0"
        return ("/" + "".join(f"{k}/{v}/" for k, v in kw.items())).encode()
    t = text(0)
    t = text(58 + len(t))
    begin = 58 + len(t)
    header = b"FCS3.1    %8d%8d%8d%8d%8d%8d" % (58, begin - 1, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + t + data)
    return begin, len(data)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    events = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.fcs")
        begin, length = write(path, events)
        f = native.open(path)
        raw = open(path, "rb").read()

        def ours():
            rows, cols, values = f.read_table(0)
            return values

        def peer():
            return np.frombuffer(raw, ">f4", count=length // 4, offset=begin).reshape(events, PARAMS).astype(np.float64)

        assert np.array_equal(ours().reshape(PARAMS, events), peer().T)
        a, b = best(ours, runs), best(peer, runs)
        print(f"{events} events × {PARAMS} float32 parameters ({length / 2**20:.0f} MiB DATA)")
        print(f"  tarnwhistle read_table      {a * 1e3:8.1f} ms")
        print(f"  numpy frombuffer + astype   {b * 1e3:8.1f} ms (bytes already in memory)")
        print(f"  ratio                       {a / b:8.2f}×")


if __name__ == "__main__":
    main()
