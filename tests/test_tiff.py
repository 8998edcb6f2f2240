"""TIFF files opened through the native module and compared with python3-tifffile."""

import glob
import json
import os

import warnings

import numpy as np
import pytest

from oracle import require, require_module
import tarnwhistle._native as native

tifffile = require_module("tifffile", "python3-tifffile")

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


# Long series are compared on this many planes spread over the series, first and last included.
MAX_PLANES_COMPARED = 16


def compared_planes(count):
    if count <= MAX_PLANES_COMPARED:
        return list(range(count))
    step = (count - 1) / (MAX_PLANES_COMPARED - 1)
    return sorted({round(i * step) for i in range(MAX_PLANES_COMPARED)})


def plane_coordinates(image, plane):
    """(c, z, t) of the plane-th plane in the image's dimension order."""
    sizes = {"C": image["size_c"], "Z": image["size_z"], "T": image["size_t"]}
    coords = {}
    for axis in image["dimension_order"][2:]:
        coords[axis] = plane % sizes[axis]
        plane //= sizes[axis]
    return coords["C"], coords["Z"], coords["T"]


def test_samples_are_present():
    require(len(sample_files()) > 0, "the shared TIFF samples")


@pytest.mark.parametrize("path", sample_files(), ids=os.path.basename)
def test_sample_matches_tifffile(path):
    f = native.open(path)
    assert f.format == "tiff"
    info = json.loads(f.info_json())
    undecodable = []
    with tifffile.TiffFile(path) as tif:
        series = tif.series
        assert len(info["images"]) == len(series)
        for index, (image, s) in enumerate(zip(info["images"], series)):
            page = s.pages[0]
            assert (image["size_x"], image["size_y"]) == (page.imagewidth, page.imagelength)
            assert DTYPES[image["pixel_type"]] == page.dtype
            assert image["samples_per_pixel"] == page.samplesperpixel
            assert image["size_z"] * image["size_c"] * image["size_t"] == len(s.pages)
            for plane in compared_planes(len(s.pages)):
                try:
                    expected = s.pages[plane].asarray()
                except ValueError:  # a codec Debian's tifffile lacks (it has no imagecodecs)
                    undecodable.append(f"series {index} ({s.pages[plane].compression.name})")
                    break
                c, z, t = plane_coordinates(image, plane)
                got = plane_array(f, index, c, z, t)
                np.testing.assert_array_equal(got, expected.reshape(got.shape),
                                              err_msg=f"series {index} plane {plane}")
    if undecodable and len(undecodable) == len(series):
        pytest.skip(f"tifffile cannot decode {', '.join(undecodable)}")
    if undecodable:
        warnings.warn(f"{os.path.basename(path)}: not compared, tifffile cannot decode "
                      f"{', '.join(undecodable)}")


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


def write_ome(path, data, axes, **kwargs):
    metadata = {"axes": axes, "PhysicalSizeX": 0.5, "PhysicalSizeY": 0.25}
    metadata.update(kwargs.pop("metadata", {}))
    tifffile.imwrite(path, data, metadata=metadata, **kwargs)


def test_ome_tiff_channels_z_t_match_tifffile(tmp_path):
    path = str(tmp_path / "stack.ome.tif")
    data = np.random.default_rng(1).integers(0, 60000, (3, 4, 2, 32, 48), dtype=np.uint16)
    write_ome(path, data, "TZCYX", metadata={"Channel": {"Name": ["dapi", "gfp"]}})
    f = native.open(path)
    info = json.loads(f.info_json())
    assert info["format_version"] == "6.0; OME-XML 2016-06"
    assert info["notes"][0] == "TIFF sub-format: ome-tiff"
    image = info["images"][0]
    assert (image["size_x"], image["size_y"], image["size_z"], image["size_c"], image["size_t"]) == (48, 32, 4, 2, 3)
    assert image["pixel_type"] == "uint16"
    assert image["physical_size"]["x"] == 0.5 and image["physical_size"]["y"] == 0.25
    assert [c["name"] for c in image["channels"]] == ["dapi", "gfp"]
    assert info["plane_count"] == 24
    for t in range(3):
        for z in range(4):
            for c in range(2):
                np.testing.assert_array_equal(plane_array(f, 0, c, z, t), data[t, z, c])
    assert json.loads(f.check_json())["ok"] is True


