#!/usr/bin/python3
"""Reads every frame of a generated 2,000-frame DCIMG file (version 0x1000000, 256 x 256 uint16,
32-byte trailers) through read_plane, next to numpy memmap slicing of the same bytes (each frame
copied out of the map), in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/dcimg_bench.py [FRAMES] [RUNS]
"""
import os
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarnwhistle._native as native  # noqa: E402
from fcs_bench import best  # noqa: E402

W = H = 256
TRAILER = 32
DATA = 1024


def write(path, frames):
    frame = W * H * 2
    head = bytearray(232)
    head[0:8] = b"DCIMG\0\0\0"
    struct.pack_into("<I", head, 8, 0x1000000)
    struct.pack_into("<III", head, 32, 1, frames, 232)
    session = bytearray(DATA)
    struct.pack_into("<I", session, 60, frames)
    struct.pack_into("<I", session, 64, 2)
    struct.pack_into("<IIII", session, 72, W, H, 2 * W, frame)
    struct.pack_into("<Q", session, 96, DATA)
    struct.pack_into("<I", session, 116, frame + TRAILER)
    struct.pack_into("<I", session, 124, TRAILER)
    rng = np.random.default_rng(1)
    total = 232 + DATA + frames * (frame + TRAILER)
    struct.pack_into("<Q", session, 0, total - 232)
    struct.pack_into("<Q", head, 48, total)
    with open(path, "wb") as f:
        f.write(head + session)
        for i in range(frames):
            f.write(rng.integers(0, 65535, W * H, dtype="<u2").tobytes())
            f.write(struct.pack("<III", i, 1000, i) + bytes(TRAILER - 12))


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.dcimg")
        write(path, frames)
        f = native.open(path)
        stride = W * H * 2 + TRAILER
        mm = np.memmap(path, dtype=np.uint8, mode="r", offset=232 + DATA, shape=(frames, stride))

        def ours():
            for t in range(frames):
                f.read_plane(0, 0, 0, t)

        def peer():
            for t in range(frames):
                np.array(mm[t, :W * H * 2].view("<u2").reshape(H, W))

        w, h, s, dtype, data = f.read_plane(0, 0, 0, frames - 1)
        assert np.array_equal(np.frombuffer(data, dtype).reshape(H, W), mm[frames - 1, :W * H * 2].view("<u2").reshape(H, W))
        a, b = best(ours, runs), best(peer, runs)
        mib = frames * W * H * 2 / 2**20
        print(f"{frames} frames of {W} x {H} uint16 ({mib:.0f} MiB)")
        print(f"  tarnwhistle read_plane        {a * 1e3:8.1f} ms  ({mib / a:7.0f} MiB/s)")
        print(f"  numpy memmap slice + copy     {b * 1e3:8.1f} ms  ({mib / b:7.0f} MiB/s)")
        print(f"  ratio                         {a / b:8.2f}x")


if __name__ == "__main__":
    main()
