"""ZVI files: the real sample against an independent decode of its streams through olefile, and
compound files built here with storages, tags and raw-image headers."""

import json
import os
import struct

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "zvi",
                      "sample.zvi")

try:
    import olefile
except ImportError:  # pragma: no cover - a declared Debian package
    olefile = None
    if os.environ.get("CI") == "true":
        raise


def oracle_planes(path):
    """Each Image/Item(n)/Contents stream's samples after its raw-image header, by olefile."""
    ole = olefile.OleFileIO(path)
    planes = {}
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 3 and entry[0] == "Image" and entry[1].startswith("Item(") and entry[2] == "Contents":
            data = ole.openstream(entry).read()
            at = data.find(b"\x00\x20\x00\x10")
            w, h, depth, bpp = struct.unpack_from("<IIII", data, at + 4)
            planes[int(entry[1][5:-1])] = (w, h, bpp, data[at + 28:at + 28 + w * h * bpp])
    return planes


@pytest.mark.skipif(olefile is None, reason="olefile is not installed")
def test_real_sample_planes_equal_olefile_decode():
    f = native.open(SAMPLE)
    assert f.format == "zvi"
    info = json.loads(f.info_json())
    image = info["images"][0]
    assert (image["size_x"], image["size_y"], image["size_c"] * image["size_z"] * image["size_t"]) == (648, 488, 4)
    planes = oracle_planes(SAMPLE)
    assert len(planes) == 4
    entries = [e for e in json.loads(f.entries_json()) if e["kind"] == "plane"]
    for e in entries:
        d = e["details"]
        w, h, bpp, data = planes[int(e["name"][len("Image/Item("):-1])]
        width, height, samples, dtype, got = f.read_plane(0, d["c"], d["z"], d["t"])
        assert (width, height, samples) == (w, h, 1)
        assert bytes(got) == data
    assert json.loads(f.check_json())["ok"] is True


def variant(code, payload):
    return struct.pack("<H", code) + payload


def text(s):
    raw = s.encode("utf-16-le")
    return variant(8, struct.pack("<I", len(raw)) + raw)


def tag_stream(tags):
    out = variant(3, struct.pack("<i", 1000)) + variant(3, struct.pack("<i", len(tags)))
    for tag_id, value in tags:
        out += value + variant(3, struct.pack("<i", tag_id)) + variant(3, struct.pack("<i", 0))
    return out


def i32(v):
    return variant(3, struct.pack("<i", v))


def f64(v):
    return variant(5, struct.pack("<d", v))


def raw_plane(width, height, bpp, samples, lead=b"\x41\x00" * 5):
    return lead + struct.pack("<IIIIIII", 0x10002000, width, height, 1, bpp, 4, 12) + samples


