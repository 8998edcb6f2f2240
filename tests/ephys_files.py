"""Axon ABF 1/2, ATF and Blackrock NSx/NEV files written byte by byte from their header layouts,
for the electrophysiology tests."""

import struct

import numpy as np


def put(buf, at, fmt, *values):
    struct.pack_into("<" + fmt, buf, at, *values)


def text(buf, at, width, s):
    raw = s.encode("latin-1")[:width]
    buf[at:at + width] = raw + b"\x00" * (width - len(raw))


def abf1(samples, channels=2, mode=3, sweeps=1, header=2048, fmt="h", interval=50.0,
         names=("Vm", "Im"), units=("mV", "pA"), gains=None, synch=None, epochs=None,
         telegraph_gain=None, date=990102, seconds=3723):
    """An ABF 1 file: `samples` is the interleaved data (one array of all channels)."""
    data = np.asarray(samples, dtype="<i2" if fmt == "h" else "<f4").tobytes()
    pointer = header // 512
    buf = bytearray(header)
    buf[0:4] = b"ABF "
    put(buf, 4, "f", 1.83 if header == 6144 else 1.5)
    put(buf, 8, "h", mode)
    put(buf, 10, "i", len(samples))
    put(buf, 16, "i", sweeps)
    put(buf, 20, "i", date)
    put(buf, 24, "i", seconds)
    put(buf, 40, "i", pointer)
    put(buf, 32, "f", 1.83 if header == 6144 else 1.5)
    put(buf, 36, "h", 1)
    put(buf, 100, "h", 0 if fmt == "h" else 1)
    put(buf, 120, "h", channels)
    put(buf, 138, "i", len(samples) // max(sweeps, 1))
    put(buf, 146, "iii", sweeps, 1, 1)
    put(buf, 122, "f", interval)
    put(buf, 244, "f", 10.0)
    put(buf, 252, "i", 32768)
    text(buf, 294, 16, "Clampex")
    for i in range(16):
        put(buf, 378 + 2 * i, "h", i)
        put(buf, 410 + 2 * i, "h", i if i < channels else -1)
        g = gains[i] if gains and i < len(gains) else (1.0, 1.0, 0.0, 1.0, 0.0)
        put(buf, 730 + 4 * i, "f", g[0])
        put(buf, 922 + 4 * i, "f", g[1])
        put(buf, 986 + 4 * i, "f", g[2])
        put(buf, 1050 + 4 * i, "f", g[3])
        put(buf, 1114 + 4 * i, "f", g[4])
    for i, (n, u) in enumerate(zip(names, units)):
        text(buf, 442 + 10 * i, 10, n)
        text(buf, 602 + 8 * i, 8, u)
    text(buf, 1306, 10, "Cmd0")
    text(buf, 1346, 8, "mV")
    put(buf, 1394, "f", -80.0)
    blocks = []
    if header == 6144:
        if telegraph_gain is not None:
            put(buf, 4512, "h", 1)
            put(buf, 4576, "f", telegraph_gain)
        if epochs:
            put(buf, 2296, "h", 1)
            put(buf, 2300, "h", 1)
            for n, (kind, level, dur) in enumerate(epochs):
                put(buf, 2308 + 2 * n, "h", kind)
                put(buf, 2348 + 4 * n, "f", level)
                put(buf, 2508 + 4 * n, "i", dur)
        text(buf, 4898, 256, "C:\\protocols\\IV steps.pro")
    out = bytes(buf) + data
    if synch is not None:
        out += b"\x00" * ((-len(out)) % 512)
        put_at = len(out) // 512
        body = b"".join(struct.pack("<ii", s, n) for s, n in synch)
        hdr = bytearray(out[:header])
        put(hdr, 92, "i", put_at)
        put(hdr, 96, "i", len(synch))
        out = bytes(hdr) + out[header:] + body
    return out


def abf2(samples, channels=2, mode=5, sweeps=1, fmt="h", interval=100.0, synch=None,
         epochs=(), tags=(), names=("IN 0", "IN 1"), units=("mV", "pA"), gains=None,
         telegraph=None, data_count=None, waveform=True):
    """An ABF 2 file with protocol, ADC, DAC, epoch-per-DAC, strings, synch array, tag and data
    sections; `epochs` are (kind, level, level_step, duration, duration_step) for DAC 0."""
    strings = ["Clampex", "C:\\p\\steps.pro", "a comment", "Cmd 0", "mV"]
    for n, u in zip(names, units):
        strings += [n, u]
    index = {s: i + 1 for i, s in enumerate(strings)}
    blob = b"SSCH" + struct.pack("<II", 1, len(strings)) + b"\x00" * 8
    blob += b"".join(s.encode("latin-1") + b"\x00" for s in strings)

    sections = {}
    blocks = bytearray()

    def add(name, body, entry_size, count):
        nonlocal blocks
        at = 1 + len(blocks) // 512
        blocks += body + b"\x00" * ((-len(body)) % 512)
        sections[name] = (at, entry_size, count)

    proto = bytearray(512)
    put(proto, 0, "h", mode)
    put(proto, 2, "f", interval)
    put(proto, 14, "f", 0.0)
    put(proto, 110, "f", 10.0)
    put(proto, 118, "i", 32768)
    put(proto, 132, "i", index["a comment"])
    add("protocol", proto, 512, 1)
    adc = bytearray(128 * channels)
    for i in range(channels):
        o = 128 * i
        put(adc, o, "h", i)
        g = gains[i] if gains else (1.0, 1.0, 0.0, 1.0, 0.0)
        if telegraph and i < len(telegraph):
            put(adc, o + 2, "h", 1)
            put(adc, o + 6, "f", telegraph[i])
        put(adc, o + 26, "h", i)
        put(adc, o + 28, "f", g[0])
        put(adc, o + 40, "f", g[1])
        put(adc, o + 44, "f", g[2])
        put(adc, o + 48, "f", g[3])
        put(adc, o + 52, "f", g[4])
        put(adc, o + 74, "i", index[names[i]])
        put(adc, o + 78, "i", index[units[i]])
    add("adc", adc, 128, channels)
    dac = bytearray(256)
    put(dac, 0, "h", 0)
    put(dac, 12, "f", -70.0)
    put(dac, 24, "i", index["Cmd 0"])
    put(dac, 28, "i", index["mV"])
    put(dac, 40, "h", 1 if waveform else 0)
    put(dac, 42, "H", 1)
    add("dac", dac, 256, 1)
    if epochs:
        body = bytearray(48 * len(epochs))
        for n, (kind, level, step, dur, dstep) in enumerate(epochs):
            put(body, 48 * n, "hhHffii", n, 0, kind, level, step, dur, dstep)
        add("epoch_per_dac", body, 48, len(epochs))
    add("strings", blob, len(blob), 1)
    if synch:
        add("synch_array", b"".join(struct.pack("<ii", s, n) for s, n in synch), 8, len(synch))
    if tags:
        body = bytearray(64 * len(tags))
        for n, (t, c) in enumerate(tags):
            put(body, 64 * n, "i", t)
            text(body, 64 * n + 4, 56, c)
        add("tag", body, 64, len(tags))
    data = np.asarray(samples, dtype="<i2" if fmt == "h" else "<f4").tobytes()
    add("data", data, 2 if fmt == "h" else 4,
        len(samples) if data_count is None else data_count)

    head = bytearray(512)
    head[0:4] = b"ABF2"
    head[4:8] = bytes([0, 0, 6, 2])
    put(head, 12, "I", sweeps)
    put(head, 16, "I", 20240131)
    put(head, 20, "I", 45296789)
    put(head, 30, "H", 0 if fmt == "h" else 1)
    head[40:56] = bytes(range(16))
    head[56:60] = bytes([3, 0, 7, 10])
    put(head, 60, "I", index["Clampex"])
    put(head, 72, "I", index["C:\\p\\steps.pro"])
    order = ["protocol", "adc", "dac", "epoch", "adc_per_dac", "epoch_per_dac", "user_list",
             "stats_region", "math", "strings", "data", "tag", "scope", "delta", "voice_tag",
             "synch_array", "annotation", "stats"]
    for k, name in enumerate(order):
        if name in sections:
            put(head, 76 + 16 * k, "IIq", *sections[name])
    return bytes(head) + bytes(blocks)


def atf(rows, titles=("Time (s)", "Trace #1 (pA)", "Trace #2 (pA)"), signals=None,
        mode="Episodic Stimulation", eol="\r\n"):
    records = [f'"AcquisitionMode={mode}"', '"Comment="']
    if signals is not None:
        records.append('"Signals="\t' + "\t".join(f'"{s}"' for s in signals))
    lines = ["ATF\t1.0", f"{len(records)}\t{len(titles)}"] + records
    lines.append("\t".join(f'"{t}"' for t in titles))
    for row in rows:
        lines.append("\t".join(repr(float(v)) for v in row))
    return (eol.join(lines) + eol).encode()


def nsx22(channels, packets, period=1, resolution=30000, variant="2.2", labels=None,
          ranges=None):
    """A 2.2/2.3 ("NEURALCD") or 3.0 ("BRSMPGRP") NSx file; `packets` are (timestamp, frames
    array of shape (n, channels))."""
    n = channels
    head = bytearray(314 + 66 * n)
    head[0:8] = b"NEURALCD" if variant == "2.2" else b"BRSMPGRP"
    head[8:10] = bytes([2, 3]) if variant == "2.2" else bytes([3, 0])
    put(head, 10, "I", len(head))
    text(head, 14, 16, "raw")
    put(head, 286, "I", period)
    put(head, 290, "I", resolution)
    put(head, 294, "8H", 2021, 3, 4, 4, 5, 6, 7, 89)
    put(head, 310, "I", n)
    for i in range(n):
        r = 314 + 66 * i
        head[r:r + 2] = b"CC"
        put(head, r + 2, "H", i + 1)
        text(head, r + 4, 16, labels[i] if labels else f"elec{i + 1}")
        rng = ranges[i] if ranges else (-32764, 32764, -8191, 8191)
        put(head, r + 22, "4h", *rng)
        text(head, r + 30, 16, "uV")
        put(head, r + 46, "IIH", 300, 1, 1)
        put(head, r + 56, "IIH", 7500000, 3, 1)
    body = bytearray()
    for ts, frames in packets:
        frames = np.asarray(frames, dtype="<i2").reshape(-1, n)
        if variant == "2.2":
            body += struct.pack("<BII", 1, ts, len(frames))
        else:
            body += struct.pack("<BQI", 1, ts, len(frames))
        body += frames.tobytes()
    return bytes(head) + bytes(body)


def nsx21(electrodes, frames, period=1):
    head = bytearray(32 + 4 * len(electrodes))
    head[0:8] = b"NEURALSG"
    text(head, 8, 16, "1 kS/s")
    put(head, 24, "I", period)
    put(head, 28, "I", len(electrodes))
    for i, e in enumerate(electrodes):
        put(head, 32 + 4 * i, "I", e)
    return bytes(head) + np.asarray(frames, dtype="<i2").tobytes()


def nev(electrodes=(), packets=(), packet_size=104, version=(2, 3), signature=b"NEURALEV",
        flags=0, extra_headers=()):
    """A NEV file; `electrodes` are (id, factor, bytes per sample, spike width); `packets` are
    (timestamp, id, code, payload bytes)."""
    ext = bytearray()
    for eid, factor, bps, width in electrodes:
        e = bytearray(32)
        e[0:8] = b"NEUEVWAV"
        put(e, 8, "HBBHHhhBBH", eid, 1, eid, factor, 0, 100, -100, 0, bps, width)
        ext += e
    for raw in extra_headers:
        ext += raw
    count = len(ext) // 32
    basic = bytearray(336)
    basic[0:8] = signature
    basic[8:10] = bytes(version)
    put(basic, 10, "H", flags)
    put(basic, 12, "I", 336 + len(ext))
    put(basic, 16, "I", packet_size)
    put(basic, 20, "I", 30000)
    put(basic, 24, "I", 30000)
    put(basic, 28, "8H", 2019, 7, 1, 1, 13, 5, 9, 250)
    text(basic, 44, 32, "File Dialog v6")
    put(basic, 332, "I", count)
    body = bytearray()
    for ts, pid, code, payload in packets:
        p = bytearray(packet_size)
        if version[0] >= 3:
            put(p, 0, "QHB", ts, pid, code)
            start = 12
        else:
            put(p, 0, "IHB", ts, pid, code)
            start = 8
        p[start:start + len(payload)] = payload
        body += p
    return bytes(basic) + bytes(ext) + bytes(body)
