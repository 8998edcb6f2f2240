#!/usr/bin/python3
"""Times explain_json next to info_json on every sample under ../shared/samples that opens, per
file, in one run (explain builds its report from the same summary, so it should cost little more).

    PYTHONPATH=build/python /usr/bin/python3 bench/explain_bench.py [RUNS]
"""
import os
import sys

import tarnwhistle._native as native

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fcs_bench import best  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples")



def candidates():
    for family in sorted(os.listdir(SAMPLES)):
        folder = os.path.join(SAMPLES, family)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".txt", ".md")):
                yield os.path.join(folder, name)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    total_info = total_explain = 0.0
    print(f"{'file':48} {'info_json':>10} {'explain_json':>13} {'ratio':>6}")
    for path in candidates():
        try:
            f = native.open(path)
            f.info_json()
        except Exception:
            continue
        a = best(f.info_json, runs)
        b = best(f.explain_json, runs)
        total_info += a
        total_explain += b
        print(f"{os.path.relpath(path, SAMPLES)[:48]:48} {a * 1e3:8.2f} ms {b * 1e3:10.2f} ms {b / a:6.2f}")
    print(f"{'all files':48} {total_info * 1e3:8.2f} ms {total_explain * 1e3:10.2f} ms "
          f"{total_explain / total_info:6.2f}")


if __name__ == "__main__":
    main()
