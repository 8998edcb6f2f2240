#!/usr/bin/python3
"""Times the mzML reader next to pymzml (and OpenMS FileInfo) on one written indexed mzML file,
plain and gzip-compressed: open + first spectrum, listing every scan header, decoding every
spectrum. Ours runs with 1 and with 16 worker threads (TARNWHISTLE_NUM_THREADS), each in its own
process so the pool size takes effect.

    PYTHONPATH=build/python /usr/bin/python3 bench/mzml_bench.py [SPECTRA] [POINTS]
"""
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

RUNS = 3


def best(fn):
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def ours_cases(path):
    import tarnwhistle._native as native

    def first():
        f = native.open(path)
        f.read_spectrum(0, 0)

    def scans():
        f = native.open(path)
        return len(json.loads(f.scans_json(0, "{}"))["scans"])

    def decode():
        f = native.open(path)
        n = json.loads(f.info_json())["spectra"][0]["scan_count"]
        for i in range(n):
            f.read_spectrum(0, i)

    return {"open + first spectrum": first, "list all scans": scans, "decode all spectra": decode}


def pymzml_cases(path):
    import pymzml

    def first():
        run = pymzml.run.Reader(path)
        s = next(run)
        s.mz, s.i

    def scans():
        n = 0
        for s in pymzml.run.Reader(path):
            s.ms_level, s.scan_time_in_minutes()
            n += 1
        return n

    def decode():
        for s in pymzml.run.Reader(path):
            s.mz, s.i

    return {"open + first spectrum": first, "list all scans": scans, "decode all spectra": decode}


def child(kind, path):
    cases = ours_cases(path) if kind == "ours" else pymzml_cases(path)
    print(json.dumps({name: best(fn) for name, fn in cases.items()}))


def measure(kind, path, threads=None):
    env = dict(os.environ)
    if threads:
        env["TARNWHISTLE_NUM_THREADS"] = str(threads)
    out = subprocess.run([sys.executable, __file__, "--child", kind, path], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3])
        return
    from mzml_documents import Doc

    spectra = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "bench.mzML")
        data = Doc(n=spectra, points=points, intensity_dtype="f4").build()
        with open(plain, "wb") as f:
            f.write(data)
        packed = plain + ".gz"
        with open(packed, "wb") as f:
            f.write(gzip.compress(data, 6))
        print(f"{spectra} spectra × {points} points, {len(data) / 2**20:.1f} MiB "
              f"({os.path.getsize(packed) / 2**20:.1f} MiB gzip); best of {RUNS}")
        for label, path in (("plain", plain), ("gzip", packed)):
            peer = measure("pymzml", path)
            one = measure("ours", path, 1)
            many = measure("ours", path, 16)
            print(f"== {label}")
            print(f"  {'case':24} {'pymzml':>10} {'ours 1t':>10} {'ours 16t':>10} {'×1t':>7} {'×16t':>7}")
            for case in peer:
                print(f"  {case:24} {peer[case] * 1e3:8.1f}ms {one[case] * 1e3:8.1f}ms "
                      f"{many[case] * 1e3:8.1f}ms {peer[case] / one[case]:6.1f}× {peer[case] / many[case]:6.1f}×")
            if shutil.which("FileInfo"):
                t0 = time.perf_counter()
                subprocess.run(["FileInfo", "-in", path, "-no_progress"], check=True, capture_output=True)
                print(f"  OpenMS FileInfo (reads and summarises the whole file): "
                      f"{(time.perf_counter() - t0) * 1e3:.1f}ms")


if __name__ == "__main__":
    main()
