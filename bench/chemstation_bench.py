"""Open + read_trace of a synthetic ~500 MB ChemStation .D folder (MB/s), and scans/s over a large
.ms file. No Debian package reads ChemStation files, so there is no peer to run beside it.

    PYTHONPATH=build/python /usr/bin/python3 bench/chemstation_bench.py
"""

import os
import struct
import tempfile
import time

import numpy as np

import tarnwhistle._native as native

CH_FILES = 4
SAMPLES_PER_FILE = 16_000_000  # float64 bodies: 128 MB each
SCANS = 200_000
PAIRS = 100


def text16(buf, at, s):
    buf[at] = len(s)
    raw = s.encode("utf-16-le")
    buf[at + 1:at + 1 + len(raw)] = raw


def long_header(version):
    buf = bytearray(6144)
    buf[0] = len(version)
    buf[1:1 + len(version)] = version.encode()
    text16(buf, 326, version)
    struct.pack_into(">I", buf, 264, 13)
    return buf


def write_ch179(path, n, seed):
    buf = long_header("179")
    struct.pack_into(">ff", buf, 282, 0.0, float(n - 1) * 10.0)
    rng = np.random.default_rng(seed)
    with open(path, "wb") as f:
        f.write(buf)
        f.write(rng.standard_normal(n).astype("<f8").tobytes())


def write_ms(path, scans, pairs):
    buf = bytearray(512)
    buf[0:2] = b"\x012"
    buf[4] = 17
    buf[5:22] = b"MSD Spectral File"
    struct.pack_into(">H", buf, 266, 257)
    struct.pack_into(">I", buf, 278, scans)
    length = 28 + 4 * pairs
    record = np.zeros((scans, length), dtype=np.uint8)
    head = np.zeros(scans, dtype=[("len", ">u2"), ("time", ">u4"), ("pad", "V6"), ("n", ">u2")])
    head["len"] = length // 2
    head["time"] = np.arange(scans, dtype=np.uint32) * 100
    head["n"] = pairs
    record[:, :14] = head.view(np.uint8).reshape(scans, 14)
    mz = (np.arange(pairs, dtype=">u2") * 20 + 1000).view(np.uint8)
    for j in range(pairs):
        record[:, 18 + 4 * j:20 + 4 * j] = mz[2 * j:2 * j + 2]
        record[:, 20 + 4 * j:22 + 4 * j] = [0x10, 0x00]
    with open(path, "wb") as f:
        f.write(buf)
        f.write(record.tobytes())


def best_of(n, f):
    best = float("inf")
    for _ in range(n):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "Big.D")
        os.mkdir(folder)
        for i in range(CH_FILES):
            write_ch179(os.path.join(folder, f"DAD1{chr(65 + i)}.ch"), SAMPLES_PER_FILE, i)
        total = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))

        def open_and_read():
            f = native.open(folder)
            for t in range(CH_FILES):
                f.read_trace(t)
            f.close()

        seconds = best_of(3, open_and_read)
        print(f"open + read_trace of a {total / 1e6:.0f} MB .D ({CH_FILES} float64 .ch files): "
              f"{seconds:.3f} s, {total / 1e6 / seconds:.0f} MB/s")

        ms_path = os.path.join(tmp, "data.ms")
        write_ms(ms_path, SCANS, PAIRS)
        f = native.open(ms_path)

        def list_scans():
            f.scans_json(0, "{}", 0, SCANS)

        seconds = best_of(3, list_scans)
        print(f"scans_json over {SCANS} scans ({os.path.getsize(ms_path) / 1e6:.0f} MB .ms): "
              f"{seconds:.3f} s, {SCANS / seconds:,.0f} scans/s")

        def read_all_spectra():
            for i in range(0, SCANS, 10):
                f.read_spectrum(0, i)

        seconds = best_of(1, read_all_spectra)
        print(f"read_spectrum of every tenth scan: {SCANS // 10 / seconds:,.0f} spectra/s")
        f.close()


if __name__ == "__main__":
    main()
