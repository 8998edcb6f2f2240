"""The main job on a sample: open a plate-reader export, print what was found and the first rows
of its long table."""

import json
import os
import sys

import tarnwhistle._native as native

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "shared", "samples", "plate",
                      "absorbance_endpoint_single_plate_example_01.csv")


def main(path):
    formats = json.loads(native.formats_json())["formats"]
    print(f"tarnwhistle._native {native.__version__}: "
          f"{len(formats)} format(s): {', '.join(f['id'] for f in formats)}")
    detected = json.loads(native.detect_json(path))
    print(f"\n{os.path.normpath(path)}\n  detected as {detected['format']} ({detected['confidence']})")
    f = native.open(path)
    info = json.loads(f.info_json())
    assurance = info.get("assurance", {})
    print(f"  {len(info.get('tables', []))} table(s); assurance: {assurance.get('level')}")
    for table in info.get("tables", []):
        print(f"  table {table['index']} {table.get('name', '')!r}: {table['row_count']} rows, "
              f"columns {', '.join(c['name'] for c in table['columns'])}")
    rows, cols, values = f.read_table(0, 0, 8)
    table = info["tables"][0]
    names = [c["name"] for c in table["columns"]]
    wells = table["columns"][0].get("extra", {}).get("categories", [])
    print("\n  " + "  ".join(f"{n:>13}" for n in names))
    for r in range(rows):
        cells = []
        for c in range(cols):
            v = values[c * rows + r]
            if names[c] == "well" and int(v) < len(wells):
                cells.append(f"{wells[int(v)]:>13}")
            else:
                cells.append(f"{v:>13.6g}")
        print("  " + "  ".join(cells))
    check = json.loads(f.check_json())
    print(f"\n  check: ok={check['ok']}, {len(check['findings'])} finding(s)")
    f.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else SAMPLE)
