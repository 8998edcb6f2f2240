#!/usr/bin/python3
"""Open + read_trace of generated one-million-point files of the EPR and diffraction readers (an
XRDML scan, a BES3T pair, a Rigaku RAS file, a Bruker RAW4 file): the figures guard against
parsing that grows faster than the file. XRDML and RAS are also read by python3-xrayutilities in
the same run.

    PYTHONPATH=build/python /usr/bin/python3 bench/diffraction_epr_bench.py [POINTS] [RUNS]
"""
import os
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import tarnwhistle._native as native  # noqa: E402
from fcs_bench import best  # noqa: E402
import bruker_raw_files as brf  # noqa: E402

try:
    import xrayutilities as xu
except ImportError:
    xu = None


def write_xrdml(path, counts):
    text = ('<?xml version="1.0" encoding="UTF-8"?><xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5">'
            '<xrdMeasurement measurementType="Scan"><usedWavelength intended="K-Alpha 1"><kAlpha1>1.54</kAlpha1>'
            '</usedWavelength><scan scanAxis="Gonio"><dataPoints><positions axis="2Theta" unit="deg">'
            f'<startPosition>5</startPosition><endPosition>{5 + 0.001 * (len(counts) - 1)}</endPosition></positions>'
            '<commonCountingTime unit="seconds">1</commonCountingTime><counts unit="counts">'
            + " ".join(str(int(c)) for c in counts) + '</counts></dataPoints></scan></xrdMeasurement></xrdMeasurements>')
    open(path, "w").write(text)


def write_bes3t(base, values):
    open(base + ".DSC", "w").write("\n".join([
        "#DESC 1.2", "DSRC EXP", "BSEQ BIG", "IKKF REAL", "IRFMT D", f"XPTS {len(values)}", "XTYP IDX",
        "XMIN 3000", "XWID 1000", "#SPL 1.2", "#DSL 1.0", "#MHL 1.0"]) + "\n")
    values.astype(">f8").tofile(base + ".DTA")


def write_ras(path, counts):
    rows = "".join(f"{5 + 0.001 * i:.4f} {int(c)} 1\n" for i, c in enumerate(counts))
    open(path, "w").write("*RAS_DATA_START\n*RAS_HEADER_START\n*MEAS_SCAN_AXIS_X_INTERNAL \"TwoThetaTheta\"\n"
                          "*MEAS_SCAN_STEP \"0.001\"\n*MEAS_SCAN_SPEED \"1\"\n"
                          f"*MEAS_DATA_COUNT \"{len(counts)}\"\n*RAS_HEADER_END\n*RAS_INT_START\n{rows}"
                          "*RAS_INT_END\n*RAS_DATA_END\n")


def ours(path):
    f = native.open(path)
    f.read_trace(0, 0)


def main():
    points = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    counts = np.random.default_rng(3).integers(0, 100000, points)
    with tempfile.TemporaryDirectory() as d:
        xrdml = os.path.join(d, "scan.xrdml")
        write_xrdml(xrdml, counts)
        bes3t = os.path.join(d, "pair")
        write_bes3t(bes3t, counts.astype(float))
        ras = os.path.join(d, "scan.ras")
        write_ras(ras, counts)
        raw = os.path.join(d, "scan.raw")
        open(raw, "wb").write(brf.raw4([dict(values=counts.astype(float).tolist())]))
        print(f"{points} points, best of {runs}")
        for label, path, peer in [
            ("XRDML", xrdml, (lambda: xu.io.XRDMLFile(xrdml).scan.ddict["counts"]) if xu else None),
            ("BES3T", bes3t + ".DSC", lambda: np.fromfile(bes3t + ".DTA", ">f8").astype(float)),  # bytes only
            ("RAS", ras, (lambda: xu.io.rigaku_ras.RASFile(ras).scans[0].data) if xu else None),
            ("Bruker RAW4", raw, None),
        ]:
            mb = os.path.getsize(bes3t + ".DTA" if label == "BES3T" else path) / 1e6
            t = best(lambda: ours(path), runs)
            line = f"{label:12s} {mb:7.1f} MB  tarnwhistle {t * 1e3:8.1f} ms"
            if peer:
                p = best(peer, runs)
                line += f"   peer {p * 1e3:8.1f} ms ({p / t:.1f}x)"
            print(line)


if __name__ == "__main__":
    main()
