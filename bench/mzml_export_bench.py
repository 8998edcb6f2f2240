#!/usr/bin/python3
"""Times export_mzml (indexed mzML with zlib arrays, read back and verified before it is moved
into place) next to OpenMS FileConverter (mzML to indexed mzML) on one written mzML file, in one
run. Ours runs with 1 and 16 worker threads (TARNWHISTLE_NUM_THREADS), each in its own process.

    PYTHONPATH=build/python /usr/bin/python3 bench/mzml_export_bench.py [SPECTRA] [POINTS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

RUNS = 3
SCRIPT = ("import sys, time, tarnwhistle._native as n\n"
          "best = 1e9\n"
          "for k in range(int(sys.argv[3])):\n"
          "    t = time.perf_counter()\n"
          "    n.open(sys.argv[1]).export_mzml(sys.argv[2], overwrite=True)\n"
          "    best = min(best, time.perf_counter() - t)\n"
          "print(best)\n")


def ours(src, out, threads):
    env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
    done = subprocess.run([sys.executable, "-c", SCRIPT, src, out, str(RUNS)], env=env, check=True,
                          capture_output=True, text=True)
    return float(done.stdout.strip().splitlines()[-1])


def openms(src, out):
    best = 1e9
    for _ in range(RUNS):
        t = time.perf_counter()
        subprocess.run(["FileConverter", "-in", src, "-out", out, "-no_progress"], check=True,
                       capture_output=True)
        best = min(best, time.perf_counter() - t)
    return best


def main():
    from mzml_documents import Doc

    spectra = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.mzML")
        with open(src, "wb") as f:
            f.write(Doc(n=spectra, points=points).build())
        print(f"{spectra} spectra × {points} points, {os.path.getsize(src) / 2**20:.1f} MiB; best of {RUNS}")
        one = ours(src, os.path.join(tmp, "ours.mzML"), 1)
        many = ours(src, os.path.join(tmp, "ours.mzML"), 16)
        print(f"  tarnwhistle export_mzml, 1 thread    {one * 1e3:9.1f} ms")
        print(f"  tarnwhistle export_mzml, 16 threads  {many * 1e3:9.1f} ms")
        if shutil.which("FileConverter"):
            peer = openms(src, os.path.join(tmp, "openms.mzML"))
            print(f"  OpenMS FileConverter                 {peer * 1e3:9.1f} ms")
            print(f"  ratio (FileConverter / ours)         {peer / one:9.2f}× at 1 thread, "
                  f"{peer / many:.2f}× at 16")


if __name__ == "__main__":
    main()
