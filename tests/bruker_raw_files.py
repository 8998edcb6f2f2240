"""Bruker RAW files written byte by byte for the tests: RAW1.01 and RAW4.00 layouts."""

import struct

def raw1(ranges, count=None, date=b"02/31/99", time=b"10:05:00", user=b"ann", sample=b"S1", anode=b"Cu",
         waves=(1.5406, 1.54439, 1.39222, 0.5), radius=217.5):
    h = bytearray(712)
    h[0:7] = b"RAW1.01"
    struct.pack_into("<I", h, 12, len(ranges) if count is None else count)
    h[16:16 + len(date)] = date
    h[26:26 + len(time)] = time
    h[36:36 + len(user)] = user
    h[326:326 + len(sample)] = sample
    h[608:608 + len(anode)] = anode
    struct.pack_into("<f", h, 564, radius)
    struct.pack_into("<4d", h, 624, *waves)
    out = bytes(h)
    for r in ranges:
        out += raw1_range(**r)
    return out

def raw1_range(values, start=10.0, step=0.02, code=0, bits=0, record=None, header=304, extra=b"", two_theta=None,
               step_time=1.5, kv=40, ma=40, declared_header=None):
    record = record if record is not None else 4 + 8 * bin(bits).count("1")
    h = bytearray(header)
    struct.pack_into("<II", h, 0, declared_header or header, len(values))
    struct.pack_into("<d", h, 8, start / 2)
    struct.pack_into("<d", h, 0x10, start)
    struct.pack_into("<ffff", h, 100, 1000.0, 2.0, 0.1, 0.9)
    struct.pack_into("<d", h, 0xB0, step)
    struct.pack_into("<fI", h, 0xC0, step_time, code)
    struct.pack_into("<II", h, 0xE0, kv, ma)
    struct.pack_into("<d", h, 0xF0, 1.5406)
    struct.pack_into("<III", h, 0xF8, bits, record, len(extra))
    data = b""
    for i, v in enumerate(values):
        rec = struct.pack("<f", v)
        if two_theta is not None:
            rec += struct.pack("<d", two_theta[i])
        data += rec.ljust(record, b"\0")
    return bytes(h) + extra + data

def raw4(ranges, texts=(), instruments=(), date=b"04/15/2019", time=b"10:20:30", tail=b""):
    h = bytearray(61)
    h[0:7] = b"RAW4.00"
    h[12:12 + len(date)] = date
    h[24:24 + len(time)] = time
    out = bytes(h)
    for name, value in texts:
        rec = bytearray(36)
        struct.pack_into("<II", rec, 0, 10, 36 + len(value))
        rec[12:12 + len(name)] = name
        out += bytes(rec) + value
    for anode, waves in instruments:
        rec = bytearray(120)
        struct.pack_into("<II", rec, 0, 30, 120)
        struct.pack_into("<5d", rec, 72, *waves)
        rec[116:116 + len(anode)] = anode
        out += bytes(rec)
    for r in ranges:
        out += raw4_range(**r)
    return out + tail

def raw4_range(values, start=10.0, step=0.02, scan_type=b"Locked Coupled", record=4, drives=(), second=None,
               kv=40.0, ma=40.0):
    block = b""
    for name, flag, position in drives:
        rec = bytearray(64)
        struct.pack_into("<III", rec, 0, 50, 64, flag)
        rec[12:12 + len(name)] = name
        struct.pack_into("<d", rec, 0x38, position)
        block += bytes(rec)
    h = bytearray(160)
    struct.pack_into("<I", h, 0, 0)
    h[0x20:0x20 + len(scan_type)] = scan_type
    struct.pack_into("<ddI", h, 0x48, start, step, len(values))
    struct.pack_into("<ff", h, 0x64, kv, ma)
    struct.pack_into("<d", h, 0x70, 1.5406)
    struct.pack_into("<II", h, 0x88, record, len(block))
    data = b""
    for i, v in enumerate(values):
        rec = struct.pack("<f", v)
        if record == 8:
            rec += struct.pack("<f", second[i] if second else 0.0)
        data += rec.ljust(record, b"\0")
    return bytes(h) + block + data
