#!/usr/bin/python3
"""Whole-plane and region decode speed, ours next to tifffile, at 16 threads and at 1, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/plane_speed.py [DIR]

Writes the files into DIR (default /tmp/tw_plane_speed) when they are missing:
  deflate_tiles.tif   8192 x 8192 uint16, deflate + horizontal predictor, 512 x 512 tiles
  raw_tiles.tif       8192 x 8192 uint16, uncompressed, 512 x 512 tiles
  raw_strips.tif      8192 x 8192 uint16, uncompressed, 64-row strips
  lzw_tiles.tif       8192 x 8192 uint16, LZW + horizontal predictor, 512 x 512 tiles (tiffcp;
                      Debian's tifffile cannot decode LZW, so only ours is timed)
  big_deflate.tif     32768 x 32768 uint8, deflate, 512 x 512 tiles (TW_PLANE_SPEED_BIG sets
                      another size, for machines short of disk)
and times, best of REPEAT: read_plane through the module and tifffile.imread(maxworkers=N); 64
random 1024 x 1024 regions of big_deflate.tif (ours: read_plane with a region, a fresh handle per
round so the chunk cache starts empty; tifffile: the tiles that meet each region decoded by
page.decode); and, as the machine's own limits, a memcpy of 128 MiB into a touched buffer and a
fill of a fresh one. Our thread count is fixed per process (TARNWHISTLE_NUM_THREADS), so each
thread count runs in a child process of this script. Page-cache-warm reads: the files were just
written or read.
"""
import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import tifffile

DEFAULT = '/tmp/tw_plane_speed'
SIZE = 8192
BIG = int(os.environ.get('TW_PLANE_SPEED_BIG', '32768'))
REGIONS = 64
REPEAT = 5
THREADS = [16, 1]
PLANES = ['deflate_tiles.tif', 'raw_tiles.tif', 'raw_strips.tif', 'lzw_tiles.tif']


def picture(h, w, dtype, seed):
    rng = np.random.default_rng(seed)
    y = np.arange(h, dtype=np.uint32)[:, None]
    x = np.arange(w, dtype=np.uint32)[None, :]
    base = (x * 3 + y * 5) % 4000
    return (base + rng.integers(0, 64, size=(h, w), dtype=np.uint32)).astype(dtype)


def write_once(path, writer):
    if not os.path.exists(path):
        writer(path + '.tmp')
        os.replace(path + '.tmp', path)


