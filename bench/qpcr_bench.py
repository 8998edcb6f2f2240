#!/usr/bin/python3
"""Times opening a 384-well, 4-dye RDML file (plain and zipped) through tarnwhistle — open, the
results table and every amplification trace — next to python3-lxml parsing the same document and
collecting the same values, in one run.

    PYTHONPATH=build/python-test /usr/bin/python3 bench/qpcr_bench.py [RUNS]
"""
import io
import os
import sys
import tempfile
import time
import zipfile

import numpy as np
from lxml import etree

import tarnwhistle._native as native

DYES = ["FAM", "HEX", "ROX", "Cy5"]
CYCLES = 40


def document():
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<rdml xmlns="http://www.rdml.org" version="1.2">']
    for dye in DYES:
        parts.append(f'<dye id="{dye}"/>')
    parts.append('<sample id="S"><type>unkn</type></sample>')
    for dye in DYES:
        parts.append(f'<target id="T{dye}"><dyeId id="{dye}"/></target>')
    parts.append('<experiment id="E"><run id="R"><pcrFormat><rows>16</rows><columns>24</columns>'
                 '<rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>')
    for well in range(1, 385):
        parts.append(f'<react id="{well}"><sample id="S"/>')
        for d, dye in enumerate(DYES):
            parts.append(f'<data><tar id="T{dye}"/><cq>{20 + (well * 7 + d) % 150 / 10:.3f}</cq>')
            parts.append("".join(
                f"<adp><cyc>{c}</cyc><fluor>{(well + d) * 0.01 + c * c * 0.5:.4f}</fluor></adp>"
                for c in range(1, CYCLES + 1)))
            parts.append("</data>")
        parts.append("</react>")
    parts.append("</run></experiment></rdml>\n")
    return "".join(parts).encode()


def read_native(path):
    f = native.open(path)
    info = f.info_json()
    rows, cols, results = f.read_table(0)
    traces = [f.read_trace(i) for i in range(len(DYES))]
    f.close()
    return rows, sum(t[0] for t in traces)


def read_lxml(path):
    with open(path, "rb") as fh:
        head = fh.read(4)
    if head.startswith(b"PK"):
        with zipfile.ZipFile(path) as z:
            data = z.read("rdml_data.xml")
    else:
        with open(path, "rb") as fh:
            data = fh.read()
    root = etree.fromstring(data)
    ns = "{http://www.rdml.org}"
    cqs = []
    curves = {}
    for react in root.iter(ns + "react"):
        for entry in react.iterfind(ns + "data"):
            cq = entry.findtext(ns + "cq")
            cqs.append(float(cq) if cq is not None else np.nan)
            target = entry.find(ns + "tar").get("id")
            fluor = np.array([float(p.findtext(ns + "fluor")) for p in entry.iterfind(ns + "adp")])
            curves.setdefault(target, []).append(fluor)
    results = np.array(cqs)
    return len(results), sum(len(v) for v in curves.values())


def best(fn, path, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        out = fn(path)
        times.append(time.perf_counter() - t0)
    return min(times), out


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    text = document()
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plate.rdml")
        with open(plain, "wb") as fh:
            fh.write(text)
        zipped = os.path.join(tmp, "plate-zip.rdml")
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("rdml_data.xml", text)
        print(f"384 wells x {len(DYES)} dyes x {CYCLES} cycles: {len(text) / 1e6:.1f} MB of XML, "
              f"{os.path.getsize(zipped) / 1e6:.2f} MB zipped; best of {runs}")
        for label, path in (("plain", plain), ("zipped", zipped)):
            t_native, n = best(read_native, path, runs)
            t_lxml, l = best(read_lxml, path, runs)
            assert n == l, (n, l)
            print(f"{label:7s} tarnwhistle {t_native * 1e3:8.1f} ms   lxml {t_lxml * 1e3:8.1f} ms   "
                  f"ratio lxml/tarnwhistle {t_lxml / t_native:5.2f}")


if __name__ == "__main__":
    main()
