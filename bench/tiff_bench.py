#!/usr/bin/python3
"""Times tifffile on the files that bench/tiff_bench.cpp reads, for comparison.

    /usr/bin/python3 bench/tiff_bench.py [DIR]          time tifffile (writes the files if absent)
    /usr/bin/python3 bench/tiff_bench.py --write DIR    only write the files

DIR defaults to /tmp/tw_tiff_bench. The files:
  deflate_8k.tif   8192 x 8192 uint16, deflate with horizontal predictor, 512 x 512 tiles
  strips_4k.tif    4096 x 4096 uint16, uncompressed, 64-row strips
  tiled_big.tif    SIZE x SIZE uint8, deflate, 512 x 512 tiles (SIZE = 32768, or
                   TW_TIFF_BENCH_BIG when set, for machines short of disk)
Region reads: 1024 x 1024 rectangles at fixed pseudo-random places of tiled_big.tif, read by
decoding only the tiles that meet them (tifffile has no region read of its own, so this script
reads and decodes the tiles through tifffile's page.decode).
"""
import os
import sys
import time

import numpy as np
import tifffile

DEFAULT = '/tmp/tw_tiff_bench'
BIG = int(os.environ.get('TW_TIFF_BENCH_BIG', '32768'))
REGIONS = 64


def picture(h, w, dtype, seed):
    rng = np.random.default_rng(seed)
    y = np.arange(h, dtype=np.uint32)[:, None]
    x = np.arange(w, dtype=np.uint32)[None, :]
    base = (x * 3 + y * 5) % 4000
    return (base + rng.integers(0, 64, size=(h, w), dtype=np.uint32)).astype(dtype)


def write(d):
    os.makedirs(d, exist_ok=True)
    p = os.path.join(d, 'deflate_8k.tif')
    if not os.path.exists(p):
        tifffile.imwrite(p + '.tmp', picture(8192, 8192, np.uint16, 1), tile=(512, 512),
                         compression='zlib', predictor=2, maxworkers=16)
        os.replace(p + '.tmp', p)
    p = os.path.join(d, 'strips_4k.tif')
    if not os.path.exists(p):
        tifffile.imwrite(p + '.tmp', picture(4096, 4096, np.uint16, 2), rowsperstrip=64)
        os.replace(p + '.tmp', p)
    p = os.path.join(d, 'tiled_big.tif')
    if not os.path.exists(p):
        band = 4096

        def tiles():
            for y0 in range(0, BIG, band):
                block = (picture(band, BIG, np.uint16, y0) // 16).astype(np.uint8)
                for ty in range(0, band, 512):
                    for tx in range(0, BIG, 512):
                        yield block[ty:ty + 512, tx:tx + 512]

        tifffile.imwrite(p + '.tmp', tiles(), shape=(BIG, BIG), dtype=np.uint8, tile=(512, 512),
                         compression='zlib', maxworkers=16, bigtiff=True)
        os.replace(p + '.tmp', p)


def region_places(size):
    """The same places as the C++ benchmark: a 64-bit LCG."""
    state = 12345
    out = []
    for _ in range(REGIONS):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        x = (state >> 33) % (size - 1024)
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        y = (state >> 33) % (size - 1024)
        out.append((int(x), int(y)))
    return out


def read_region(tif, page, x, y, w, h):
    out = np.zeros((h, w), page.dtype)
    tw, th = page.tilewidth, page.tilelength
    across = (page.imagewidth + tw - 1) // tw
    fh = tif.filehandle
    for ty in range(y // th, (y + h - 1) // th + 1):
        for tx in range(x // tw, (x + w - 1) // tw + 1):
            i = ty * across + tx
            fh.seek(page.dataoffsets[i])
            data = fh.read(page.databytecounts[i])
            tile = page.decode(data, i)[0].reshape(th, tw)
            x0, x1 = max(x, tx * tw), min(x + w, tx * tw + tw)
            y0, y1 = max(y, ty * th), min(y + h, ty * th + th)
            out[y0 - y:y1 - y, x0 - x:x1 - x] = tile[y0 - ty * th:y1 - ty * th,
                                                    x0 - tx * tw:x1 - tx * tw]
    return out


def best(f, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        n = f()
        times.append(time.perf_counter() - t)
    return n, min(times)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--write':
        write(sys.argv[2] if len(sys.argv) > 2 else DEFAULT)
        return
    d = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    write(d)
    for name in ['deflate_8k.tif', 'strips_4k.tif']:
        for workers in [16, 1]:
            n, t = best(lambda: tifffile.imread(os.path.join(d, name), maxworkers=workers).nbytes)
            print(f'tifffile {name:<16} whole plane  workers={workers:<2} '
                  f'{n / t / 1e6:8.0f} MB/s ({t * 1e3:.1f} ms)')
    with tifffile.TiffFile(os.path.join(d, 'tiled_big.tif')) as tif:
        page = tif.pages[0]
        places = region_places(page.imagewidth)

        def regions():
            return sum(read_region(tif, page, x, y, 1024, 1024).nbytes for x, y in places)

        n, t = best(regions, 1)
        print(f'tifffile tiled_big.tif    {REGIONS} regions 1024^2 workers=1  '
              f'{n / t / 1e6:8.0f} MB/s ({t * 1e3 / REGIONS:.1f} ms per region)')


if __name__ == '__main__':
    main()
