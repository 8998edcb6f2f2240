#!/usr/bin/python3
"""Times opening a 384-well Applied Biosystems results export (xlsx, a Results sheet and a
40-cycle Amplification Data sheet) through tarnwhistle — open, the results table and every
amplification trace — next to python3-openpyxl reading the same cells, in one run.

    PYTHONPATH=build/python-test /usr/bin/python3 bench/qpcr_export_bench.py [RUNS]
"""
import os
import sys
import tempfile
import time

import openpyxl

import tarnwhistle._native as native

CYCLES = 40


def well_name(i):
    return f"{chr(65 + i // 24)}{i % 24 + 1}"


def write_export(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Results"
    ws.append(["Block Type", "384-Well Block"])
    ws.append(["Instrument Type", "QuantStudio 7 Flex"])
    ws.append([])
    ws.append(["Well", "Well Position", "Sample Name", "Target Name", "Task", "Reporter", "CT",
               "Ct Mean", "Ct Threshold"])
    for i in range(384):
        ws.append([i + 1, well_name(i), f"S{i % 48}", "GAPDH", "UNKNOWN", "SYBR",
                   20 + (i * 7) % 150 / 10, 21.0, 0.2])
    amp = wb.create_sheet("Amplification Data")
    amp.append(["Block Type", "384-Well Block"])
    amp.append([])
    amp.append(["Well", "Well Position", "Cycle", "Target Name", "Rn", "Delta Rn"])
    for i in range(384):
        for c in range(1, CYCLES + 1):
            amp.append([i + 1, well_name(i), c, "GAPDH", i * 0.01 + c * c * 0.5, c * c * 0.5])
    wb.save(path)


def read_native(path):
    f = native.open(path)
    f.info_json()
    rows, _, _ = f.read_table(0)
    traces = f.read_trace(0)
    f.close()
    return rows, traces[0]


def read_openpyxl(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = list(wb["Results"].iter_rows(values_only=True))
    start = next(i for i, r in enumerate(rows) if r and r[0] == "Well")
    cqs = [r[6] for r in rows[start + 1:] if r and r[0] is not None]
    curves = {}
    amp = list(wb["Amplification Data"].iter_rows(values_only=True))
    start = next(i for i, r in enumerate(amp) if r and r[0] == "Well")
    for r in amp[start + 1:]:
        curves.setdefault(r[1], []).append(r[4])
    return len(cqs), sum(len(v) for v in curves.values())


def best(fn, path, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        out = fn(path)
        times.append(time.perf_counter() - t0)
    return min(times), out


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "results.xlsx")
        write_export(path)
        print(f"384 wells x {CYCLES} cycles: {os.path.getsize(path) / 1e6:.2f} MB xlsx; best of {runs}")
        t_native, n = best(read_native, path, runs)
        t_py, p = best(read_openpyxl, path, runs)
        assert n[0] == p[0], (n, p)
        print(f"xlsx    tarnwhistle {t_native * 1e3:8.1f} ms   openpyxl {t_py * 1e3:8.1f} ms   "
              f"ratio openpyxl/tarnwhistle {t_py / t_native:5.2f}")


if __name__ == "__main__":
    main()
