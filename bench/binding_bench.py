"""Benchmarks of the Python binding, run against the test build of the module.

    PYTHONPATH=build/python-test /usr/bin/python3 bench/binding_bench.py

Reports calls per second of a trivial method from 1 and 8 threads, and the time to hand a plane
to NumPy for planes from 1 MiB to 256 MiB: without a copy the time does not grow with the size.
"""

import os
import tempfile
import threading
import time

import tarnwhistle._native as native


def calls_per_second(f, threads, seconds=1.0):
    counts = [0] * threads
    stop = time.perf_counter() + seconds

    def work(i):
        n = 0
        while time.perf_counter() < stop:
            f.check_json()
            n += 1
        counts[i] = n

    ts = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return sum(counts) / seconds


def plane_handover(tmp, width, height, repeats=5):
    path = os.path.join(tmp, f"plane_{width}x{height}.dat")
    with open(path, "w") as out:
        out.write(f"TWTEST\n#plane {width} {height}\n")
    f = native.open(path)
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        plane = f.read_plane(0, 0, 0, 0)
        best = min(best, time.perf_counter() - start)
        del plane
    return best


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tiny = os.path.join(tmp, "tiny.dat")
        with open(tiny, "w") as out:
            out.write("TWTEST\n1,2\n3,4\n")
        f = native.open(tiny)
        for threads in (1, 8):
            print(f"check_json on a tiny file, {threads} thread(s): "
                  f"{calls_per_second(f, threads):,.0f} calls/s")
        for mib in (1, 16, 256):
            height = mib * 512  # 1024 uint16 samples per row = 2 KiB
            t = plane_handover(tmp, 1024, height)
            print(f"read_plane of a {mib} MiB plane handed to NumPy: {t * 1e6:,.0f} µs")


if __name__ == "__main__":
    main()
