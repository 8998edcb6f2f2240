"""TIFF files opened through the native module and compared with python3-tifffile."""

import glob
import json
import os

import numpy as np
import pytest

import tarnwhistle._native as native

tifffile = pytest.importorskip("tifffile")

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "tiff")
DTYPES = {"uint8": np.uint8, "uint16": np.uint16, "uint32": np.uint32, "int8": np.int8,
          "int16": np.int16, "int32": np.int32, "float": np.float32, "double": np.float64}


def plane_array(f, image, c=0, z=0, t=0, level=0, region=None):
    width, height, samples, dtype, data = f.read_plane(image, c, z, t, level=level, region=region)
    values = np.frombuffer(data.tobytes(), dtype=dtype)
    shape = (height, width) if samples == 1 else (height, width, samples)
    return values.reshape(shape)


def sample_files():
    return sorted(glob.glob(os.path.join(SAMPLES, "*.tif")))


@pytest.mark.parametrize("path", sample_files(), ids=os.path.basename)
def test_sample_matches_tifffile(path):
    f = native.open(path)
    assert f.format == "tiff"
    info = json.loads(f.info_json())
    with tifffile.TiffFile(path) as tif:
        series = tif.series
        assert len(info["images"]) == len(series)
        for index, (image, s) in enumerate(zip(info["images"], series)):
            page = s.pages[0]
            assert (image["size_x"], image["size_y"]) == (page.imagewidth, page.imagelength)
            assert DTYPES[image["pixel_type"]] == page.dtype
            assert image["samples_per_pixel"] == page.samplesperpixel
            assert image["size_z"] * image["size_c"] * image["size_t"] == len(s.pages)
            try:
                expected = s.asarray()
            except ValueError:  # a codec tifffile lacks without imagecodecs
                continue
            if len(s.pages) > 1:
                expected = expected[-1]
            got = plane_array(f, index, z=image["size_z"] - 1)
            np.testing.assert_array_equal(got, expected)


def test_entries_and_check_of_a_written_file(tmp_path):
    path = str(tmp_path / "stack.tif")
    data = np.arange(3 * 16 * 24, dtype=np.uint16).reshape(3, 16, 24)
    tifffile.imwrite(path, data, photometric="minisblack", metadata=None)
    f = native.open(path)
    entries = json.loads(f.entries_json())
    assert entries[0]["name"] == "tiff-header"
    pages = [e for e in entries if e["kind"] == "page"]
    assert [p["details"]["role"] for p in pages] == ["plane"] * 3
    report = json.loads(f.check_json())
    assert report["ok"] is True and report["findings"] == []
