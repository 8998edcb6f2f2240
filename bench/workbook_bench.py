#!/usr/bin/python3
"""Times openpyxl's read-only mode on the workbook that bench/workbook_bench.cpp reads.

    /usr/bin/python3 bench/workbook_bench.py [WORKBOOK]         time openpyxl (writes it if absent)
    /usr/bin/python3 bench/workbook_bench.py --write WORKBOOK   only write the workbook

The workbook holds one sheet of 50,000 rows by 20 columns (1,000,000 cells): numbers in 18
columns, a shared text and a date in the other two, as a plate-reader export would.
"""
import datetime
import os
import sys
import time

import openpyxl

DEFAULT = '/tmp/tw_workbook_bench.xlsx'
ROWS, COLS = 50_000, 20


def write(path):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet('Plate')
    base = datetime.datetime(2024, 1, 5, 8, 0, 0)
    for r in range(ROWS):
        row = ['well %c%d' % (65 + r % 16, r % 24 + 1), base + datetime.timedelta(seconds=r)]
        row += [(r * 31 + c * 17) % 10007 / 7.0 for c in range(COLS - 2)]
        ws.append(row)
    tmp = path + '.tmp.xlsx'
    wb.save(tmp)
    os.replace(tmp, path)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--write':
        write(sys.argv[2])
        return
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    if not os.path.exists(path):
        write(path)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        wb = openpyxl.load_workbook(path, read_only=True)
        cells = 0
        for ws in wb.worksheets:
            for row in ws.iter_rows(values_only=True):
                cells += sum(1 for v in row if v is not None)
        wb.close()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print('openpyxl read-only: %d cells in %.3f s, %.0f cells/s' % (cells, best, cells / best))


if __name__ == '__main__':
    main()