def test_ome_tiff_rgb_bigtiff(tmp_path):
    path = str(tmp_path / "rgb.ome.tif")
    data = np.random.default_rng(2).integers(0, 255, (20, 30, 3), dtype=np.uint8)
    write_ome(path, data, "YXS", photometric="rgb", bigtiff=True)
    f = native.open(path)
    info = json.loads(f.info_json())
    assert info["format_version"] == "6.0+BigTIFF; OME-XML 2016-06"
    assert info["images"][0]["samples_per_pixel"] == 3
    np.testing.assert_array_equal(plane_array(f, 0), data)


def test_ome_tiff_subifd_pyramid_levels_and_regions(tmp_path):
    path = str(tmp_path / "pyramid.ome.tif")
    base = np.random.default_rng(3).integers(0, 255, (2, 256, 384), dtype=np.uint8)
    with tifffile.TiffWriter(path, bigtiff=True) as tif:
        opts = dict(tile=(64, 64), photometric="minisblack")
        tif.write(base, subifds=2, metadata={"axes": "CYX"}, **opts)
        tif.write(base[:, ::2, ::2], subfiletype=1, **opts)
        tif.write(base[:, ::4, ::4], subfiletype=1, **opts)
    f = native.open(path)
    image = json.loads(f.info_json())["images"][0]
    assert image["size_c"] == 2
    assert [(l["size_x"], l["size_y"]) for l in image["resolution_levels"]] == [(384, 256), (192, 128), (96, 64)]
    for c in range(2):
        for level, step in ((1, 2), (2, 4)):
            stored = base[c, ::step, ::step]
            np.testing.assert_array_equal(plane_array(f, 0, c, level=level), stored)
            np.testing.assert_array_equal(plane_array(f, 0, c, level=level, region=(10, 5, 30, 20)),
                                          stored[5:25, 10:40])
    entries = json.loads(f.entries_json())
    levels = [e for e in entries if e["kind"] == "pyramid-level"]
    assert [e["details"]["sub_ifd"] for e in levels] == [True, True]


def test_renamed_ome_tiff_still_maps_its_planes(tmp_path):
    first = tmp_path / "first.ome.tif"
    data = np.arange(2 * 8 * 8, dtype=np.uint8).reshape(2, 8, 8)
    write_ome(str(first), data, "ZYX")
    renamed = tmp_path / "second.ome.tif"
    first.rename(renamed)
    f = native.open(str(renamed))
    np.testing.assert_array_equal(plane_array(f, 0, z=1), data[1])


COMPANION = """<?xml version="1.0" encoding="UTF-8"?>
<OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06" UUID="urn:uuid:set">
 <Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="XYCZT" Type="uint8"
   SizeX="8" SizeY="6" SizeZ="1" SizeC="2" SizeT="1" PhysicalSizeX="0.3" PhysicalSizeY="0.3">
  <Channel ID="Channel:0:0" Name="a" SamplesPerPixel="1"/>
  <Channel ID="Channel:0:1" Name="b" SamplesPerPixel="1"/>
  <TiffData FirstC="0" IFD="0" PlaneCount="1"><UUID FileName="{first}">urn:uuid:c0</UUID></TiffData>
  <TiffData FirstC="1" IFD="0" PlaneCount="1"><UUID FileName="{second}">urn:uuid:c1</UUID></TiffData>
 </Pixels></Image>
</OME>
"""


def write_companion_set(folder, second):
    planes = [np.full((6, 8), 10 * (c + 1), dtype=np.uint8) + np.arange(8, dtype=np.uint8) for c in range(2)]
    for c, plane in enumerate(planes):
        tifffile.imwrite(str(folder / f"c{c}.tif"), plane, metadata=None)
    path = folder / "set.companion.ome"
    path.write_text(COMPANION.format(first="c0.tif", second=second))
    return str(path), planes


