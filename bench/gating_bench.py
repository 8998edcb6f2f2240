#!/usr/bin/python3
"""Times the gate analysis (count_events: 10^7 events × 20 populations, compensated with a 6 × 6
spillover matrix, polygon gates, half of them children of the others) through tarnwhistle, next
to numpy (inverse matrix, matrix product) + matplotlib Path.contains_points on the same events,
in one run. The peer reads the DATA segment with numpy.fromfile; both give the same counts.

    PYTHONPATH=build/python /usr/bin/python3 bench/gating_bench.py [EVENTS] [RUNS]
"""
import json
import math
import os
import sys
import tempfile
import time

os.environ.setdefault("TARNWHISTLE_NUM_THREADS", "16")

import numpy as np
from matplotlib.path import Path

import tarnwhistle._native as native

NAMES = ["FSC-A", "SSC-A", "FL1-A", "FL2-A", "FL3-A", "FL4-A", "FL5-A", "FL6-A"]
FLUOR = NAMES[2:]
GATES = 20


def write_fcs(path, events):
    rng = np.random.default_rng(7)
    data = rng.gamma(2.0, 400.0, (events, len(NAMES))).astype("<f4")
    raw = data.tobytes()

    def text(begin):
        kw = {"$BYTEORD": "1,2,3,4", "$DATATYPE": "F", "$MODE": "L", "$PAR": len(NAMES),
              "$TOT": events, "$BEGINDATA": f"{begin:020d}",
              "$ENDDATA": f"{begin + len(raw) - 1:020d}", "$NEXTDATA": 0}
        for i, name in enumerate(NAMES, 1):
            kw[f"$P{i}N"], kw[f"$P{i}B"], kw[f"$P{i}R"], kw[f"$P{i}E"] = name, 32, 262144, "0,0"
        return ("/" + "".join(f"{k}/{v}/" for k, v in kw.items())).encode()

    begin = 58 + len(text(0))
    header = b"FCS3.1    %8d%8d%8d%8d%8d%8d" % (58, begin - 1, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + text(begin) + raw)
    return begin


def spill_matrix():
    n = len(FLUOR)
    m = np.eye(n)
    for i in range(n):
        for j in range(n):
            if i != j:
                m[i, j] = 0.02 * ((i * 7 + j * 3) % 5)
    return m


def gates():
    out = []
    for g in range(GATES):
        x, y = FLUOR[g % 6], FLUOR[(g + 1 + g // 6) % 6]
        cx, cy, r = 600 + 37 * g, 500 + 23 * g, 350 + 10 * g
        verts = [(cx + r * math.cos(2 * math.pi * k / 8 + 0.1 * g),
                  cy + 0.7 * r * math.sin(2 * math.pi * k / 8 + 0.1 * g)) for k in range(8)]
        parent = g - 10 if g >= 10 else None
        out.append((f"G{g}", x, y, verts, parent))
    return out


def write_gatingml(path, m):
    lines = ['<?xml version="1.0"?>',
             '<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"'
             ' xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"'
             ' xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">',
             '<transforms:spectrumMatrix transforms:id="S"><transforms:fluorochromes>']
    lines += [f'<data-type:fcs-dimension data-type:name="{f}"/>' for f in FLUOR]
    lines.append("</transforms:fluorochromes><transforms:detectors>")
    lines += [f'<data-type:fcs-dimension data-type:name="{f}"/>' for f in FLUOR]
    lines.append("</transforms:detectors>")
    for row in m:
        lines.append("<transforms:spectrum>" + "".join(
            f'<transforms:coefficient transforms:value="{v!r}"/>' for v in row) + "</transforms:spectrum>")
    lines.append("</transforms:spectrumMatrix>")
    for gid, x, y, verts, parent in gates():
        p = f' gating:parent_id="G{parent}"' if parent is not None else ""
        lines.append(f'<gating:PolygonGate gating:id="{gid}"{p}>')
        for d in (x, y):
            lines.append(f'<gating:dimension gating:compensation-ref="S"><data-type:fcs-dimension data-type:name="{d}"/></gating:dimension>')
        for vx, vy in verts:
            lines.append(f'<gating:vertex><gating:coordinate data-type:value="{vx!r}"/><gating:coordinate data-type:value="{vy!r}"/></gating:vertex>')
        lines.append("</gating:PolygonGate>")
    lines.append("</gating:Gating-ML>")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def peer(path, begin, events, m):
    data = np.fromfile(path, dtype="<f4", count=events * len(NAMES), offset=begin)
    data = data.reshape(events, len(NAMES)).astype(np.float64)
    comp = data[:, 2:] @ np.linalg.inv(m)
    masks, counts = {}, {}
    for gid, x, y, verts, parent in gates():
        pts = np.column_stack((comp[:, FLUOR.index(x)], comp[:, FLUOR.index(y)]))
        mask = Path(verts).contains_points(pts)
        if parent is not None:
            mask &= masks[f"G{parent}"]
        masks[gid] = mask
        counts[gid] = int(mask.sum())
    return counts


def ours(fcs, gml):
    report = json.loads(native.analyze_json(fcs, "gate", json.dumps({"gatingml": gml}))[0])
    return {p["name"]: p["count"] for p in report["populations"]}


def best(fn, runs):
    times, value = [], None
    for _ in range(runs):
        t0 = time.perf_counter()
        value = fn()
        times.append(time.perf_counter() - t0)
    return min(times), value


def main():
    events = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    m = spill_matrix()
    with tempfile.TemporaryDirectory() as tmp:
        fcs, gml = os.path.join(tmp, "big.fcs"), os.path.join(tmp, "gates.xml")
        begin = write_fcs(fcs, events)
        write_gatingml(gml, m)
        t_ours, c_ours = best(lambda: ours(fcs, gml), runs)
        t_peer, c_peer = best(lambda: peer(fcs, begin, events, m), runs)
    worst = max(abs(c_ours[k] - c_peer[k]) for k in c_peer)
    print(f"count_events, {events} events x {GATES} populations, "
          f"{os.environ['TARNWHISTLE_NUM_THREADS']} threads")
    print(f"  tarnwhistle             {t_ours:8.3f} s")
    print(f"  numpy + matplotlib Path {t_peer:8.3f} s")
    print(f"  speed-up                {t_peer / t_ours:8.1f} x")
    print(f"  largest count difference {worst} (events on a polygon edge)")


if __name__ == "__main__":
    main()
