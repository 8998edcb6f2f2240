"""Open + info of a 5,000-page TIFF and the per-call cost of small plane reads, next to tifffile.

    PYTHONPATH=build/python /usr/bin/python3 bench/tiff_open_bench.py
"""

import os
import tempfile
import time

import numpy as np
import tifffile

import tarnwhistle._native as native

PAGES = 5000


def best_of(n, f):
    best = float("inf")
    for _ in range(n):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "pages.tif")
        with tifffile.TiffWriter(path) as out:
            for i in range(PAGES):
                out.write(np.full((64, 64), i % 65536, dtype=np.uint16), contiguous=False)

        def ours_open():
            f = native.open(path)
            f.info_json()
            f.close()

        def peer_open():
            with tifffile.TiffFile(path) as t:
                _ = [p.shape for p in t.pages]

        a, b = best_of(3, ours_open), best_of(3, peer_open)
        print(f"open + info of {PAGES} pages: ours {a * 1e3:.1f} ms, tifffile {b * 1e3:.1f} ms "
              f"(ratio {b / a:.2f})")

        f = native.open(path)
        image = 0
        count = 2000
        ours = best_of(3, lambda: [f.read_plane(image, 0, z, 0) for z in range(count)]) / count
        with tifffile.TiffFile(path) as t:
            pages = t.pages
            peer = best_of(3, lambda: [pages[z].asarray() for z in range(count)]) / count
        print(f"read_plane of a 64x64 uint16 page: ours {ours * 1e6:.1f} µs per call, "
              f"tifffile {peer * 1e6:.1f} µs (ratio {peer / ours:.2f})")


if __name__ == "__main__":
    main()