def test_companion_ome_maps_planes_to_its_files(tmp_path):
    path, planes = write_companion_set(tmp_path, "c1.tif")
    f = native.open(path)
    assert f.format == "tiff"
    info = json.loads(f.info_json())
    assert info["format_version"] == "OME-XML 2016-06"
    assert info["notes"][0] == "TIFF sub-format: ome-companion"
    image = info["images"][0]
    assert image["size_c"] == 2 and [c["name"] for c in image["channels"]] == ["a", "b"]
    for c in range(2):
        np.testing.assert_array_equal(plane_array(f, 0, c=c), planes[c])
    files = [e for e in json.loads(f.entries_json()) if e["kind"] == "file"]
    assert [(e["name"], e["details"]["exists"], e["details"]["member"]) for e in files] == [
        ("c0.tif", True, 1), ("c1.tif", True, 2)]


def test_companion_names_resolve_only_inside_the_folder(tmp_path):
    # "../outside.tif" stands for outside.tif beside the companion, which does not exist.
    outside = tmp_path / "outside.tif"
    tifffile.imwrite(str(outside), np.zeros((6, 8), dtype=np.uint8), metadata=None)
    folder = tmp_path / "set"
    folder.mkdir()
    path, planes = write_companion_set(folder, "../outside.tif")
    f = native.open(path)
    np.testing.assert_array_equal(plane_array(f, 0, c=0), planes[0])
    with pytest.raises(Exception, match="set/outside.tif"):
        plane_array(f, 0, c=1)
    report = json.loads(f.check_json())
    assert report["ok"] is False
    assert [x["code"] for x in report["findings"]] == ["unreadable_file"]


def write_ndpi_set(folder, names, existing):
    rng = np.random.default_rng(4)
    planes = {}
    for name in existing:
        planes[name] = rng.integers(0, 255, (12, 16, 3), dtype=np.uint8)
        tifffile.imwrite(str(folder / name), planes[name], photometric="rgb", metadata=None)
    lines = ["\ufeff", "  [NanoZoomer Digital Pathology Image Set]  ", f"NoImages={len(names)}"]
    lines += [f"Image{i} = {name}" for i, name in enumerate(names)]
    path = folder / "slide.ndpis"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return str(path), planes


def test_ndpi_set_channels_are_its_files(tmp_path):
    names = ["slide-DAPI.ndpi", "slide-FITC.NDPI", "slide-TRITC.ndpi"]
    path, planes = write_ndpi_set(tmp_path, names, [names[0], names[2]])
    f = native.open(path)
    assert f.format == "tiff"
    info = json.loads(f.info_json())
    assert info["notes"][0] == "TIFF sub-format: hamamatsu-ndpis"
    assert info["notes"][1] == ("1 of the 3 files this NDPI set lists could not be opened "
                                "(slide-FITC.NDPI); reads of their channels fail (see `check`)")
    image = info["images"][0]
    assert image["size_c"] == 3 and image["samples_per_pixel"] == 3
    assert [c["name"] for c in image["channels"]] == ["slide-DAPI", "slide-FITC", "slide-TRITC"]
    np.testing.assert_array_equal(plane_array(f, 0, c=0), planes[names[0]])
    np.testing.assert_array_equal(plane_array(f, 0, c=2), planes[names[2]])
    with pytest.raises(Exception, match="is missing"):
        plane_array(f, 0, c=1)
    report = json.loads(f.check_json())
    assert report["ok"] is False
    assert [x["code"] for x in report["findings"]] == ["missing_file"]
    entries = json.loads(f.entries_json())
    assert entries[0]["kind"] == "metadata"
    assert [e["details"]["present"] for e in entries if e["kind"] == "file"] == [True, False, True]
    assert any(e["name"] == "slide-DAPI.ndpi: tiff-header" for e in entries)


def test_ndpi_set_names_stay_inside_its_folder(tmp_path):
    folder = tmp_path / "set"
    folder.mkdir()
    tifffile.imwrite(str(tmp_path / "outside.ndpi"), np.zeros((4, 4), dtype=np.uint8), metadata=None)
    path, _ = write_ndpi_set(folder, ["../outside.ndpi"], [])
    with pytest.raises(Exception, match="outside"):
        native.open(path)
