#!/usr/bin/python3
"""Times Python's zipfile on the archive that bench/zip_bench.cpp reads, for comparison.

    /usr/bin/python3 bench/zip_bench.py [ARCHIVE]         time zipfile (writes ARCHIVE if absent)
    /usr/bin/python3 bench/zip_bench.py --write ARCHIVE   only write the archive

The archive holds 2,000 small deflated members (about 1 KiB of text each) and one large deflated
member (about 40 MiB of CSV-like lines).
"""
import os
import sys
import time
import zipfile

DEFAULT = '/tmp/tw_zip_bench.zip'
SMALL = 2000


def write(path):
    tmp = path + '.tmp'
    with zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(SMALL):
            text = ''.join('member %d line %d value %d\n' % (i, k, (i * 31 + k * 17) % 1000)
                           for k in range(40))
            z.writestr('small/m%05d.txt' % i, text)
        large = b''.join(b'%d,%d,%d\n' % (i, (i * 7919) % 100003, i % 977)
                         for i in range(3_000_000))
        z.writestr('large.csv', large)
    os.replace(tmp, path)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    args = sys.argv[1:]
    if args and args[0] == '--write':
        write(args[1])
        return
    path = args[0] if args else DEFAULT
    if not os.path.exists(path):
        write(path)
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if n.startswith('small/')]
        large_size = z.getinfo('large.csv').file_size

    def open_only():
        zipfile.ZipFile(path).close()

    def small():
        with zipfile.ZipFile(path) as z:
            for n in names:
                z.read(n)

    def large():
        with zipfile.ZipFile(path) as z:
            z.read('large.csv')

    t_open = best(open_only, 20)
    t_small = best(small, 5)
    t_large = best(large, 5)
    print('python zipfile on %s' % path)
    print('  open (%d members):        %8.3f ms' % (len(names) + 1, t_open * 1e3))
    print('  read %d small members: %8.3f ms  (%.2f us per member, open included)'
          % (len(names), t_small * 1e3, t_small / len(names) * 1e6))
    print('  read large member:        %8.3f ms  (%.0f MiB/s of output)'
          % (t_large * 1e3, large_size / t_large / 2**20))


if __name__ == '__main__':
    main()