def cfb(tree):
    """A version 3 compound file of nested storages (dicts) and streams (bytes), all streams in the
    mini stream (each below 4096 bytes)."""
    sector = 512
    entries = []  # (name, kind, data, children indices)

    def add(name, node):
        index = len(entries)
        entries.append([name, 1 if isinstance(node, dict) else 2, node if isinstance(node, bytes) else b"", []])
        if isinstance(node, dict):
            entries[index][3] = [add(n, child) for n, child in node.items()]
        return index

    entries.append(["Root Entry", 5, b"", []])
    entries[0][3] = [add(n, c) for n, c in tree.items()]
    mini, mini_fat, starts = b"", [], {}
    for i, (name, kind, data, _) in enumerate(entries):
        if kind == 2:
            count = max(1, (len(data) + 63) // 64)
            starts[i] = len(mini) // 64
            mini += data.ljust(count * 64, b"\0")
            mini_fat += [starts[i] + k + 1 for k in range(count - 1)] + [0xFFFFFFFE]
    sectors, fat = [], []

    def chain(data):
        count = max(1, (len(data) + sector - 1) // sector)
        start = len(sectors) + 1
        for k in range(count):
            sectors.append(data[k * sector:(k + 1) * sector].ljust(sector, b"\0"))
            fat.append(start + k + 1 if k + 1 < count else 0xFFFFFFFE)
        return start

    dir_len = ((len(entries) * 128 + sector - 1) // sector) * sector
    dir_start = chain(b"\0" * dir_len)
    mini_start = chain(mini)
    minifat_start = chain(b"".join(struct.pack("<I", v) for v in mini_fat))
    siblings = {}
    for i, e in enumerate(entries):
        kids = e[3]
        for k, child in enumerate(kids):
            siblings[child] = kids[k + 1] if k + 1 < len(kids) else 0xFFFFFFFF

    def entry(i):
        name, kind, data, kids = entries[i]
        raw = name.encode("utf-16-le") + b"\0\0"
        start = mini_start if kind == 5 else starts.get(i, 0)
        size = len(mini) if kind == 5 else len(data)
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", 0xFFFFFFFF, siblings.get(i, 0xFFFFFFFF), kids[0] if kids else 0xFFFFFFFF) +
                b"\0" * 36 + struct.pack("<IQ", start, size))

    dir_data = b"".join(entry(i) for i in range(len(entries))).ljust(dir_len, b"\0")
    for k in range(dir_len // sector):
        sectors[dir_start - 1 + k] = dir_data[k * sector:(k + 1) * sector]
    assert len(fat) < 127
    fat_sector = [0xFFFFFFFD] + fat + [0xFFFFFFFF] * (127 - len(fat))
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIII", 0, 1, dir_start, 0) +
              struct.pack("<IIIII", 4096, minifat_start, 1, 0xFFFFFFFE, 0) + struct.pack("<I", 0) +
              struct.pack("<I", 0xFFFFFFFF) * 108)
    return header + b"".join(struct.pack("<I", v) for v in fat_sector) + b"".join(sectors)


def colour_zvi(tmp_path):
    """Two channels of 3 x 16-bit colour, the second with its stored B, G, R order visible."""
    w, h = 3, 2
    items = {}
    for c in range(2):
        samples = b"".join(struct.pack("<HHH", 10 * c + 1, 10 * c + 2, 10 * c + 3) for _ in range(w * h))
        items[f"Item({c})"] = {"Contents": raw_plane(w, h, 6, samples),
                               "Tags": {"Contents": tag_stream([(2820, i32(c)), (1284, text(f"ch{c}")),
                                                                (1282, i32(65280)), (300, f64(0.5 * c))])}}
    image = dict(items)
    image["Tags"] = {"Contents": tag_stream([(769, f64(0.645)), (770, i32(76)), (772, f64(0.645)), (773, i32(77)),
                                             (1553, text("  stained  "))])}
    p = tmp_path / "colour.zvi"
    p.write_bytes(cfb({"Image": image}))
    return str(p)


@pytest.mark.skipif(olefile is None, reason="olefile is not installed")
def test_built_file_opens_with_colour_tags_and_notes(tmp_path):
    path = colour_zvi(tmp_path)
    assert olefile.isOleFile(path)
    assert len(oracle_planes(path)) == 2
    f = native.open(path)
    info = json.loads(f.info_json())
    image = info["images"][0]
    assert (image["size_c"], image["samples_per_pixel"], image["pixel_type"]) == (2, 3, "uint16")
    assert image["name"] == "stained"
    assert image["physical_size"]["x"] == 0.645 and "y" not in image["physical_size"]
    assert [c["name"] for c in image["channels"]] == ["ch0", "ch1"]
    assert image["channels"][0]["color"] == "#00FF00"
    assert any("scale unit code 77 on the y axis" in n for n in info["notes"])
    width, height, samples, dtype, data = f.read_plane(0, 1, 0, 0)
    assert np.frombuffer(data, dtype)[:3].tolist() == [13, 12, 11]  # stored B, G, R read as R, G, B
    frames = json.loads(f.full_json(False))["file"]["images"][0]["extra"]["frames"]
    assert frames[1]["delta_t_s"] == 43200.0
    names = [e["name"] for e in json.loads(f.entries_json())]
    assert names[:2] == ["Image/Item(0)", "Image/Item(1)"] and "Image/Item(0)/Tags/Contents" in names
    report = json.loads(f.check_json())
    assert report["ok"] is True and len(report["checks_performed"]) == 3


@pytest.mark.parametrize("tree, kind, message", [
    ({"Other": b"x" * 10}, _errors.UnsupportedFeatureError, "a compound file without an Image storage"),
    ({"Image": {"Contents": b"x" * 10}}, _errors.CorruptFileError,
     "the Image storage holds no Item(n)/Contents stream (no planes)"),
    ({"Image": {"Item(1)": {"Contents": b"no header here"}}}, _errors.CorruptFileError,
     "no Image/Item(n) stream holds a readable plane"),
])
def test_refusals(tmp_path, tree, kind, message):
    p = tmp_path / "bad.zvi"
    p.write_bytes(cfb(tree))
    with pytest.raises(kind) as caught:
        native.open(str(p))
    assert message in str(caught.value)


def test_detection_needs_the_extension(tmp_path):
    head = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(100)
    assert json.loads(native.detect_bytes_json(head, "scan.ZVI"))["confidence"] == "definite"
    short = json.loads(native.detect_bytes_json(b"abc", "scan.zvi"))
    assert (short["format"], short["confidence"]) == ("zvi", "extension-only")
    with pytest.raises(_errors.UnknownFormatError):
        native.detect_bytes_json(bytes(100), "scan.zvi")
