"""The assay entry on a 1536-well export with a 1536-well layout (open, layout parse, role map,
well series), next to reading the same export's table through read_table alone.

    PYTHONPATH=build/python /usr/bin/python3 bench/assay_bench.py
"""

import json
import os
import tempfile
import time

import tarnwhistle._native as native

ROWS, COLUMNS = 32, 48


def row_letters(r):
    return chr(ord("A") + r) if r < 26 else "A" + chr(ord("A") + r - 26)


def best_of(n, f):
    best = float("inf")
    for _ in range(n):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def write_inputs(folder):
    export = os.path.join(folder, "plate1536.csv")
    with open(export, "w") as out:
        out.write("Absorbance 450\n")
        out.write("," + ",".join(str(c + 1) for c in range(COLUMNS)) + "\n")
        for r in range(ROWS):
            values = ",".join(f"{0.05 + (r * COLUMNS + c) % 97 / 50:.4f}" for c in range(COLUMNS))
            out.write(f"{row_letters(r)},{values}\n")
    layout = os.path.join(folder, "layout1536.csv")
    with open(layout, "w") as out:
        out.write("Well,Role,Sample,Compound,Concentration (nM)\n")
        for r in range(ROWS):
            for c in range(COLUMNS):
                well = f"{row_letters(r)}{c + 1}"
                if c == 0:
                    out.write(f"{well},Blank,,,\n")
                elif c == 1:
                    out.write(f"{well},,DMSO {r + 1},,\n")
                else:
                    out.write(f"{well},,,Cpd {r % 8},{10 ** (c % 8)}\n")
    return export, layout


def main():
    with tempfile.TemporaryDirectory() as tmp:
        export, layout = write_inputs(tmp)
        options = json.dumps({"layout": layout, "roles": {"DMSO": "negative"}})
        head = json.loads(native.analyze_json(export, "assay", options)[0])
        assert head["read"]["wells_measured"] == ROWS * COLUMNS, head
        assert head["layout"]["roles"]["negative"] == ROWS, head

        def ours():
            native.analyze_json(export, "assay", options)

        def table_only():
            f = native.open(export)
            f.read_table(0)
            f.close()

        a, b = best_of(20, ours), best_of(20, table_only)
        print(f"1536 wells: assay entry (open, layout, roles, series) {a * 1e3:.2f} ms, "
              f"open + read_table {b * 1e3:.2f} ms (assay / table {a / b:.2f})")


if __name__ == "__main__":
    main()
