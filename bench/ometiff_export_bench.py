"""OME-TIFF export next to its peers, on one image, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/ometiff_export_bench.py [size]

- tiled pyramid: export_ome_tiff(pyramid="mean", tile=512, compression="deflate") against
  `vips tiffsave --tile --pyramid --subifd --compression deflate --bigtiff` (512-pixel tiles);
- strip layout: export_ome_tiff(pyramid="none", compression="deflate") against
  tifffile.imwrite(compression="zlib").

Our times include the export's own read-back verification; the read-back is timed apart as the
time to decode the written file again (through our TIFF reader for the tiled file, through
tifffile for the strips).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import tifffile

import tarnwhistle._native as native


def best_of(n, f):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 8192
    rng = np.random.default_rng(1)
    # A smooth field with noise: compressible like a real micrograph.
    yy, xx = np.mgrid[0:size, 0:size]
    image = ((np.sin(xx / 97.0) + np.cos(yy / 61.0) + 2) * 12000).astype(np.uint16)
    image += rng.integers(0, 64, size=image.shape, dtype=np.uint16)
    mib = image.nbytes / 2**20
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.tif")
        tifffile.imwrite(source, image, tile=(512, 512), photometric="minisblack", metadata=None)
        f = native.open(source)
        ours_tiled = os.path.join(tmp, "ours_tiled.ome.tif")
        t_ours_tiled = best_of(3, lambda: f.export_ome_tiff(ours_tiled, pyramid="mean", tile=512,
                                                             compression="deflate", overwrite=True))

        def reread_tiled():
            g = native.open(ours_tiled)
            g.read_plane(0, 0, 0, 0)
        t_readback_tiled = best_of(3, reread_tiled)

        vips = shutil.which("vips")
        t_vips = None
        if vips:
            out = os.path.join(tmp, "vips.tif")

            def run_vips():
                subprocess.run([vips, "tiffsave", source, out, "--tile", "--tile-width", "512",
                                "--tile-height", "512", "--pyramid", "--subifd", "--compression",
                                "deflate", "--bigtiff"], check=True)
            t_vips = best_of(3, run_vips)

        ours_strip = os.path.join(tmp, "ours_strip.ome.tif")
        t_ours_strip = best_of(3, lambda: f.export_ome_tiff(ours_strip, pyramid="none",
                                                             compression="deflate", overwrite=True))
        t_readback_strip = best_of(3, lambda: tifffile.imread(ours_strip))
        tf_out = os.path.join(tmp, "tifffile.tif")
        t_tifffile = best_of(3, lambda: tifffile.imwrite(tf_out, image, compression="zlib",
                                                         photometric="minisblack"))
        print(f"image {size} x {size} uint16 ({mib:.0f} MiB), {os.cpu_count()} CPUs")
        print(f"tiled mean pyramid, deflate, 512 tiles: ours {t_ours_tiled:.3f} s "
              f"(read-back included; re-reading alone {t_readback_tiled:.3f} s, "
              f"{os.path.getsize(ours_tiled) / 2**20:.1f} MiB)")
        if t_vips is not None:
            print(f"  vips tiffsave --pyramid --subifd: {t_vips:.3f} s "
                  f"({os.path.getsize(out) / 2**20:.1f} MiB); ratio vips/ours {t_vips / t_ours_tiled:.2f}")
        else:
            print("  vips missing (libvips-tools)")
        print(f"strips, deflate: ours {t_ours_strip:.3f} s (read-back included; decoding again "
              f"{t_readback_strip:.3f} s, {os.path.getsize(ours_strip) / 2**20:.1f} MiB)")
        print(f"  tifffile.imwrite(compression='zlib'): {t_tifffile:.3f} s "
              f"({os.path.getsize(tf_out) / 2**20:.1f} MiB); ratio tifffile/ours "
              f"{t_tifffile / t_ours_strip:.2f}")


if __name__ == "__main__":
    main()
