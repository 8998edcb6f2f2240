#!/usr/bin/python3
"""Times the peer decoders (Python bindings of the reference libraries) on the files that
codecs_bench writes into $TMPDIR/tw-codecs-bench, in MB/s of decoded output, for comparison with
the codecs_bench figures. Run codecs_bench first."""
import glob
import lzma
import os
import time
import zlib

DIR = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tw-codecs-bench")
RAW = 16 << 20


def rate(fn, decoded, min_time=1.0):
    fn()
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < min_time:
        fn()
        n += 1
    return decoded * n / (time.perf_counter() - start) / 1e6


def data(name):
    with open(os.path.join(DIR, name), "rb") as f:
        return f.read()


def main():
    rows = []
    z = data("data.zlib")
    rows.append(("zlib (python zlib)", rate(lambda: zlib.decompress(z), RAW)))
    x = data("data.lzma2")
    filters = [dict(id=lzma.FILTER_LZMA2)]
    rows.append(("lzma2 (python lzma)", rate(lambda: lzma.decompress(x, format=lzma.FORMAT_RAW, filters=filters), RAW)))
    try:
        import lz4.block
        l4 = data("data.lz4")
        rows.append(("lz4 (python3-lz4)", rate(lambda: lz4.block.decompress(l4, uncompressed_size=RAW), RAW)))
    except ImportError:
        pass
    try:
        import blosc
        for path in sorted(glob.glob(os.path.join(DIR, "data.blosc.*"))):
            chunk = data(os.path.basename(path))
            rows.append((f"blosc {path.rsplit('.', 1)[1]} (python3-blosc)", rate(lambda: blosc.decompress(chunk), 1 << 20)))
    except ImportError:
        pass
    for name, mbs in rows:
        print(f"{name:40s} {mbs:10.1f} MB/s")


if __name__ == "__main__":
    main()
