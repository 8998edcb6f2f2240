"""OME-TIFF export and OME-XML through the native module, checked with independent readers:
python3-tifffile (pages, SubIFD levels, OME-XML), python3-lxml (the document), tiffcp and
tiffdump (LZW and the tag layout)."""

import json
import os
import shutil
import subprocess

import numpy as np
import pytest

from oracle import require, require_module
import tarnwhistle._native as native


tifffile = require_module("tifffile", "python3-tifffile")
etree = require_module("lxml.etree", "python3-lxml")

OME = "{http://www.openmicroscopy.org/Schemas/OME/2016-06}"


def need_tool(name):
    require(shutil.which(name) is not None, name)


def source_stack(tmp_path, dtype=np.uint16, shape=(2, 3, 48, 64)):
    """A CZYX OME-TIFF written by tifffile; each plane distinct, with runs and noise."""
    rng = np.random.default_rng(7)
    data = rng.integers(0, 60000 if dtype == np.uint16 else 250, size=shape).astype(dtype)
    data[..., :10] = 5  # runs, so the codecs have repeats to find
    path = str(tmp_path / "source.ome.tif")
    tifffile.imwrite(path, data, ome=True, metadata={"axes": "CZYX"}, photometric="minisblack")
    return path, data


def document(xml_text):
    root = etree.fromstring(xml_text.encode("ascii"))
    assert root.tag == OME + "OME"
    return root


@pytest.mark.parametrize("codec", ["none", "deflate"])
def test_strip_export_round_trips_through_tifffile(tmp_path, codec):
    path, data = source_stack(tmp_path)
    out = str(tmp_path / "out.ome.tif")
    report = json.loads(native.open(path).export_ome_tiff(out, compression=codec, select=["z=0,2"]))
    assert report["verified"] is True
    assert report["codec"] == codec
    assert report["planes_written"] == 4
    assert report["bytes_written"] == os.path.getsize(out)
    with tifffile.TiffFile(out) as tif:
        assert tif.is_bigtiff and tif.byteorder == "<"
        pages = [p.asarray() for p in tif.pages]
        # Page order: c fastest, then z, then t.
        expected = [data[c, z] for z in (0, 2) for c in (0, 1)]
        assert len(pages) == len(expected)
        for got, want in zip(pages, expected):
            np.testing.assert_array_equal(got, want)
        description = tif.pages[0].description
        assert report["ome_xml_bytes"] == len(description.encode("ascii"))
        assert all(not p.description for p in tif.pages[1:])
        assert tif.pages[0].tags["Software"].value == "tarnwhistle 0.3.0"
    root = document(description)
    pixels = root.find(f"{OME}Image/{OME}Pixels")
    assert pixels.get("DimensionOrder") == "XYCZT"
    assert (pixels.get("SizeX"), pixels.get("SizeY"), pixels.get("SizeC"), pixels.get("SizeZ"),
            pixels.get("SizeT")) == ("64", "48", "2", "2", "1")
    assert pixels.get("Type") == "uint16" and pixels.get("BigEndian") == "false"
    tiff_data = pixels.findall(f"{OME}TiffData")
    assert [(t.get("IFD"), t.get("FirstC"), t.get("FirstZ"), t.get("PlaneCount")) for t in tiff_data] == [
        ("0", "0", "0", "1"), ("1", "1", "0", "1"), ("2", "0", "1", "1"), ("3", "1", "1", "1")]
    assert root.get("Creator") == "tarnwhistle 0.3.0"
    assert root.get("UUID").startswith("urn:uuid:") and root.get("UUID")[23] == "4"


def test_lzw_strips_decode_with_tiffcp(tmp_path):
    need_tool("tiffcp")
    path, data = source_stack(tmp_path, dtype=np.uint8, shape=(1, 3, 300, 700))
    out = str(tmp_path / "lzw.ome.tif")
    json.loads(native.open(path).export_ome_tiff(out, compression="lzw"))
    plain = str(tmp_path / "plain.tif")
    subprocess.run(["tiffcp", "-8", "-c", "none", out, plain], check=True, capture_output=True)
    with tifffile.TiffFile(plain) as tif:
        for z, page in enumerate(tif.pages):
            np.testing.assert_array_equal(page.asarray(), data[0, z])


def tiffdump_directories(path):
    text = subprocess.run(["tiffdump", path], check=True, capture_output=True, text=True).stdout
    dirs = []
    for line in text.splitlines():
        if line.startswith("Directory"):
            dirs.append([])
        elif dirs and "(" in line and ")" in line:
            dirs[-1].append(int(line.split("(")[1].split(")")[0]))
    return dirs


def test_tiffdump_shows_the_fixed_tag_layout(tmp_path):
    need_tool("tiffdump")
    path, _ = source_stack(tmp_path)
    out = str(tmp_path / "strips.ome.tif")
    native.open(path).export_ome_tiff(out, compression="deflate")
    dirs = tiffdump_directories(out)
    assert len(dirs) == 6
    assert dirs[0] == [256, 257, 258, 259, 262, 270, 273, 277, 278, 279, 282, 283, 296, 305, 317, 339]
    for tags in dirs[1:]:
        assert tags == [256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 305, 317, 339]
    tiled = str(tmp_path / "tiled.ome.tif")
    native.open(path).export_ome_tiff(tiled, pyramid="mean", levels=2, tile=16)
    first = tiffdump_directories(tiled)[0]
    assert first == [254, 256, 257, 258, 259, 262, 270, 277, 284, 305, 322, 323, 324, 325, 330, 339]


