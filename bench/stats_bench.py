#!/usr/bin/python3
"""Pixel statistics of one OME-TIFF stack, in one run: tarnwhistle's stats_json(bins=256) next to
tifffile + numpy (min, max, mean, std, percentiles 1/5/50/95/99 and a 256-bin histogram per plane
and over the stack) and next to `vips stats` (min, max, sum, sum of squares, mean and deviation
over the stack; no percentiles or histogram).

    /usr/bin/python3 bench/stats_bench.py [DIR]

DIR defaults to /tmp/tw_stats_bench; the files are written there when absent:
  stack_u16.ome.tif   16 planes (z) of 2048 x 2048 uint16, uncompressed, 512 x 512 tiles
  stack_f32.ome.tif   8 planes (z) of 2048 x 2048 float32, uncompressed, 512 x 512 tiles
Each figure is the best of REPEAT runs (wall time).
"""
import json
import os
import subprocess
import sys
import time

import numpy as np
import tifffile

import tarnwhistle._native as native

DEFAULT = '/tmp/tw_stats_bench'
REPEAT = 3
PERCENTILES = [1, 5, 50, 95, 99]


def write(d):
    os.makedirs(d, exist_ok=True)
    rng = np.random.default_rng(1)
    files = {}
    for name, shape, dtype in (('stack_u16.ome.tif', (16, 2048, 2048), np.uint16),
                               ('stack_f32.ome.tif', (8, 2048, 2048), np.float32)):
        p = os.path.join(d, name)
        if not os.path.exists(p):
            if dtype == np.uint16:
                data = rng.integers(0, 4096, size=shape, dtype=np.uint16)
            else:
                data = rng.normal(100, 20, size=shape).astype(np.float32)
            tifffile.imwrite(p + '.tmp', data, tile=(512, 512), metadata={'axes': 'ZYX'},
                             ome=True, bigtiff=True)
            os.replace(p + '.tmp', p)
        files[name] = p
    return files


def best(f):
    times = []
    for _ in range(REPEAT):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def numpy_stats(path):
    data = tifffile.imread(path)

    def summary(a):
        a = a.astype(np.float64) if a.dtype.kind == 'f' else a
        return (a.min(), a.max(), a.mean(), a.std(), np.percentile(a, PERCENTILES),
                np.histogram(a, 256))

    for plane in data:
        summary(plane)
    summary(data)


def vips_stats(path, out):
    subprocess.run(['vips', 'stats', f'{path}[n=-1]', out], check=True)


def main():
    d = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    files = write(d)
    print(f'threads: {os.cpu_count()} CPUs')
    for name, path in files.items():
        f = native.open(path)
        answer = json.loads(f.stats_json(bins=256))
        assert len(answer['planes']) == tifffile.TiffFile(path).series[0].shape[0]
        tw = best(lambda: f.stats_json(bins=256))
        npy = best(lambda: numpy_stats(path))
        vips = best(lambda: vips_stats(path, os.path.join(d, 'vips_stats.v')))
        size = os.path.getsize(path) / 2**20
        print(f'{name} ({size:.0f} MiB): tarnwhistle {tw * 1e3:.0f} ms, '
              f'tifffile+numpy {npy * 1e3:.0f} ms ({npy / tw:.1f}x), '
              f'vips stats {vips * 1e3:.0f} ms ({vips / tw:.1f}x)')


if __name__ == '__main__':
    main()
