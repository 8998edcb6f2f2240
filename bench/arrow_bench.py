#!/usr/bin/python3
"""Times to_arrow of a large table (an FCS file of 10^6 events × 12 float parameters) next to
read_table of the same table, in one run. to_arrow converts every column to its Arrow type and
hands the buffers over without a copy; read_table hands one float64 array. Where pyarrow is not
installed, a minimal consumer (bench/arrow_consumer) takes the structures over instead.

    PYTHONPATH=build/python /usr/bin/python3 bench/arrow_bench.py [EVENTS] [RUNS]
"""
import os
import resource
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
try:
    import pyarrow  # noqa: F401
    CONSUMER = "pyarrow"
except ImportError:
    sys.path.insert(0, os.path.join(HERE, "arrow_consumer"))
    import pyarrow  # noqa: F401
    CONSUMER = "minimal C-interface consumer (pyarrow is not installed)"

import tarnwhistle._native as native
from fcs_bench import PARAMS, best, write


def main():
    events = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.fcs")
        write(path, events)
        f = native.open(path)
        table = best(lambda: f.read_table(0), runs)
        arrow = best(lambda: f.to_arrow(table=0), runs)
        rows = f.to_arrow(table=0).num_rows
        assert rows == events
        print(f"{events} events × {PARAMS} float32 parameters; consumer: {CONSUMER}")
        print(f"  read_table            {table * 1e3:8.1f} ms")
        print(f"  to_arrow(table=0)     {arrow * 1e3:8.1f} ms  ({arrow / table:.2f}× read_table)")
        print(f"  peak RSS              {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:8.0f} MiB")


if __name__ == "__main__":
    main()
