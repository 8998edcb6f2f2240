"""OME-Zarr export next to python3-zarr 2.13, on one stack, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/omezarr_export_bench.py [planes] [size]

export_ome_zarr(pyramid="none", chunk=512, compression="deflate") against zarr 2.13 writing the
same (1, planes, 1, size, size) uint16 array in the same 512 x 512 chunks with numcodecs
GZip(level=5), at 1 and 16 threads (ours: TARNWHISTLE_NUM_THREADS, each count in its own process
since the pool is sized at first use; zarr: a thread pool storing one plane per task). Both sides
read the source planes from the same uncompressed TIFF; our time also includes the export's
read-back of every plane.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import tifffile
import zarr
from numcodecs import GZip

OURS = r"""
import sys, time, tarnwhistle._native as native
source, out = sys.argv[1], sys.argv[2]
f = native.open(source)
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    f.export_ome_zarr(out, pyramid="none", chunk=512, compression="deflate", overwrite=True)
    best = min(best, time.perf_counter() - t)
print(best)
"""


def ours(source, out, threads):
    env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
    done = subprocess.run([sys.executable, "-c", OURS, source, out], env=env,
                          capture_output=True, text=True, check=True)
    return float(done.stdout.strip())


def peer(source, out, threads, shape):
    best = 1e9
    for _ in range(3):
        t = time.perf_counter()
        z = zarr.open(zarr.DirectoryStore(out), mode="w", shape=shape, dtype="<u2",
                      chunks=(1, 1, 1, 512, 512), compressor=GZip(level=5), fill_value=0)
        with tifffile.TiffFile(source) as tif:
            def store(i):
                z[0, i, 0] = tif.pages[i].asarray()
            if threads == 1:
                for i in range(shape[1]):
                    store(i)
            else:
                # Pages are read under one lock; tifffile's file handle is shared.
                pages = [tif.pages[i] for i in range(shape[1])]
                def task(i):
                    z[0, i, 0] = pages[i].asarray(lock=lock)
                with ThreadPoolExecutor(threads) as pool:
                    list(pool.map(task, range(shape[1])))
        best = min(best, time.perf_counter() - t)
    return best


import threading  # noqa: E402

lock = threading.RLock()


def main():
    planes = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
    rng = np.random.default_rng(1)
    yy, xx = np.mgrid[0:size, 0:size]
    base = ((np.sin(xx / 97.0) + np.cos(yy / 61.0) + 2) * 12000).astype(np.uint16)
    stack = np.stack([base + rng.integers(0, 64, size=base.shape, dtype=np.uint16) + 7 * i
                      for i in range(planes)])
    shape = (1, planes, 1, size, size)
    mib = stack.nbytes / 2**20
    print(f"{planes} planes of {size} x {size} uint16 ({mib:.0f} MiB), 512 x 512 gzip-5 chunks")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.tif")
        tifffile.imwrite(source, stack, photometric="minisblack", metadata=None)
        for threads in (1, 16):
            t_ours = ours(source, os.path.join(tmp, "ours.zarr"), threads)
            t_peer = peer(source, os.path.join(tmp, "peer.zarr"), threads, shape)
            print(f"threads {threads:2}: tarnwhistle {t_ours:.3f} s ({mib / t_ours:.0f} MiB/s), "
                  f"zarr {zarr.__version__} {t_peer:.3f} s ({mib / t_peer:.0f} MiB/s), "
                  f"ratio {t_peer / t_ours:.2f}x")
        check = zarr.open(zarr.DirectoryStore(os.path.join(tmp, "peer.zarr")), mode="r")
        assert np.array_equal(check[0, :, 0], stack)
        print(json.dumps({"verified_peer_store": True}))


if __name__ == "__main__":
    main()
