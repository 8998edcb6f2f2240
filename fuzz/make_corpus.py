#!/usr/bin/python3
"""Writes seed inputs for the fuzz targets: small files of each format, made by Python's own
modules and the command-line encoders that are installed (whatever is missing is skipped).

    /usr/bin/python3 fuzz/make_corpus.py OUT_DIR

Seeds land in OUT_DIR/<target>/. Targets that read parameters from the end of their input
(FuzzedDataProvider) get them appended here, so each seed starts from a meaningful case.
"""

import gzip
import io
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else "corpus-generated"


def put(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def trailer(*params):
    """Parameters in the order the target consumes them, each (value, byte count): the provider
    reads from the end, most significant byte first."""
    out = b""
    for value, count in params:
        out = value.to_bytes(count, "little") + out
    return out


def tool(*args, stdin=None):
    """Runs an encoder; None when it is missing or fails."""
    if shutil.which(args[0]) is None:
        return None
    try:
        return subprocess.run(args, input=stdin, capture_output=True, check=True).stdout
    except (subprocess.CalledProcessError, OSError):
        return None


def ppm(width, height, channels):
    magic = b"P6" if channels == 3 else b"P5"
    pixels = bytes((x * 7 + y * 13 + c * 50) & 0xFF
                   for y in range(height) for x in range(width) for c in range(channels))
    return b"%s\n%d %d\n255\n" % (magic, width, height) + pixels


def png(width, height, alpha):
    channels = 4 if alpha else 3
    rows = b"".join(b"\0" + bytes((x * 9 + y * 5 + c * 60) & 0xFF
                                  for x in range(width) for c in range(channels))
                    for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def encode_file(suffix, data, *command):
    """Writes data to a temporary input, runs command with {in} and {out}, answers the output."""
    if shutil.which(command[0]) is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in" + suffix)
        dst = os.path.join(tmp, "out")
        with open(src, "wb") as f:
            f.write(data)
        args = [a.replace("{in}", src).replace("{out}", dst) for a in command]
        try:
            subprocess.run(args, capture_output=True, check=True)
            with open(dst, "rb") as f:
                return f.read()
        except (subprocess.CalledProcessError, OSError, FileNotFoundError):
            return None


# --- JSON -----------------------------------------------------------------------------------

JSON_TEXTS = [
    b'{"a": [1, -2, 3.5e-7, true, false, null], "b": {"c": "d\\u00e9\\ud83d\\ude00\\n"}}',
    b'[18446744073709551616, -9223372036854775809, 1e308, 0.0, -0, 1E+2]',
    b'"\\"\\\\\\/\\b\\f\\n\\r\\t"',
    b'{"x": {"x": {"x": [[[[[]]]]]}}, "y": ""}',
]
REQUESTS = [
    b'{"measure": "mean", "inputs": ["a.tif", "b"], "recursive": true, "limit": 10,'
    b' "channels": [0, 1], "options": {"k": [1, {"z": null}]}}',
    b'["count", ["x"], false, null, "q"]',
    b'{"table": "t.csv", "by": ["well"], "values": ["v"], "exact_by": true}',
    b'{"paths": ["."], "min_confidence": "HIGH", "no_recursive": false}',
    b'{"ms_level": 2, "polarity": "positive", "rt_min_s": 1.5, "precursor_mz": 445.12,'
    b' "charge": -2, "filter_contains": "FTMS"}',
    b'[1, "negative", 0, 10.0]',
]


def json_seeds():
    for i, text in enumerate(JSON_TEXTS):
        put("json_fuzzer", f"json{i}", text)
    for i, text in enumerate(REQUESTS):
        put("json_requests_fuzzer", f"request{i}", text)


# --- XML ------------------------------------------------------------------------------------

XML_TEXTS = [
    b'<?xml version="1.0" encoding="UTF-8"?>\n<root xmlns="urn:a" xmlns:b="urn:b" id="1">'
    b'<b:item b:key="v&amp;w" n="2.5">text &lt;here&gt; &#x41;&#66;</b:item>'
    b'<![CDATA[raw <data>]]><!-- note --><?pi target?><empty/></root>',
    b'<!DOCTYPE r [<!ENTITY e "expanded &f;"><!ENTITY f "inner">]><r a="&e;">&e;&e;</r>',
    b'<mzML><run id="r"><spectrumList count="1"><spectrum index="0" id="scan=1">'
    b'<cvParam accession="MS:1000511" value="1"/><binary>AAAAAAAA8D8=</binary>'
    b'</spectrum></spectrumList></run></mzML>',
    b'<a><b>1</b><b>2</b><c x="-3e2">  mixed <d/> text </c></a>',
    b'\xef\xbb\xbf<r>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</r>',
]


def xml_seeds():
    for i, text in enumerate(XML_TEXTS):
        put("xml_to_json_fuzzer", f"xml{i}", text)
        for control in (0x00, 0x01, 0x43, 0xFA):
            put("xml_pull_fuzzer", f"xml{i}_{control:02x}", bytes([control]) + text)
        for control in (0x01, 0x06):
            put("xml_document_fuzzer", f"xml{i}_{control:02x}", bytes([control]) + text)


# --- containers -----------------------------------------------------------------------------

def zip_bytes(method, members):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
    return buf.getvalue()


def zip_seeds():
    members = [("a.txt", b"hello " * 20), ("dir/b.xml", XML_TEXTS[3]), ("dir/", b"")]
    put("zip_fuzzer", "stored", zip_bytes(zipfile.ZIP_STORED, members))
    put("zip_fuzzer", "deflated", zip_bytes(zipfile.ZIP_DEFLATED, members))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"archive comment"
        z.writestr(zipfile.ZipInfo("\u00e9t\u00e9.csv"), b"x,y\n1,2\n")
    put("zip_fuzzer", "utf8_comment", buf.getvalue())


def cfb_bytes(streams):
    """A version 3 compound file (512-byte sectors): streams under the root, those shorter than
    4096 bytes in the mini stream."""
    sector = 512
    mini_cutoff = 4096
    big = [(n, d) for n, d in streams if len(d) >= mini_cutoff]
    small = [(n, d) for n, d in streams if len(d) < mini_cutoff]
    mini_stream = b""
    mini_fat = []
    small_starts = {}
    for name, data in small:
        count = max(1, (len(data) + 63) // 64)
        start = len(mini_stream) // 64
        small_starts[name] = start
        mini_stream += data.ljust(count * 64, b"\0")
        mini_fat += [start + i + 1 for i in range(count - 1)] + [0xFFFFFFFE]

    sectors = []  # payload sectors after the FAT
    fat = []

    def add_chain(data):
        count = max(1, (len(data) + sector - 1) // sector)
        start = len(sectors) + 1  # sector 0 holds the FAT
        for i in range(count):
            sectors.append(data[i * sector:(i + 1) * sector].ljust(sector, b"\0"))
            fat_next = start + i + 1 if i + 1 < count else 0xFFFFFFFE
            fat.append(fat_next)
        return start

    entries = [("Root Entry", 5, mini_stream)] + [(n, 2, d) for n, d in streams]
    dir_bytes_len = ((len(entries) * 128 + sector - 1) // sector) * sector
    dir_start = add_chain(b"\0" * dir_bytes_len)
    mini_start = add_chain(mini_stream) if mini_stream else 0xFFFFFFFE
    minifat_start = add_chain(b"".join(struct.pack("<I", v) for v in mini_fat)) \
        if mini_fat else 0xFFFFFFFE
    big_starts = {name: add_chain(data) for name, data in big}

    def entry(name, kind, start, size, left=0xFFFFFFFF, right=0xFFFFFFFF, child=0xFFFFFFFF):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", left, right, child) + b"\0" * 16 + b"\0" * 4 +
                b"\0" * 16 + struct.pack("<IQ", start, size))

    dir_data = entry("Root Entry", 5, mini_start if mini_stream else 0xFFFFFFFE,
                     len(mini_stream), child=1 if streams else 0xFFFFFFFF)
    for i, (name, data) in enumerate(streams):
        start = big_starts.get(name, small_starts.get(name))
        right = i + 2 if i + 1 < len(streams) else 0xFFFFFFFF
        dir_data += entry(name, 2, start, len(data), right=right)
    dir_index = dir_start - 1
    sectors[dir_index] = dir_data.ljust(dir_bytes_len, b"\0")[:sector]

    fat_sector = [0xFFFFFFFD] + fat
    fat_sector += [0xFFFFFFFF] * (128 - len(fat_sector))
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<IIII", 0, 1, dir_start, 0) +
              struct.pack("<IIIII", mini_cutoff, minifat_start, 1 if mini_fat else 0,
                          0xFFFFFFFE, 0) +
              struct.pack("<I", 0) + struct.pack("<I", 0xFFFFFFFF) * 108)
    return (header + b"".join(struct.pack("<I", v) for v in fat_sector) + b"".join(sectors))


def cfb_seeds():
    put("cfb_fuzzer", "mini_and_fat",
        cfb_bytes([("Small", b"small stream " * 10), ("Large", bytes(range(256)) * 17)]))
    put("cfb_fuzzer", "mini_only", cfb_bytes([("A", b"a" * 100), ("B", b"b" * 64)]))


def jet_bytes():
    """A Jet 4 file of four pages: header, an empty page, the catalogue definition at page 2 and
    one catalogue data page holding a user table's row."""
    page = 4096
    header = bytearray(page)
    struct.pack_into("<I", header, 0, 256)
    header[4:19] = b"Standard Jet DB"
    struct.pack_into("<I", header, 20, 1)

    columns = [("Id", 4, 4), ("Name", 10, 0), ("Type", 3, 2), ("Flags", 4, 4)]
    definition = bytearray(page)
    definition[0:2] = b"\x02\x01"
    struct.pack_into("<I", definition, 4, 0)
    struct.pack_into("<I", definition, 8, 1)  # declared rows
    struct.pack_into("<H", definition, 37, len(columns))
    struct.pack_into("<I", definition, 43, 0)  # real indexes
    at = 55
    fixed_offset = 0
    var_index = 0
    for number, (name, kind, length) in enumerate(columns):
        fixed = kind != 10
        descriptor = bytearray(25)
        descriptor[0] = kind
        struct.pack_into("<H", descriptor, 5, number)
        struct.pack_into("<H", descriptor, 7, 0 if fixed else var_index)
        struct.pack_into("<H", descriptor, 9, number)
        descriptor[15] = 0x01 if fixed else 0x02
        struct.pack_into("<H", descriptor, 21, fixed_offset if fixed else 0)
        struct.pack_into("<H", descriptor, 23, length if fixed else 255)
        if fixed:
            fixed_offset += length
        else:
            var_index += 1
        definition[at:at + 25] = descriptor
        at += 25
    for name, _, _ in columns:
        raw = name.encode("utf-16-le")
        struct.pack_into("<H", definition, at, len(raw))
        definition[at + 2:at + 2 + len(raw)] = raw
        at += 2 + len(raw)

    name = "Table1".encode("utf-16-le")
    row = bytearray(struct.pack("<H", len(columns)))
    row += struct.pack("<IhI", 3, 1, 0)  # Id, Type, Flags
    var_start = len(row)
    row += name
    row += struct.pack("<H", len(row))  # end of the last variable column
    row += struct.pack("<H", var_start)
    row += struct.pack("<H", 1)  # variable-column count
    row += bytes([0x0F])  # null mask: every column present
    data = bytearray(page)
    data[0:2] = b"\x01\x01"
    struct.pack_into("<I", data, 4, 2)
    struct.pack_into("<H", data, 12, 1)
    start = page - len(row)
    struct.pack_into("<H", data, 14, start)
    data[start:] = row
    return bytes(header) + bytes(page) + bytes(definition) + bytes(data)


def gzip_seeds():
    text = b"".join(b"line %d of some repetitive text\n" % i for i in range(400))
    reads = trailer((3, 1), (0, 4), (100, 3), (5000, 4), (70000, 3), (12, 4), (10, 3))
    put("gzip_fuzzer", "one_member", gzip.compress(text, mtime=0) + reads)
    put("gzip_fuzzer", "two_members", gzip.compress(text[:900], mtime=0) +
        gzip.compress(text[900:], mtime=0) + reads)
    with io.BytesIO() as buf:
        with gzip.GzipFile(filename="named.txt", mode="wb", fileobj=buf, mtime=1) as g:
            g.write(bytes(range(256)) * 8)
        put("gzip_fuzzer", "named", buf.getvalue()[:-3] + reads)  # truncated trailer


# --- codecs ---------------------------------------------------------------------------------

def lzw_encode(data):
    """TIFF LZW (MSB first, early change)."""
    out = 0
    bits = 0
    result = bytearray()
    width = 9

    def emit(code):
        nonlocal out, bits
        out = (out << width) | code
        bits += width
        while bits >= 8:
            result.append((out >> (bits - 8)) & 0xFF)
            bits -= 8

    table = {bytes([i]): i for i in range(256)}
    next_code = 258
    emit(256)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = next_code
        next_code += 1
        if next_code + 1 >= (1 << width) and width < 12:
            width += 1
        if next_code >= 4094:
            emit(256)
            table = {bytes([i]): i for i in range(256)}
            next_code = 258
            width = 9
        w = bytes([b])
    if w:
        emit(table[w])
    emit(257)
    if bits:
        result.append((out << (8 - bits)) & 0xFF)
    return bytes(result)


def packbits_encode(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        j = i
        while j < len(data) and j - i < 128 and (j + 1 >= len(data) or data[j + 1] != data[j]):
            j += 1
        j = max(j, i + 1)
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out)


def lzf_literals_and_match(data):
    """LZF: the data as literal runs, then one back reference repeating its start."""
    out = bytearray()
    for i in range(0, len(data), 32):
        part = data[i:i + 32]
        out += bytes([len(part) - 1]) + part
    length, offset = 20, len(data) - 1  # copy 20 bytes from the start
    out += bytes([(7 << 5) | (offset >> 8), length - 2 - 7, offset & 0xFF])
    return bytes(out), len(data) + 20


SAMPLE = b"".join(b"sample %03d " % (i % 37) for i in range(120))


def inflate_seeds():
    # Parameters: output room (3 bytes), then zlib-wrapped (1) or raw (0).
    for i, data in enumerate([SAMPLE, bytes(range(256)) * 8, b"a" * 5000]):
        wrapped = zlib.compress(data, 9)
        put("inflate_fuzzer", f"zlib{i}", wrapped + trailer((len(data), 3), (1, 1)))
        put("inflate_fuzzer", f"zlib_short{i}", wrapped + trailer((len(data) // 2, 3), (1, 1)))
        put("inflate_fuzzer", f"raw{i}", wrapped[2:-4] + trailer((len(data), 3), (0, 1)))
    put("inflate_fuzzer", "zlib_cut", zlib.compress(SAMPLE)[:-9] + trailer((len(SAMPLE), 3), (1, 1)))


def codec_seeds():
    for i, data in enumerate([SAMPLE, bytes(range(256)) * 4, b"aaaaaaaaaa" * 50]):
        put("codec_lzw_fuzzer", f"lzw{i}", lzw_encode(data) + trailer((len(data), 3), (0, 1)))
        put("codec_packbits_fuzzer", f"packbits{i}",
            packbits_encode(data) + trailer((len(data), 3)))
    lzf, lzf_len = lzf_literals_and_match(SAMPLE[:200])
    put("codec_lzf_fuzzer", "lzf0", lzf + trailer((lzf_len, 3)))

    for i, preset in enumerate([0, 6]):
        raw = lzma.compress(SAMPLE, format=lzma.FORMAT_RAW,
                            filters=[{"id": lzma.FILTER_LZMA2, "preset": preset}])
        put("codec_lzma2_fuzzer", f"lzma2_{i}", raw + trailer((len(SAMPLE), 3)))
    put("codec_lzma2_fuzzer", "lzma2_any",
        lzma.compress(bytes(3000), format=lzma.FORMAT_RAW,
                      filters=[{"id": lzma.FILTER_LZMA2}]) + trailer((0, 3)))

    try:
        import lz4.block
        block = lz4.block.compress(SAMPLE, store_size=False)
        put("codec_lz4_fuzzer", "lz4", block + trailer((len(SAMPLE), 3), (0, 1)))
        put("codec_lz4_fuzzer", "lz4_into", block + trailer((len(SAMPLE), 3), (1, 1)))
        chunk = struct.pack(">QI", len(SAMPLE), 512)
        for i in range(0, len(SAMPLE), 512):
            part = lz4.block.compress(SAMPLE[i:i + 512], store_size=False)
            chunk += struct.pack(">I", len(part)) + part
        put("codec_hdf5_lz4_fuzzer", "hdf5_lz4", chunk + trailer((0, 1)))
        put("codec_hdf5_lz4_fuzzer", "hilo", SAMPLE[:64] + trailer((1, 1)))
    except ImportError:
        pass

    try:
        import blosc
        for cname in ("blosclz", "lz4", "zlib", "zstd", "snappy"):
            for shuffle in (blosc.NOSHUFFLE, blosc.SHUFFLE, blosc.BITSHUFFLE):
                try:
                    chunk = blosc.compress(SAMPLE, typesize=4, cname=cname, shuffle=shuffle)
                except Exception:
                    continue
                put("codec_blosc_fuzzer", f"blosc_{cname}_{shuffle}",
                    chunk + trailer((0, 3), (0, 1)))
    except ImportError:
        pass

    def leb(n):
        out = bytearray()
        while True:
            b = n & 0x7F
            n >>= 7
            out.append(b | (0x80 if n else 0))
            if not n:
                return bytes(out)

    def chunked(codec, chunks, sizes, hilo=False):
        lengths = b"".join(leb(len(c)) for c in chunks)
        size_bytes = b"".join(leb(s) for s in sizes)
        head = leb(1) + leb(len(lengths)) + lengths + leb(2) + leb(1) + bytes([codec])
        head += leb(3) + leb(len(size_bytes)) + size_bytes
        if hilo:
            head += leb(4) + leb(1) + b"\x01"
        return head + leb(0) + b"".join(chunks)

    if "lz4.block" in sys.modules:
        import lz4.block
        halves = [SAMPLE[:600], SAMPLE[600:]]
        blocks = [lz4.block.compress(h, store_size=False) for h in halves]
        put("codec_chunked_fuzzer", "lz4_two",
            chunked(1, blocks, [len(h) for h in halves]) + trailer((0, 1), (len(SAMPLE), 3)))
        put("codec_chunked_fuzzer", "lz4_hilo",
            chunked(1, [lz4.block.compress(SAMPLE[:512], store_size=False)], [512], True) +
            trailer((2, 1), (512, 3)))
    zstd_frame = tool("zstd", "-c", "-q", stdin=SAMPLE)
    if zstd_frame:
        put("codec_chunked_fuzzer", "zstd_one",
            chunked(0, [zstd_frame], [len(SAMPLE)]) + trailer((1, 1), (len(SAMPLE), 3)))

    jpeg_seeds()
    image_seeds()


def jpeg_bytes(sof, precision, components, width=16, height=16):
    """A JPEG whose every block (or, for lossless, every difference) is zero: quantisation and
    Huffman tables with a single 1-bit code for symbol 0."""
    def segment(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body

    out = b"\xff\xd8"
    if sof != 3:
        if precision == 8:
            out += segment(0xDB, b"\x00" + bytes([1 + i % 7 for i in range(64)]))
        else:
            out += segment(0xDB, b"\x10" + b"".join(struct.pack(">H", 1 + i % 7)
                                                      for i in range(64)))
    huff = bytes([1] + [0] * 15) + b"\x00"
    out += segment(0xC4, b"\x00" + huff + (b"\x10" + huff if sof != 3 else b""))
    frame = struct.pack(">BHHB", precision, height, width, components)
    for c in range(components):
        frame += bytes([c + 1, 0x11, 0])
    out += segment(0xC0 + sof, frame)
    scan = bytes([components]) + b"".join(bytes([c + 1, 0x00]) for c in range(components))
    scan += b"\x01\x00\x00" if sof == 3 else b"\x00\x3f\x00"
    out += segment(0xDA, scan)
    if sof == 3:
        bits = width * height * components
    else:
        blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
        bits = blocks * 2
    out += b"\x00" * (bits // 8) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
    return out + b"\xff\xd9"


def jpeg_seeds():
    tail12 = trailer((0, 1))
    for components in (1, 3):
        put("codec_jpeg12_fuzzer", f"p12_{components}", jpeg_bytes(1, 12, components) + tail12)
        put("codec_jpeg12_fuzzer", f"p8_{components}", jpeg_bytes(0, 8, components) + tail12)
        for precision in (8, 12, 16):
            put("codec_jpeg_lossless_fuzzer", f"ll{precision}_{components}",
                jpeg_bytes(3, precision, components) + tail12)
    entry_tail = trailer((0, 1), (0, 1), (0, 1))
    put("codec_jpeg_fuzzer", "entry12", jpeg_bytes(1, 12, 1) + entry_tail)
    put("codec_jpeg_fuzzer", "entry_lossless", jpeg_bytes(3, 16, 1) + entry_tail)
    for name, args in [("baseline", []), ("progressive", ["-progressive"]),
                       ("gray", ["-grayscale"]), ("subsampled", ["-sample", "2x2"]),
                       ("restart", ["-restart", "1"])]:
        data = tool("cjpeg", "-quality", "80", *args, stdin=ppm(24, 16, 3))
        if not data:
            continue
        put("codec_jpeg_fuzzer", name, data + trailer((0, 1), (1, 1), (0, 1)))
        if name in ("baseline", "gray"):
            put("codec_jpeg12_fuzzer", name, data + tail12)
        if name == "baseline":
            # TIFF style: the tables stream, then the image without its SOI.
            sos = data.index(b"\xff\xda")
            dqt = data.index(b"\xff\xdb")
            tables = b"\xff\xd8" + data[dqt:sos] + b"\xff\xd9"
            image = b"\xff\xd8" + data[sos:]
            put("codec_jpeg_fuzzer", "with_tables",
                tables + b"TWSPLIT" + image + trailer((0, 1), (0, 1), (1, 1)))


def image_seeds():
    gray = ppm(16, 12, 1)
    color = ppm(16, 12, 3)
    # Images this small allow at most two resolution levels.
    for name, src, suffix, extra in [("gray", gray, ".pgm", ["-n", "2"]),
                                     ("color", color, ".ppm", ["-n", "2"]),
                                     ("lossy", color, ".ppm", ["-n", "2", "-r", "20"]),
                                     ("tiled", color, ".ppm", ["-t", "8,8", "-n", "2"])]:
        for ext in (".j2k", ".jp2"):
            data = _opj(src, suffix, ext, extra)
            if data:
                put("codec_j2k_fuzzer", f"{name}{ext.replace('.', '_')}", data)
    for name, src, args in [("lossless", png(12, 10, False), ["-d", "0"]),
                            ("lossy", png(12, 10, False), ["-d", "2"]),
                            ("alpha", png(12, 10, True), ["-d", "0"])]:
        data = encode_file(".png", src, "cjxl", "{in}", "{out}", *args)
        if data:
            put("codec_jxl_fuzzer", name, data)
    for name, src, args in [("lossy", png(12, 10, False), ["-q", "70"]),
                            ("lossless", png(12, 10, False), ["-lossless"]),
                            ("alpha", png(12, 10, True), ["-q", "70"])]:
        data = encode_file(".png", src, "cwebp", "-quiet", *args, "{in}", "-o", "{out}")
        if data:
            put("codec_webp_fuzzer", name, data)


def _opj(src, suffix, ext, extra):
    if shutil.which("opj_compress") is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        i = os.path.join(tmp, "in" + suffix)
        o = os.path.join(tmp, "out" + ext)
        with open(i, "wb") as f:
            f.write(src)
        try:
            subprocess.run(["opj_compress", "-i", i, "-o", o, *extra], capture_output=True,
                           check=True)
            with open(o, "rb") as f:
                return f.read()
        except (subprocess.CalledProcessError, OSError):
            return None


# --- the open path --------------------------------------------------------------------------

EXTENSIONS = [".bin", ".tif", ".tiff", ".ome.tif", ".xml", ".json", ".csv", ".txt", ".zip",
              ".gz", ".xlsx", ".xls", ".ods", ".mdb", ".h5", ".czi"]


def open_path_seeds():
    def seed(name, data, extension):
        put("open_path_fuzzer", name, data + trailer((EXTENSIONS.index(extension), 1)))

    try:
        import numpy
        import tifffile
        for name, kwargs in [("plain", {}), ("deflate", {"compression": "zlib"}),
                             ("packbits", {"compression": "packbits"}),
                             ("tiled", {"tile": (16, 16)})]:
            buf = io.BytesIO()
            image = (numpy.arange(3 * 20 * 24, dtype=numpy.uint16) % 4000).reshape(3, 20, 24)
            try:
                tifffile.imwrite(buf, image, **kwargs)
            except Exception:
                continue
            seed(f"tiff_{name}", buf.getvalue(), ".tif")
        buf = io.BytesIO()
        tifffile.imwrite(buf, numpy.zeros((2, 8, 8), numpy.uint8), ome=True,
                         metadata={"axes": "CYX"})
        seed("ome_tiff", buf.getvalue(), ".ome.tif")
    except ImportError:
        pass
    seed("xml", XML_TEXTS[0], ".xml")
    seed("json", JSON_TEXTS[0], ".json")
    seed("csv", b"Well,Value\nA1,1.5\nA2,2.5\n", ".csv")
    seed("zip", zip_bytes(zipfile.ZIP_DEFLATED, [("a.csv", b"x,y\n1,2\n")]), ".zip")
    seed("gz", gzip.compress(b"x,y\n1,2\n", mtime=0), ".gz")
    seed("cfb", cfb_bytes([("Workbook", b"\x09\x08" + b"\0" * 200)]), ".xls")
    seed("mdb", jet_bytes(), ".mdb")


# --- chromatography ---------------------------------------------------------------------------

def chemstation_seeds():
    """Small ChemStation signal files; the last byte picks the name the fuzzer opens (.ch, .uv,
    .ms), so each seed ends with the byte that names its own kind."""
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

    ch179 = long_header("179")
    struct.pack_into(">ffd", ch179, 282, 0.0, 300.0, 1.0)
    text16(ch179, 4213, "DAD1 A, Sig=254,4 Ref=360,100")
    put("chemstation_fuzzer", "ch179", bytes(ch179) + struct.pack("<4d", 1, 2, 3, 4) + b"\x00")
    ch30 = bytearray(1024)
    ch30[0:3] = b"\x0230"
    ch30[4] = 12
    ch30[5:17] = b"LC DATA FILE"
    struct.pack_into(">I", ch30, 264, 3)
    struct.pack_into(">ii", ch30, 282, 0, 1000)
    body = bytes([0x10, 3, 0, 5, 0xFF, 0xFF, 0x80, 0, 0, 1, 0, 0, 0, 0])
    put("chemstation_fuzzer", "ch30", bytes(ch30) + body + b"\x00")
    uv = long_header("131")
    struct.pack_into(">I", uv, 278, 2)
    records = b"".join(struct.pack("<HHIHHH8x3h", 67, 28, t, 4000, 4040, 20, 10, 1, -1)
                       for t in (0, 400))
    put("chemstation_fuzzer", "uv131", bytes(uv) + records + b"\x01")
    ms = bytearray(512)
    ms[0:2] = b"\x012"
    ms[4] = 17
    ms[5:22] = b"GC / MS Data File"
    struct.pack_into(">H", ms, 266, 257)
    struct.pack_into("<H", ms, 322, 1)
    record = struct.pack(">HIxxxxxxH4xHHHH6xI", 18, 1000, 2, 2000, 0x4001, 1000, 5, 13)
    put("chemstation_fuzzer", "ms2", bytes(ms) + record + b"\x02")
    put("chemstation_reports_fuzzer", "result_xml",
        b"<ChemStationResult><ModuleInformation><Module><ModuleName>DAD</ModuleName></Module>"
        b"</ModuleInformation><Chromatograms><Signal><Description>DAD1 A</Description>"
        b"<YUnits>mAU</YUnits><IntegrationResults><RetTime>0.005</RetTime><Area>0.1</Area>"
        b"<Height>3</Height><TimeStart>0.001</TimeStart><TimeEnd>0.01</TimeEnd>"
        b"<BaselineStart>0</BaselineStart><BaselineEnd>0</BaselineEnd></IntegrationResults>"
        b"</Signal></Chromatograms><ResultsGroup><Peak><SignalDesc>DAD1 A</SignalDesc>"
        b"<MeasRetTime>0.005</MeasRetTime><PeakType>BB</PeakType><Amount Unit=\"ng\">1"
        b"</Amount></Peak></ResultsGroup></ChemStationResult>")
    ch30_part = bytes(ch30) + body
    manifest = (b'<ACMD><InjectionInfo><SampleName>s</SampleName><Signals><Signal><TraceId>DAD1A'
                b'</TraceId><Encoding>Agilent/Signal130</Encoding><NumberOfValues>3</NumberOfValues>'
                b'</Signal><Signal><TraceId>DAD1</TraceId><Encoding>Spectra131</Encoding></Signal>'
                b'</Signals></InjectionInfo></ACMD>')
    put("openlab_package_fuzzer", "dx", zip_bytes(zipfile.ZIP_DEFLATED, [
        ("injection.acmd", manifest), ("DAD1A.ch", ch30_part), ("DAD1.uv", bytes(uv) + records)]))
    put("chemstation_reports_fuzzer", "report_txt",
        b"Signal 1: DAD1 A\r\n\r\nPeak RetTime Type  Width     Area      Height\r\n"
        b"  #   [min]        [min]   [mAU*s]     [mAU]\r\n"
        b"----|-------|----|-------|----------|----------|\r\n"
        b"   1   0.005 BB    0.0020    0.10000    3.00000\r\nTotals :\r\n"
        b"[INT TIC: C:\\x\\data.ms]\nHeader=,Peak,R.T.,Max,Height\n1=,1,0.005,1,3\n"
        b"INSTRUMENT CONTROL PARAMETERS: GC\nOven Program On\n50 C for 1 min\nRun Time 3 min\n")
RDML_TEXT = (b'<?xml version="1.0"?><rdml xmlns="http://www.rdml.org" version="1.2">'
             b'<sample id="S"><type>std</type><quantity><value>10</value></quantity></sample>'
             b'<target id="T"><dyeId id="FAM"/><amplificationEfficiency>95</amplificationEfficiency></target>'
             b'<thermalCyclingConditions id="P"><step><temperature><temperature>60</temperature>'
             b'<measure>real time</measure></temperature></step><step><loop><goto>1</goto>'
             b'<repeat>2</repeat></loop></step></thermalCyclingConditions>'
             b'<experiment id="E"><run id="R"><thermalCyclingConditions id="P"/><pcrFormat>96-well</pcrFormat>'
             b'<react id="1"><sample id="S"/><data><tar id="T"/><cq>3</cq>'
             b'<adp><cyc>1</cyc><fluor>1</fluor></adp><adp><cyc>2</cyc><fluor>2</fluor></adp>'
             b'<mdp><tmp>60</tmp><fluor>9</fluor></mdp><mdp><tmp>61</tmp><fluor>7</fluor></mdp></data></react>'
             b'<react id="B2"><data><cq>-1</cq></data><partitions/></react></run></experiment></rdml>')


def rdml_seeds():
    put("rdml_fuzzer", "plain", RDML_TEXT)
    put("rdml_fuzzer", "zipped", zip_bytes(zipfile.ZIP_DEFLATED, [("rdml_data.xml", RDML_TEXT)]))
    put("rdml_fuzzer", "member", zip_bytes(zipfile.ZIP_STORED, [("notes.xml", b"<x/>"), ("Run.XML", RDML_TEXT)]))
    put("rdml_write_fuzzer", "plain", RDML_TEXT)


def qpcr_export_seeds():
    put("qpcr_export_fuzzer", "cfx", b",Well,Fluor,Target,Content,Sample,Cq\n,A01,FAM,G,Unkn-01,S1,20.5\n"
        b",B02,FAM,G,NTC,S2,NaN\n")
    put("qpcr_export_fuzzer", "ab", b"Block Type\t96-Well Block\n\nWell\tWell Position\tSample Name\t"
        b"Target Name\tCT\n1\tA1\tS1\tT\t21\n2\tA2\tS1\tT\tUndetermined\n")
    put("qpcr_export_fuzzer", "sections", b"* Block Type = 96-Well Block\n\n[Results]\nWell\tWell Position\t"
        b"Target Name\tCT\n1\tA1\tT\t21\n\n[Amplification Data]\nWell\tCycle\tTarget Name\tRn\n1\t1\tT\t0.5\n")


ASSAY_TEXTS = [
    b"\xef\xbb\xbfWell,Role,Conc (uM)\nA1,Blank,\nB2,Std 1,5 nM\nC3,\"Cpd, 2\",1:10\n",
    b"Row\tCol\tSample\nB\t3\tS1\n2\t+4\tDMSO 1\n",
    b"Concentration (nM)\n,1,2,3\nA,1,2,3\nB,4,5,6\n\nRole,7,8\nA,Pos,Neg\n",
    b"Well;OD600;Time (min);read;sample\nA1;0.1;0;OD;X\nA1;0.2;5;OD;X\nB1;0,5;0;FL;Y\n",
    b'{"Well ID":{"A1":"STD1","A2":"SPL1"},"Conc/Dil":{"A1":100,"A2":"1:10"},"Group":{"A1":"G"}}',
    b'{"analysis":"curve","standards":"A1,A2=100;B1:B2=50","roles":{"DMSO":"negative"},'
    b'"plate_options":{"read":"2"},"window":3}',
    b"A1:H12 B3-A1, P24;AF48",
]


def assay_seeds():
    for i, text in enumerate(ASSAY_TEXTS):
        put("assay_inputs_fuzzer", f"assay{i}", text)


def fcs_data_set(text, data, next_data=0):
    text = text.replace(b"@NXT@", b"%08d" % next_data)
    begin = 58 + len(text)
    header = b"FCS3.1    %8d%8d%8d%8d%8d%8d" % (58, begin - 1, begin, begin + len(data) - 1, 0, 0)
    return header + text + data


def fcs_seeds():
    ints = (b"/$BYTEORD/1,2/$DATATYPE/I/$MODE/L/$PAR/2/$TOT/3/$NEXTDATA/@NXT@/"
            b"$P1N/FSC/$P1B/16/$P1R/1024/$P2N/SSC/$P2B/16/$P2E/0,0/")
    first = fcs_data_set(ints, bytes(range(12)))
    put("fcs_fuzzer", "int16", first + b"00000000")
    floats = b"/$BYTEORD/4,3,2,1/$DATATYPE/F/$MODE/L/$PAR/1/$TOT/2/$NEXTDATA/@NXT@/$P1N/A/$P1B/32/"
    put("fcs_fuzzer", "chain", fcs_data_set(ints, bytes(range(12)), len(first)) +
        fcs_data_set(floats, b"\x3f\x80\0\0\x40\0\0\0"))
    free = b"/$BYTEORD/1/$DATATYPE/A/$MODE/L/$PAR/2/$TOT/2/$NEXTDATA/@NXT@/$P1N/a/$P1B/*/$P2N/b/$P2B/*/"
    put("fcs_fuzzer", "free", fcs_data_set(free, b"1,2 3\n4"))


def mzml_seeds():
    import base64
    mz = struct.pack("<3d", 100.0, 200.5, 300.25)
    intensity = zlib.compress(struct.pack("<3f", 1.0, 2.0, 3.0))
    spectrum = ('<spectrum index="0" id="scan=1" defaultArrayLength="3">'
                '<cvParam accession="MS:1000511" value="1"/><scanList><scan>'
                '<cvParam accession="MS:1000016" value="1.5" unitAccession="UO:0000031"/>'
                '</scan></scanList><binaryDataArrayList count="2">'
                '<binaryDataArray><cvParam accession="MS:1000523"/><cvParam accession="MS:1000576"/>'
                '<cvParam accession="MS:1000514"/><binary>%s</binary></binaryDataArray>'
                '<binaryDataArray><cvParam accession="MS:1000521"/><cvParam accession="MS:1000574"/>'
                '<cvParam accession="MS:1000515"/><binary>%s</binary></binaryDataArray>'
                '</binaryDataArrayList></spectrum>') % (base64.b64encode(mz).decode(),
                                                        base64.b64encode(intensity).decode())
    head = '<?xml version="1.0"?><indexedmzML><mzML version="1.1.0"><run id="r"><spectrumList count="1">'
    body = head + spectrum + "</spectrumList></run></mzML>"
    index_at = len(body)
    index = ('<indexList count="1"><index name="spectrum"><offset idRef="scan=1">%d</offset>'
             '</index></indexList><indexListOffset>%d</indexListOffset></indexedmzML>') % (len(head), index_at)
    doc = (body + index).encode()
    put("mzml_fuzzer", "indexed.mzML", doc)
    put("mzml_fuzzer", "indexed.mzML.gz", gzip.compress(doc))
    put("mzml_index_fuzzer", "index.xml", index.encode())
    # A linear-prediction array: fixed point, two values, packed differences.
    linear = struct.pack(">d", 1000.0) + struct.pack("<II", 100000, 100500) + bytes([0x88, 0x80])
    put("mzml_numpress_fuzzer", "linear.bin", linear + bytes([4]))
    put("mzml_numpress_fuzzer", "slof.bin", struct.pack(">d", 100.0) + b"\x10\x00\x20\x00" + bytes([2]))
    # imzML: one pixel whose two arrays live in the companion after its 16-byte identifier.
    ibd = bytes(range(16)) + struct.pack("<2d", 100.0, 200.0) + struct.pack("<2f", 5.0, 6.0)
    arrays = "".join(
        '<binaryDataArray encodedLength="0"><cvParam accession="%s"/><cvParam accession="MS:1000576"/>'
        '<cvParam accession="%s"/><cvParam accession="IMS:1000103" value="2"/>'
        '<cvParam accession="IMS:1000102" value="%d"/><cvParam accession="IMS:1000104" value="%d"/>'
        '<binary/></binaryDataArray>' % (t, k, at, n)
        for t, k, at, n in (("MS:1000523", "MS:1000514", 16, 16), ("MS:1000521", "MS:1000515", 32, 8)))
    image = ('<?xml version="1.0"?><mzML version="1.1"><fileDescription><fileContent>'
             '<cvParam accession="IMS:1000080" value="{000102030405060708090a0b0c0d0e0f}"/>'
             '<cvParam accession="IMS:1000030"/></fileContent></fileDescription>'
             '<run id="r"><spectrumList count="1"><spectrum index="0" id="Scan=1" defaultArrayLength="0">'
             '<scanList><scan><cvParam accession="IMS:1000050" value="1"/>'
             '<cvParam accession="IMS:1000051" value="1"/></scan></scanList>'
             '<binaryDataArrayList count="2">' + arrays + '</binaryDataArrayList></spectrum>'
             '</spectrumList></run></mzML>').encode()
    put("imzml_fuzzer", "continuous.bin", struct.pack("<I", len(image)) + image + ibd)


def gating_seeds():
    gml = b'''<?xml version="1.0"?>
<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
 xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
 xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
 <transforms:transformation transforms:id="L"><transforms:logicle transforms:T="262144" transforms:W="0.5" transforms:M="4.5" transforms:A="0"/></transforms:transformation>
 <gating:RectangleGate gating:id="R"><gating:dimension gating:min="10" gating:transformation-ref="L" gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="FL1-A"/></gating:dimension></gating:RectangleGate>
 <gating:PolygonGate gating:id="P" gating:parent_id="R"><gating:dimension><data-type:fcs-dimension data-type:name="FSC-A"/></gating:dimension><gating:dimension><data-type:fcs-dimension data-type:name="CD4"/></gating:dimension>
  <gating:vertex><gating:coordinate data-type:value="0"/><gating:coordinate data-type:value="0"/></gating:vertex>
  <gating:vertex><gating:coordinate data-type:value="9"/><gating:coordinate data-type:value="0"/></gating:vertex>
  <gating:vertex><gating:coordinate data-type:value="9"/><gating:coordinate data-type:value="9"/></gating:vertex></gating:PolygonGate>
 <gating:BooleanGate gating:id="N"><gating:not><gating:gateReference gating:ref="P"/></gating:not></gating:BooleanGate>
</gating:Gating-ML>
'''
    put("gating_fuzzer", "gatingml", gml)
    wsp = b'''<?xml version="1.0"?>
<Workspace><SampleList><Sample><Keywords><Keyword name="$FIL" value="a.fcs"/></Keywords>
<spilloverMatrix name="M"><spillover parameter="FL1-A"><coefficient parameter="FL1-A" value="1"/><coefficient parameter="FL2-A" value="0.1"/></spillover>
<spillover parameter="FL2-A"><coefficient parameter="FL1-A" value="0.05"/><coefficient parameter="FL2-A" value="1"/></spillover></spilloverMatrix>
<Transformations><biex neg="0" width="-10" pos="4.42" maxRange="262144"><parameter name="FL1-A"/></biex></Transformations>
<SampleNode name="a.fcs" sampleID="1" count="6"><Subpopulations>
<Population name="A" count="3"><Gate><EllipsoidGate><dimension><fcs-dimension name="Comp-FL1-A"/></dimension><dimension><fcs-dimension name="FSC-A"/></dimension>
<foci><vertex><coordinate value="10"/><coordinate value="10"/></vertex><vertex><coordinate value="50"/><coordinate value="50"/></vertex></foci>
<edge><vertex><coordinate value="0"/><coordinate value="0"/></vertex><vertex><coordinate value="20"/><coordinate value="40"/></vertex><vertex><coordinate value="60"/><coordinate value="60"/></vertex><vertex><coordinate value="40"/><coordinate value="20"/></vertex></edge>
</EllipsoidGate></Gate><Subpopulations><NotNode name="B"><Dependents><Dependent name="A"/></Dependents></NotNode></Subpopulations></Population>
</Subpopulations></SampleNode></Sample></SampleList></Workspace>
'''
    put("gating_fuzzer", "workspace", wsp)
    put("gating_fuzzer", "spill", b"2,FL1-A,FL2-A,1,0.1,0.05,1")
def quant_seeds():
    # Two Gaussians sampled every 0.01 min, under four option bytes.
    import math
    pairs = b"".join(struct.pack("<dd", i * 0.01, 5 + 100 * math.exp(-((i - 60) / 6) ** 2)
                                 + 40 * math.exp(-((i - 90) / 5) ** 2)) for i in range(200))
    for mode in (0, 2, 3, 0x4c):
        put("quant_peaks_fuzzer", f"peaks{mode}", bytes([mode, 9]) + pairs)


def dcimg_file(version, frames=2, width=2, height=2, footer=True):
    """A small DCIMG file: 16-bit frames, trailers (framed) or footer tables (packed)."""
    row = 2 * width
    frame = row * height
    head = bytearray(232)
    head[0:8] = b"DCIMG\0\0\0"
    struct.pack_into("<IIII", head, 32, 1, frames, 232, 0)
    struct.pack_into("<I", head, 8, version)
    if version == 0x1000000:
        session = bytearray(1024)
        struct.pack_into("<I", session, 60, frames)
        struct.pack_into("<III", session, 72, width, height, row)
        struct.pack_into("<I", session, 64, 2)
        struct.pack_into("<I", session, 84, frame)
        struct.pack_into("<Q", session, 96, 1024)
        struct.pack_into("<II", session, 116, frame + 32, 0)
        struct.pack_into("<I", session, 124, 32)
        struct.pack_into("<IIQ", session, 240, 4, 24, 440)
        struct.pack_into("<II", session, 612, 2, 0)
        for f in range(frames):
            session += bytes(range(frame)) + struct.pack("<III", f, 1000, f) + bytes(20)
    else:
        session = bytearray(256)
        struct.pack_into("<IIIIIII", session, 32, frames, 2, 0, width, row, height, frame)
        struct.pack_into("<I", session, 68, 256)
        for f in range(frames):
            session += bytes(range(frame))
        struct.pack_into("<Q", session, 72, len(session))
        if footer:
            tail = bytearray(128 + 12 * frames + 2 * frames)
            struct.pack_into("<IIQ", tail, 0, 7, 0, 16)
            struct.pack_into("<Q", tail, 16 + 48, 128)
            struct.pack_into("<Q", tail, 16 + 64, 128 + 4 * frames)
            struct.pack_into("<Q", tail, 16 + 88, 128 + 12 * frames)
            struct.pack_into("<IQ", tail, 16 + 100, 0, 2)
            struct.pack_into("<I", tail, 40, len(tail))
            session += tail
    struct.pack_into("<Q", session, 0, len(session))
    out = head + session
    struct.pack_into("<Q", out, 48, len(out))
    return bytes(out)


def dcimg_seeds():
    put("dcimg_fuzzer", "framed", dcimg_file(0x1000000))
    put("dcimg_fuzzer", "packed", dcimg_file(7))
    put("dcimg_fuzzer", "packed_no_footer", dcimg_file(7, footer=False))


def zvi_seeds():
    def v(code, payload):
        return struct.pack("<H", code) + payload
    tags = v(3, struct.pack("<i", 1000)) + v(3, struct.pack("<i", 3))
    tags += v(3, struct.pack("<i", 1)) + v(3, struct.pack("<i", 2820)) + v(3, struct.pack("<i", 0))
    name = "DAPI".encode("utf-16-le")
    tags += v(8, struct.pack("<I", len(name)) + name) + v(3, struct.pack("<i", 1284)) + v(3, struct.pack("<i", 0))
    tags += v(5, struct.pack("<d", 0.645)) + v(3, struct.pack("<i", 769)) + v(2, struct.pack("<h", 0))
    put("zvi_tags_fuzzer", "three_tags", tags)
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "zvi",
                          "sample.zvi")
    if os.path.exists(sample):
        with open(sample, "rb") as f:
            put("zvi_fuzzer", "sample", f.read())
    plane = struct.pack("<IIIIIII", 0x10002000, 2, 2, 1, 2, 4, 12) + bytes(8)
    put("zvi_fuzzer", "flat", cfb_bytes([("Image/Item(0)/Contents", plane), ("Image/Tags/Contents", tags)]))


def zarr_store_seeds():
    """Array documents of both versions, each followed by a NUL and one chunk for it."""
    v3 = (b'{"zarr_format": 3, "node_type": "array", "shape": [4, 6], "data_type": "uint16", '
          b'"chunk_grid": {"name": "regular", "configuration": {"chunk_shape": [2, 3]}}, '
          b'"chunk_key_encoding": {"name": "default", "configuration": {"separator": "/"}}, '
          b'"fill_value": 0, "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, '
          b'{"name": "gzip", "configuration": {"level": 5}}], "dimension_names": ["y", "x"]}')
    raw = bytes(range(12))
    gz = zlib.compressobj(5, zlib.DEFLATED, 31)
    put("zarr_store_fuzzer", "v3_gzip", v3 + b"\0" + gz.compress(raw) + gz.flush())
    v2 = (b'{"zarr_format": 2, "shape": [3], "chunks": [3], "dtype": ">f4", "compressor": '
          b'{"id": "zlib", "level": 1}, "fill_value": "NaN", "order": "C", "filters": null}')
    put("zarr_store_fuzzer", "v2_zlib", v2 + b"\0" + zlib.compress(bytes(12), 1))


def nmr_seeds():
    acqus = (b"##TITLE= Parameter file, TopSpin 3.6.2\n##JCAMPDX= 5.0\n##OWNER= nmr\n$$ comment\n"
             b"##$TD= 16\n##$AQ_mod= 3\n##$DTYPA= 0\n##$BYTORDA= 1\n##$NC= -2\n##$SW_h= 8000\n"
             b"##$GRPDLY= -1\n##$DSPFVS= 12\n##$DECIM= 16\n##$FnTYPE= 2\n##$USERA1= <S1>\n"
             b"##$P= (0..3)\n1 2 3 4\n##$PROG= <zg\nmore>\n##END=\n")
    put("nmr_bruker_params_fuzzer", "acqus", acqus)
    put("nmr_bruker_params_fuzzer", "nuslist", b"0 1\n2 3\n\n4 5\n")
    acqu2s = b"##$TD= 4\n##$FnMODE= 6\n##END=\n"
    procs = b"##$SI= 8\n##$XDIM= 4\n##$DTYPP= 0\n##$OFFSET= 10\n##$SW_p= 5000\n##$SF= 500\n##END=\n"
    proc2s = b"##$SI= 4\n##$XDIM= 2\n##END=\n"
    data = struct.pack(">32i", *range(32))
    for choice, name in [(0, "fid_1r"), (3, "ser_2rr"), (5, "fid_3rrr"), (9, "fid_1r_nuslist")]:
        put("nmr_bruker_layout_fuzzer", name,
            bytes([choice]) + acqus + b"\0" + acqu2s + b"\0" + procs + b"\0" + proc2s + b"\0" + data)


def epr_seeds():
    desc = ("#DESC 1.2 * DESCRIPTOR\nDSRC EXP\nBSEQ BIG\nIKKF CPLX\nIRFMT D\nXPTS 4\nYPTS 2\nXTYP IGD\nXFMT D\n"
            "YTYP IDX\nYMIN 0\nYWID 1\nTITL 'a \\\nb'\n#SPL 1.2\nMWFQ 9.4e9\n#DSL 1.0\n.DVC acq, 1.0\n"
            "Enable1stHarm True\n#MHL 1.0\nx\n").encode()
    put("epr_fuzzer", "complex_2d", desc + b"\0" + struct.pack(">16d", *range(16)))
    par = b"DOS Format\nJSS 4096\nSSX 4\nSSY 2\nANZ 8\nXXLB 3400\nXXWI 10\nXYLB 0\nXYWI 2\nJDA 03/15/2019\n"
    put("esp_fuzzer", "winepr_2d", par + b"\0" + struct.pack("<8f", *range(8)))
    put("xrdml_fuzzer", "two_scans", (
        '<?xml version="1.0"?><xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/2.1">'
        '<xrdMeasurement measurementType="Scan"><usedWavelength><kAlpha1>1.54</kAlpha1></usedWavelength>'
        '<scan scanAxis="Gonio"><dataPoints><positions axis="2Theta" unit="deg"><startPosition>10</startPosition>'
        '<endPosition>12</endPosition></positions><beamAttenuationFactors>1 2 3</beamAttenuationFactors>'
        '<counts>1 2 3</counts></dataPoints></scan><scan scanAxis="Omega"><dataPoints><positions axis="Omega">'
        '<listPositions>1 2</listPositions></positions><intensities>4 5</intensities></dataPoints></scan>'
        '</xrdMeasurement></xrdMeasurements>').encode())
    put("ras_fuzzer", "two_blocks", (
        "*RAS_DATA_START\n*RAS_HEADER_START\n*FILE_VERSION \"1\"\n*MEAS_DATA_COUNT 3\n"
        "*MEAS_SCAN_AXIS_X \"TwoThetaTheta\"\n*MEAS_SCAN_START_TIME 04/15/2019 10:20:30\n*RAS_HEADER_END\n"
        "*RAS_INT_START\n10 1 1\n# 10.5 2\n11 3 10\n*RAS_INT_END\n*RAS_INT_START\n1 2\n2 3").encode())
    conditions = (b'<MeasurementConditions><GeneralInformation><SampleName>s</SampleName></GeneralInformation>'
                  b'<ScanInformation><AxisName>TwoThetaTheta</AxisName><StartTime>04/15/2019 10:20:30</StartTime>'
                  b'</ScanInformation><Pair><string>*HW_XG_TARGET_NAME</string><string>Cu</string></Pair>'
                  b'</MeasurementConditions>')
    put("rasx_fuzzer", "two_profiles", zip_bytes(zipfile.ZIP_STORED, [
        ("Data10/Profile0.txt", b"1 2 1\r\n3 4 2\n"), ("Data10/MesurementConditions0.xml", conditions),
        ("Data2/Profile0.txt", b"5 6\n")]))
    raw = (b'<RawData><TimeStampStarted>2020</TimeStampStarted><FixedInformation><Voltage Value="40"/>'
           b'<TubeMaterial>Cu</TubeMaterial></FixedInformation><DataRoutes><DataRoute RouteFlag="Measured">'
           b'<ScanInformation><TimePerStep>0.5</TimePerStep><ScanAxes><ScanAxisInfo AxisId="TwoTheta">'
           b'<Increment>0.02</Increment></ScanAxisInfo></ScanAxes></ScanInformation><DataViews>'
           b'<RawDataView Start="0" Length="1" type="VaryingRawDataView"><Varying><FieldDefinitions AxisId="TwoTheta"/>'
           b'</Varying></RawDataView><RawDataView Start="1" type="RecordedRawDataView"><Recording VisibleName="d"/>'
           b'</RawDataView><RawDataView Start="2" LogicName="AbsorptionFactor" type="FixedRawDataView"/></DataViews>'
           b'<Datum>10,1,1</Datum><Datum>10.02, 2, 0.5</Datum></DataRoute></DataRoutes></RawData>')
    put("brml_fuzzer", "one_route", zip_bytes(zipfile.ZIP_STORED, [
        ("ExperimentCollection.xml", b"<a/>"),
        ("Experiment0/DataContainer.xml", b"<DataContainer><CreatingVersion>6.5</CreatingVersion>"
         b"<RawDataReferenceList><string>Experiment0/RawData0.xml</string></RawDataReferenceList></DataContainer>"),
        ("Experiment0/RawData0.xml", raw)]))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    import bruker_raw_files as brf
    put("rex_fuzzer", "run", (
        "<Experiment><RexHeader>REX</RexHeader><RunId>r</RunId><Samples><Page><Sample><TubePosition>1"
        "</TubePosition><ID>a</ID><Name>s</Name><Type>1</Type><GivenConc>10</GivenConc></Sample></Page>"
        "<Groups><Group><Name>G</Name><Tube>a</Tube></Group></Groups></Samples><Record><Field><Name>Rotor Type"
        "</Name><Value>36-Well Rotor</Value></Field></Record><Profile><Cycle><RepeatCount>2</RepeatCount>"
        "<NormalCyclePoint><Temperature>60</Temperature><AcquireTo/></NormalCyclePoint></Cycle></Profile>"
        "<RawChannels><RawChannel><Name>Cycling A.Green</Name><Reading>1 2 3</Reading></RawChannel>"
        "<RawChannel><Name>Melt A.Green</Name><StartX>70</StartX><Reading>3 2</Reading></RawChannel>"
        "</RawChannels></Experiment>").encode())
    import ixo_files as tix
    put("ixo_fuzzer", "run", tix.ixo(tix.quant_cycles() + [(1, 0, [(0, [5.0, 6.0, 7.0, 8.0], 70.0)])],
                                     samples=[tix.sample_info(0, "s", 0, "qsStandard", 10, "G")],
                                     analyses=[tix.analysis([(0, 2, 27.3), (1, 3, 30.0)])]).encode())
    put("bruker_raw_fuzzer", "raw1", brf.raw1([dict(values=[1, 2, 3]), dict(values=[4, 5], bits=1, two_theta=[1, 2])]))
    put("bruker_raw_fuzzer", "raw4", brf.raw4([dict(values=[1, 2], record=8, drives=[(b"2Theta", 1, 10.0)])],
                                              texts=[(b"USER", b"u")], instruments=[(b"Cu", (1.5,) * 5)]))


def ephys_seeds():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    import ephys_files as ef

    data = list(range(-40, 40))
    put("abf_fuzzer", "abf1", ef.abf1(data, mode=3, header=2048))
    put("abf_fuzzer", "abf1x", ef.abf1(data, mode=5, sweeps=4, header=6144,
                                       synch=[(i * 20, 20) for i in range(4)],
                                       epochs=[(1, -70.0, 2), (2, 0.0, 4)]))
    put("abf_fuzzer", "abf2", ef.abf2(data, mode=5, sweeps=2, synch=[(0, 40), (40, 40)],
                                      epochs=[(1, -70.0, 1.0, 2, 1), (3, 5.0, 0.0, 10, 0)],
                                      tags=[(5, "t")]))
    put("atf_fuzzer", "atf", ef.atf([(0.0, 1, 2), (0.1, 3, 4), (0.2, 5, 6)]))
    frames = [[1, 2], [3, 4], [5, 6]]
    put("blackrock_fuzzer", "nsx22", ef.nsx22(2, [(0, frames), (90, frames)]))
    put("blackrock_fuzzer", "ptp", ef.nsx22(2, [(t, [[t % 7, 1]]) for t in (0, 33333, 99999)],
                                            variant="3.0", resolution=1_000_000_000))
    put("blackrock_fuzzer", "nsx21", ef.nsx21([1, 129], frames))
    put("blackrock_fuzzer", "nev", ef.nev(electrodes=[(1, 250, 1, 4)], packet_size=16,
                                          packets=[(1, 1, 0, b"\x01\x02"), (2, 0, 1, b"\x01\x00"),
                                                   (3, 0xFFFF, 0, b"\x00" * 4 + b"hi")]))


def thermo_seeds():
    """The two real .raw samples for the open; index rows, events and packets made here."""
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")
    for name in ("small.RAW", "small2.RAW"):
        path = os.path.join(samples, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                put("thermo_header_fuzzer", name.split(".")[0], f.read())
    row = struct.pack("<IIHHIII6d", 0, 0, 0, 0, 0, 1, 48, 0.5, 1e3, 5e2, 4e2, 100.0, 1000.0)
    put("thermo_index_fuzzer", "rows_v62", bytes([5]) + row * 2)
    preamble = bytearray(136)
    preamble[4], preamble[5], preamble[6], preamble[11], preamble[28], preamble[30], preamble[40] = 1, 0, 2, 3, 255, 255, 4
    event = (bytes(preamble) + struct.pack("<I3dII3d", 1, 445.12, 2.0, 35.0, 1, 0, 0, 0, 0)
             + struct.pack("<I2d", 1, 100.0, 1000.0) + struct.pack("<II", 0, 0) + struct.pack("<II", 0, 0))
    put("thermo_index_fuzzer", "event_v66", bytes([9]) + event * 2)
    label = "Charge State:".encode("utf-16-le")
    put("thermo_index_fuzzer", "columns", bytes([9]) + struct.pack("<III", 1, 8, 0) + struct.pack("<I", 13) + label
        + struct.pack("<i", 2))
    centroids = struct.pack("<I4f", 2, 100.0, 1.0, 200.0, 2.0)
    header = struct.pack("<8I2f", 1, 0, 5, 0, 0, 0, 0, 0, 100.0, 1000.0)
    put("thermo_packet_fuzzer", "centroids", header + centroids)
    profile = struct.pack("<2dII", 100.0, 0.5, 1, 1800) + struct.pack("<II3f", 9, 3, 1.0, 2.0, 3.0)
    header = struct.pack("<8I2f", 1, len(profile) // 4, 5, 0, 2, 0, 0, 0, 100.0, 1000.0)
    put("thermo_packet_fuzzer", "profile", header + profile + centroids + struct.pack("<II", 0, 1 << 20))


def main():
    quant_seeds()
    json_seeds()
    assay_seeds()
    xml_seeds()
    mzml_seeds()
    zip_seeds()
    cfb_seeds()
    put("jet_fuzzer", "catalogue", jet_bytes())
    gzip_seeds()
    codec_seeds()
    inflate_seeds()
    open_path_seeds()
    rdml_seeds()
    chemstation_seeds()
    qpcr_export_seeds()
    fcs_seeds()
    gating_seeds()
    dcimg_seeds()
    zvi_seeds()
    epr_seeds()
    nmr_seeds()
    ephys_seeds()
    zarr_store_seeds()
    thermo_seeds()


if __name__ == "__main__":
    main()
