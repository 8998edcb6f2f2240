#!/usr/bin/python3
"""Open + every signal of generated OpenLab CDS injections (20 `.dx` containers × 4 detector
signals of 200,000 points), next to `unzip` of the same containers followed by our ChemStation
reader on the extracted signal files, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/openlab_bench.py [INJECTIONS] [POINTS] [RUNS]
"""
import os
import subprocess
import sys
import tempfile
import zipfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import tarnwhistle._native as native  # noqa: E402
from fcs_bench import best  # noqa: E402
from test_chemstation import ch179  # noqa: E402
from test_openlab import manifest, signal_xml  # noqa: E402


def write_injection(path, points, rng):
    ids = [f"{i:08x}-0000-0000-0000-000000000000" for i in range(4)]
    signals = [signal_xml(t, "Agilent/Signal179", f"DAD1 {'ABCD'[i]}") for i, t in enumerate(ids)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("injection.acmd", manifest(signals))
        for t in ids:
            z.writestr(t + ".ch", ch179(rng.normal(size=points).cumsum().tolist()))


def ours(paths):
    for p in paths:
        f = native.open(p)
        for i in range(4):
            f.read_trace(i, 0)


def peer(paths, out):
    for p in paths:
        target = os.path.join(out, os.path.basename(p))
        subprocess.run(["unzip", "-o", "-q", p, "-d", target], check=True)
        for name in sorted(os.listdir(target)):
            if name.endswith(".ch"):
                native.open(os.path.join(target, name)).read_trace(0, 0)


def main():
    injections = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    rng = np.random.default_rng(5)
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i in range(injections):
            paths.append(os.path.join(d, f"inj{i:02d}.dx"))
            write_injection(paths[-1], points, rng)
        size = sum(os.path.getsize(p) for p in paths) / 1e6
        t = best(lambda: ours(paths), runs)
        with tempfile.TemporaryDirectory() as out:
            u = best(lambda: peer(paths, out), runs)
        print(f"{injections} injections x 4 signals x {points} points ({size:.0f} MB of .dx), best of {runs}")
        print(f"tarnwhistle open + read_trace:     {t * 1e3:8.1f} ms")
        print(f"unzip + ChemStation reader:        {u * 1e3:8.1f} ms ({u / t:.1f}x)")


if __name__ == "__main__":
    main()
