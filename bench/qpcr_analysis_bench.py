#!/usr/bin/python3
"""Times the qpcr analysis with our own Cq (threshold and second-derivative methods) over one run
of 384 wells × 4 dyes × 45 cycles, and the RDML export of the same run, next to SciPy's
Savitzky–Golay filter over the same curves and Python's zipfile deflating the same XML, in one
run. Reports milliseconds per well and MB/s written.

    PYTHONPATH=build/python /usr/bin/python3 bench/qpcr_analysis_bench.py [RUNS]
"""
import io
import json
import math
import os
import sys
import tempfile
import time
import zipfile

import numpy as np
from scipy.signal import savgol_filter

import tarnwhistle._native as native

WELLS, DYES, CYCLES = 384, 4, 45
TARGETS = ["GOI1", "GOI2", "GOI3", "REF"]


def curve(well, dye):
    mid = 18 + (well * 7 + dye * 3) % 15
    return [100 + 0.2 * math.sin(c * 1.3 + well) + 6000 / (1 + math.exp(-(c - mid) / 1.6))
            for c in range(1, CYCLES + 1)]


def rdml_text():
    reacts = []
    curves = []
    for w in range(WELLS):
        data = []
        for d, target in enumerate(TARGETS):
            f = curve(w, d)
            curves.append(f)
            adp = "".join(f"<adp><cyc>{c}</cyc><fluor>{v!r}</fluor></adp>" for c, v in enumerate(f, 1))
            data.append(f'<data><tar id="{target}"/><cq>{20 + w % 10}</cq>{adp}</data>')
        reacts.append(f'<react id="{w + 1}"><sample id="s{w % 24}"/>{"".join(data)}</react>')
    targets = "".join(f'<target id="{t}"><type>toi</type><dyeId id="d{i}"/></target>' for i, t in enumerate(TARGETS))
    dyes = "".join(f'<dye id="d{i}"/>' for i in range(DYES))
    samples = "".join(f'<sample id="s{i}"><type>unkn</type></sample>' for i in range(24))
    text = ('<?xml version="1.0" encoding="UTF-8"?><rdml xmlns="http://www.rdml.org" version="1.3">'
            f'{dyes}{samples}{targets}<experiment id="e"><run id="r"><pcrFormat><rows>16</rows>'
            '<columns>24</columns><rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>'
            + "".join(reacts) + "</run></experiment></rdml>")
    return text, np.array(curves)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    text, curves = rdml_text()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "run.rdml")
        with open(path, "w") as f:
            f.write(text)
        base = best(lambda: native.analyze_json(path, "qpcr", '{"max_records": 0}'), runs)
        for method in ("threshold", "second-derivative"):
            options = json.dumps({"compute_cq": True, "cq_method": method, "max_records": 0})
            t = best(lambda: native.analyze_json(path, "qpcr", options), runs)
            alone = (t - base) * 1e6 / WELLS
            cq_text = f"{alone:7.2f} µs per well for the Cq alone" if alone > 0 else "the Cq alone below the load's noise"
            print(f"compute_cq {method:17s} {t * 1e3:8.1f} ms total, {t * 1e6 / WELLS:7.1f} µs per well, "
                  f"{cq_text} ({WELLS} wells × {DYES} dyes × {CYCLES} cycles; load and report "
                  f"{base * 1e3:.1f} ms)")
        peer = best(lambda: savgol_filter(curves, 9, 2, deriv=2, axis=1), runs)
        print(f"scipy savgol_filter(9, 2, deriv=2) over the same curves: {peer * 1e6 / WELLS:7.2f} µs per well")

        out = os.path.join(tmp, "out.rdml")

        def export():
            native.export_rdml_json(path, out, True)

        t = best(export, runs)
        report = json.loads(native.export_rdml_json(path, out, True))
        with zipfile.ZipFile(out) as z:
            xml_size = z.getinfo("rdml_data.xml").file_size
        print(f"export_rdml_json: {t * 1e3:8.1f} ms, {report['bytes_written'] / t / 1e6:6.2f} MB/s "
              f"archive written, {xml_size / t / 1e6:6.2f} MB/s of RDML text (load, write, verify)")

        def python_zip():
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
                z.writestr("rdml_data.xml", text)

        peer = best(python_zip, runs)
        print(f"python zipfile deflating the same RDML text: {peer * 1e3:8.1f} ms, "
              f"{len(text) / peer / 1e6:6.2f} MB/s of text (ratio ours/peer time {t / peer:.2f})")


if __name__ == "__main__":
    main()