def write(d):
    os.makedirs(d, exist_ok=True)
    image = None

    def plane():
        nonlocal image
        if image is None:
            image = picture(SIZE, SIZE, np.uint16, 1)
        return image

    write_once(os.path.join(d, 'deflate_tiles.tif'), lambda p: tifffile.imwrite(
        p, plane(), tile=(512, 512), compression='zlib', predictor=2, maxworkers=16))
    write_once(os.path.join(d, 'raw_tiles.tif'),
               lambda p: tifffile.imwrite(p, plane(), tile=(512, 512)))
    write_once(os.path.join(d, 'raw_strips.tif'),
               lambda p: tifffile.imwrite(p, plane(), rowsperstrip=64))
    if shutil.which('tiffcp'):
        write_once(os.path.join(d, 'lzw_tiles.tif'), lambda p: subprocess.run(
            ['tiffcp', '-c', 'lzw:2', '-t', '-w', '512', '-l', '512',
             os.path.join(d, 'raw_tiles.tif'), p], check=True))

    def big(p):
        band = 4096

        def tiles():
            for y0 in range(0, BIG, band):
                block = (picture(band, BIG, np.uint16, y0) // 16).astype(np.uint8)
                for ty in range(0, band, 512):
                    for tx in range(0, BIG, 512):
                        yield block[ty:ty + 512, tx:tx + 512]

        tifffile.imwrite(p, tiles(), shape=(BIG, BIG), dtype=np.uint8, tile=(512, 512),
                         compression='zlib', maxworkers=16, bigtiff=True)

    write_once(os.path.join(d, 'big_deflate.tif'), big)


def region_places(size):
    """Fixed pseudo-random places: a 64-bit LCG."""
    state = 12345
    out = []
    for _ in range(REGIONS):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        x = (state >> 33) % (size - 1024)
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        y = (state >> 33) % (size - 1024)
        out.append((int(x), int(y)))
    return out


def best(f, repeat=REPEAT):
    times = []
    n = 0
    for _ in range(repeat):
        t = time.perf_counter()
        n = f()
        times.append(time.perf_counter() - t)
    return n / min(times) / 1e6


def peer_region(tif, page, x, y, w, h):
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


def child(d, threads):
    """Times everything at one thread count; prints one JSON object."""
    import tarnwhistle._native as native
    rows = {}
    for name in PLANES:
        path = os.path.join(d, name)
        if not os.path.exists(path):
            continue
        f = native.open(path)

        def ours():
            return f.read_plane(0, 0, 0, 0)[4].nbytes

        reference = tifffile.imread(path, maxworkers=threads) if name != 'lzw_tiles.tif' else None
        if reference is not None:
            got = np.asarray(f.read_plane(0, 0, 0, 0)[4]).view(reference.dtype)
            assert np.array_equal(got.reshape(reference.shape), reference), name
        rows[name] = {'ours': best(ours)}
        if reference is not None:
            rows[name]['tifffile'] = best(
                lambda: tifffile.imread(path, maxworkers=threads).nbytes)
        f.close()

    path = os.path.join(d, 'big_deflate.tif')
    places = region_places(BIG)

    def ours_regions():
        f = native.open(path)
        n = sum(f.read_plane(0, 0, 0, 0, region=(x, y, 1024, 1024))[4].nbytes
                for x, y in places)
        f.close()
        return n

    rows['regions'] = {'ours': best(ours_regions, 3)}
    if threads == 1:
        with tifffile.TiffFile(path) as tif:
            page = tif.pages[0]
            rows['regions']['tifffile'] = best(
                lambda: sum(peer_region(tif, page, x, y, 1024, 1024).nbytes for x, y in places), 2)
    print(json.dumps(rows))


def machine_limits():
    n = 128 << 20
    src = np.ones(n, np.uint8)
    dst = np.empty(n, np.uint8)
    dst.fill(0)

    def copy():
        np.copyto(dst, src)
        return n

    def fresh_fill():
        a = np.empty(n, np.uint8)
        a.fill(1)
        return n

    return best(copy), best(fresh_fill)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == '--child':
        child(sys.argv[2], int(sys.argv[3]))
        return
    d = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    write(d)
    for name in PLANES + ['big_deflate.tif']:  # warm the page cache
        p = os.path.join(d, name)
        if os.path.exists(p):
            with open(p, 'rb') as f:
                while f.read(64 << 20):
                    pass
    results = {}
    for threads in THREADS:
        env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
        run = subprocess.run([sys.executable, __file__, '--child', d, str(threads)], env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f'the run at {threads} threads failed:\n{run.stderr}')
        results[threads] = json.loads(run.stdout.strip().splitlines()[-1])
    copy, fill = machine_limits()
    print(f'load average at the end: {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs')
    print(f'memcpy 128 MiB into a touched buffer: {copy:8.0f} MB/s; '
          f'fill of a fresh buffer: {fill:8.0f} MB/s')
    print(f'{"file":<18} {"threads":>7} {"ours MB/s":>10} {"tifffile":>10} {"ratio":>6} '
          f'{"÷memcpy":>8}')
    for name in PLANES + ['regions']:
        for threads in THREADS:
            row = results[threads].get(name)
            if row is None:
                continue
            ours = row['ours']
            peer = row.get('tifffile')
            if name == 'regions' and peer is None:
                peer = results[1]['regions'].get('tifffile')
            peer_text = f'{peer:10.0f}' if peer else f'{"-":>10}'
            ratio = f'{ours / peer:6.2f}' if peer else f'{"-":>6}'
            print(f'{name:<18} {threads:>7} {ours:10.0f} {peer_text} {ratio} {ours / copy:8.2f}')


if __name__ == '__main__':
    main()