def mean2x2(a):
    """2×2 means with halves rounded away from zero, odd edges averaging what is there."""
    h, w = a.shape
    padded = np.zeros((h + h % 2, w + w % 2), dtype=np.float64)
    counts = np.zeros_like(padded)
    padded[:h, :w] = a
    counts[:h, :w] = 1
    s = padded.reshape(padded.shape[0] // 2, 2, padded.shape[1] // 2, 2).sum(axis=(1, 3))
    n = counts.reshape(counts.shape[0] // 2, 2, counts.shape[1] // 2, 2).sum(axis=(1, 3))
    m = s / n
    return np.sign(m) * np.floor(np.abs(m) + 0.5)


@pytest.mark.parametrize("codec", ["none", "deflate"])
def test_tiled_mean_pyramid_round_trips_through_tifffile(tmp_path, codec):
    path, data = source_stack(tmp_path, shape=(1, 2, 300, 500))
    out = str(tmp_path / "pyramid.ome.tif")
    report = json.loads(native.open(path).export_ome_tiff(out, compression=codec, pyramid="mean",
                                                          levels=3, tile=128))
    assert report["resolutions"][0]["sizes"] == [[500, 300], [250, 150], [125, 75]]
    assert report["resolutions"][0]["factors"] == [1, 2, 4]
    assert report["planes_written"] == 2
    with tifffile.TiffFile(out) as tif:
        assert len(tif.pages) == 2
        for z, page in enumerate(tif.pages):
            assert page.is_tiled and page.tilewidth == 128
            assert len(page.subifds) == 2
            level = data[0, z].astype(np.float64)
            np.testing.assert_array_equal(page.asarray(), data[0, z])
        series = tif.series[0]
        assert len(series.levels) == 3
        for z in range(2):
            level = data[0, z].astype(np.float64)
            for lv in range(1, 3):
                level = mean2x2(level)
                got = series.levels[lv].asarray()[z] if series.levels[lv].asarray().ndim == 3 \
                    else series.levels[lv].asarray()
                np.testing.assert_array_equal(got, level.astype(np.uint16))


def test_ome_xml_describes_every_image_as_metadata_only(tmp_path):
    path, _ = source_stack(tmp_path)
    root = document(native.open(path).ome_xml())
    images = root.findall(f"{OME}Image")
    assert len(images) == 1
    pixels = images[0].find(f"{OME}Pixels")
    assert pixels.find(f"{OME}MetadataOnly") is not None
    assert pixels.findall(f"{OME}TiffData") == []
    assert len(pixels.findall(f"{OME}Channel")) == 2


def test_refusals_leave_the_file_system_alone(tmp_path):
    path, _ = source_stack(tmp_path)
    f = native.open(path)
    existing = tmp_path / "exists.tif"
    existing.write_bytes(b"old")
    os.symlink(path, tmp_path / "link.tif")
    os.link(path, tmp_path / "hard.tif")
    before = sorted(os.listdir(tmp_path))
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        cases = [
            (str(existing), {}, "exists; pass --overwrite to replace it"),
            (path, {"overwrite": True}, "output path must differ from the input"),
            ("./source.ome.tif", {"overwrite": True}, "output path must differ from the input"),
            (str(tmp_path / "link.tif"), {"overwrite": True}, "output path must differ from the input"),
            (str(tmp_path / "hard.tif"), {"overwrite": True}, "output path must differ from the input"),
            ("new.tif", {"compression": "Deflate"}, "unknown compression 'Deflate'"),
            ("new.tif", {"pyramid": "Mean"}, "unknown pyramid mode 'Mean'"),
            ("new.tif", {"select": ["c=9"]}, "selection matches no planes"),
            ("new.tif", {"pyramid": "mean", "tile": 100000}, "TIFF tile size 100000 is too large"),
        ]
        for output, kwargs, message in cases:
            with pytest.raises(Exception) as caught:
                f.export_ome_tiff(output, **kwargs)
            assert message in str(caught.value), (output, kwargs, str(caught.value))
    finally:
        os.chdir(cwd)
    assert sorted(os.listdir(tmp_path)) == before
    assert existing.read_bytes() == b"old"
    with pytest.raises(TypeError):
        f.export_ome_tiff(str(tmp_path / "x.tif"), select="z=0")


SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "tiff")


def sample_files():
    paths = []
    for root, _, names in os.walk(SAMPLES):
        paths += [os.path.join(root, n) for n in names if n.endswith((".tif", ".lsm", ".svs"))]
    return sorted(paths)


@pytest.mark.parametrize("path", sample_files(), ids=os.path.basename)
def test_real_samples_export_and_read_back_equal(tmp_path, path):
    f = native.open(path)
    info = json.loads(f.info_json())
    document(f.ome_xml())
    out = str(tmp_path / "sample.ome.tif")
    report = json.loads(f.export_ome_tiff(out, image=0))
    assert report["verified"] is True
    image = info["images"][0]
    width, height, samples, dtype, data = f.read_plane(0, 0, 0, 0)
    want = np.frombuffer(data.tobytes(), dtype=np.dtype(dtype))
    with tifffile.TiffFile(out) as tif:
        got = tif.pages[0].asarray()
    assert got.shape[:2] == (image["size_y"], image["size_x"])
    np.testing.assert_array_equal(got.reshape(-1), want)
