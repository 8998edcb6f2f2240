"""OME-Zarr export through the native module, read back independently: zarrita (npm, installed
from the committed lockfile) for documents, shapes, types, chunks and data; numpy for the source
planes and the 2x2 means of every further level; a hand check of every zarr.json and every chunk
file (gzip from Python's standard library); the NGFF attributes against structural schemas with
python3-jsonschema."""

import base64
import gzip
import json
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

from oracle import require, require_module
import tarnwhistle._native as native
from tarnwhistle._errors import UsageError

tifffile = require_module("tifffile", "python3-tifffile")
jsonschema = require_module("jsonschema", "python3-jsonschema")

REPO = Path(__file__).resolve().parent.parent
ZARRITA_SRC = REPO / "tests" / "zarrita"


@pytest.fixture(scope="session")
def zarrita():
    """The folder holding dump.mjs with zarrita installed by `npm ci` from the lockfile."""
    require(shutil.which("node") is not None and shutil.which("npm") is not None, "node and npm")
    dest = Path(os.environ.get("TW_NPM_DIR", REPO / "build" / "npm-tools")) / "zarrita"
    lock = (ZARRITA_SRC / "package-lock.json").read_bytes()
    stamp = dest / "node_modules" / ".tw-lock"
    if not stamp.exists() or stamp.read_bytes() != lock:
        dest.mkdir(parents=True, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(ZARRITA_SRC / name, dest / name)
        done = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts"],
                              cwd=dest, capture_output=True, text=True)
        require(done.returncode == 0, f"zarrita (npm ci failed: {done.stderr[-500:]})")
        stamp.write_bytes(lock)
    shutil.copyfile(ZARRITA_SRC / "dump.mjs", dest / "dump.mjs")
    return dest


def zarrita_dump(folder, store, nodes):
    done = subprocess.run(["node", str(folder / "dump.mjs"), str(store), *nodes],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def as_array(entry):
    data = np.frombuffer(base64.b64decode(entry["data"]), dtype=np.dtype(entry["dtype"]).newbyteorder("<"))
    return data.reshape(entry["shape"])


def mean2x2(plane):
    """The 2x2 mean with partial blocks at odd edges, integers rounded half away from zero."""
    h, w = plane.shape
    p = plane.astype(np.float64)
    out = np.zeros(((h + 1) // 2, (w + 1) // 2))
    count = np.zeros_like(out)
    for dy in (0, 1):
        for dx in (0, 1):
            part = p[dy::2, dx::2]
            out[: part.shape[0], : part.shape[1]] += part
            count[: part.shape[0], : part.shape[1]] += 1
    mean = out / count
    if np.issubdtype(plane.dtype, np.integer):
        info = np.iinfo(plane.dtype)
        mean = np.clip(np.sign(mean) * np.floor(np.abs(mean) + 0.5), info.min, info.max)
    return mean.astype(plane.dtype)


def source_stack(tmp_path, shape=(2, 2, 600, 1100)):
    rng = np.random.default_rng(11)
    data = rng.integers(0, 65535, size=shape).astype(np.uint16)
    data[..., :7] = 9
    path = str(tmp_path / "source.ome.tif")
    tifffile.imwrite(path, data, ome=True, metadata={"axes": "CZYX"}, photometric="minisblack")
    return path, data


# Structural schemas of the NGFF 0.5 attributes this export writes (the published schemas are
# not on this machine): versions, the axes, one dataset per level with one scale transform each,
# omero windows, and the plate and well documents.
AXIS = {"type": "object", "required": ["name", "type"],
        "properties": {"name": {"type": "string"}, "type": {"enum": ["time", "channel", "space"]},
                       "unit": {"type": "string"}}}
SCALE = {"type": "object", "required": ["type", "scale"],
         "properties": {"type": {"const": "scale"},
                        "scale": {"type": "array", "minItems": 5, "maxItems": 5,
                                  "items": {"type": "number", "exclusiveMinimum": 0}}}}
DATASET = {"type": "object", "required": ["path", "coordinateTransformations"],
           "properties": {"path": {"type": "string"},
                          "coordinateTransformations": {"type": "array", "minItems": 1,
                                                        "maxItems": 1, "items": SCALE}}}
MULTISCALE = {"type": "object", "required": ["axes", "datasets"],
              "properties": {"axes": {"type": "array", "minItems": 2, "maxItems": 5, "items": AXIS},
                             "datasets": {"type": "array", "minItems": 1, "items": DATASET},
                             "type": {"type": "string"}, "metadata": {"type": "object"},
                             "name": {"type": "string"}}}
CHANNEL = {"type": "object", "required": ["color", "window"],
           "properties": {"color": {"type": "string", "pattern": "^[0-9A-F]{6}$"},
                          "window": {"type": "object", "required": ["start", "end", "min", "max"]}}}
OMERO = {"type": "object", "required": ["channels"],
         "properties": {"channels": {"type": "array", "items": CHANNEL}}}
IMAGE_SCHEMA = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "type": "object", "required": ["ome"],
    "properties": {"ome": {"type": "object", "required": ["version", "multiscales"],
                           "properties": {"version": {"const": "0.5"},
                                          "multiscales": {"type": "array", "minItems": 1,
                                                          "items": MULTISCALE},
                                          "omero": OMERO}}},
}


def check_ngff_image(attrs, levels):
    jsonschema.validate(attrs, IMAGE_SCHEMA)
    ms = attrs["ome"]["multiscales"][0]
    assert [a["name"] for a in ms["axes"]] == ["t", "c", "z", "y", "x"]
    assert [d["path"] for d in ms["datasets"]] == [str(i) for i in range(levels)]
    # Each level's y and x scale is 2^level times the first (no physical sizes here).
    for i, d in enumerate(ms["datasets"]):
        assert d["coordinateTransformations"][0]["scale"] == [1.0, 1.0, 1.0, 2.0**i, 2.0**i]


def hand_check_store(root, arrays):
    """Every zarr.json read by hand, every chunk file decompressed and compared."""
    root = Path(root)
    seen_chunks = 0
    for doc_path in root.rglob("zarr.json"):
        doc = json.loads(doc_path.read_text())
        assert doc["zarr_format"] == 3
        if doc["node_type"] == "group":
            assert set(doc) <= {"zarr_format", "node_type", "attributes"}
            assert doc.get("attributes", {"x": 1}) != {}
            continue
        assert list(doc) == ["zarr_format", "node_type", "shape", "data_type", "chunk_grid",
                             "chunk_key_encoding", "fill_value", "codecs", "dimension_names"]
        assert doc["chunk_grid"]["name"] == "regular"
        assert doc["chunk_key_encoding"] == {"name": "default", "configuration": {"separator": "/"}}
        assert doc["fill_value"] == 0
        assert doc["codecs"] == [{"name": "bytes", "configuration": {"endian": "little"}},
                                 {"name": "gzip", "configuration": {"level": 5}}]
        assert doc["dimension_names"] == ["t", "c", "z", "y", "x"]
        node = "/" + str(doc_path.parent.relative_to(root))
        want = arrays[node]
        assert doc["shape"] == list(want.shape)
        assert doc["data_type"] == str(want.dtype)
        chunk = doc["chunk_grid"]["configuration"]["chunk_shape"]
        grid = [-(-s // c) for s, c in zip(doc["shape"], chunk)]
        files = sorted(p for p in (doc_path.parent / "c").rglob("*") if p.is_file())
        assert len(files) == int(np.prod(grid))  # every chunk is stored, fill-only ones too
        for f in files:
            index = [int(part) for part in f.relative_to(doc_path.parent / "c").parts]
            assert len(index) == 5 and all(i < g for i, g in zip(index, grid))
            raw = np.frombuffer(gzip.decompress(f.read_bytes()), dtype=want.dtype.newbyteorder("<"))
            assert raw.size == int(np.prod(chunk))
            block = raw.reshape(chunk)
            lo = [i * c for i, c in zip(index, chunk)]
            part = want[tuple(slice(a, a + c) for a, c in zip(lo, chunk))]
            inside = tuple(slice(0, n) for n in part.shape)
            np.testing.assert_array_equal(block[inside], part)
            padding = np.ones(chunk, dtype=bool)
            padding[inside] = False
            assert not block[padding].any()  # beyond the edge: the fill value
            seen_chunks += 1
    assert seen_chunks > 0


def test_levels_read_back_with_zarrita_and_numpy(tmp_path, zarrita):
    path, data = source_stack(tmp_path)
    out = tmp_path / "out.zarr"
    report = json.loads(native.open(path).export_ome_zarr(str(out), chunk=256))
    assert report["format"] == "ome-zarr" and report["verified"] is True
    assert report["codec"] == "deflate" and report["planes_written"] == 4
    assert report["images_written"] == 1 and "layout" not in report
    assert report["bytes_written"] == sum(f.stat().st_size for f in out.rglob("*") if f.is_file())
    assert report["ome_xml_bytes"] == (out / "OME" / "METADATA.ome.xml").stat().st_size
    dump = zarrita_dump(zarrita, out, ["group:/", "group:/OME", "array:/0", "array:/1"])
    level0 = as_array(dump["array:/0"])
    assert dump["array:/0"]["dtype"] == "uint16"
    assert dump["array:/0"]["shape"] == [1, 2, 2, 600, 1100]
    assert dump["array:/0"]["chunks"] == [1, 1, 1, 256, 256]
    assert dump["array:/1"]["shape"] == [1, 2, 2, 300, 550]
    assert dump["group:/OME"]["attributes"] == {}
    # Source axes are C, Z; the store's are t, c, z.
    np.testing.assert_array_equal(level0[0], data)
    level1 = as_array(dump["array:/1"])
    for c in range(2):
        for z in range(2):
            np.testing.assert_array_equal(level1[0, c, z], mean2x2(data[c, z]))
    check_ngff_image(dump["group:/"]["attributes"], 2)
    omero = dump["group:/"]["attributes"]["ome"]["omero"]
    assert [ch["window"]["start"] for ch in omero["channels"]] == [int(data[0].min()),
                                                                   int(data[1].min())]
    assert omero["rdefs"] == {"defaultT": 0, "defaultZ": 1, "model": "color"}
    hand_check_store(out, {"/0": level0, "/1": level1})
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.zarr", "source.ome.tif"]


def test_rgb_samples_become_channels_at_every_level(tmp_path, zarrita):
    rng = np.random.default_rng(5)
    rgb = rng.integers(0, 255, size=(41, 77, 3)).astype(np.uint8)
    path = str(tmp_path / "rgb.tif")
    tifffile.imwrite(path, rgb, photometric="rgb")
    out = tmp_path / "rgb.zarr"
    report = json.loads(native.open(path).export_ome_zarr(str(out), levels=3, chunk=32,
                                                          compression="gzip"))
    assert report["codec"] == "deflate"
    nodes = ["group:/", "array:/0", "array:/1", "array:/2"]
    dump = zarrita_dump(zarrita, out, nodes)
    levels = [as_array(dump[n]) for n in nodes[1:]]
    assert [lv.shape for lv in levels] == [(1, 3, 1, 41, 77), (1, 3, 1, 21, 39), (1, 3, 1, 11, 20)]
    for s in range(3):
        want = rgb[..., s]
        for lv in levels:
            np.testing.assert_array_equal(lv[0, s, 0], want)
            want = mean2x2(want)
    check_ngff_image(dump["group:/"]["attributes"], 3)
    channels = dump["group:/"]["attributes"]["ome"]["omero"]["channels"]
    assert [c["color"] for c in channels] == ["FF0000", "00FF00", "0000FF"]
    assert [c["label"][-3:] for c in channels] == ["(R)", "(G)", "(B)"]
    assert all(c["window"]["min"] == 0 and c["window"]["max"] == 255 for c in channels)
    hand_check_store(out, {f"/{i}": lv for i, lv in enumerate(levels)})


def test_stored_pyramid_and_region_go_block_by_block(tmp_path, zarrita):
    rng = np.random.default_rng(3)
    base = rng.integers(0, 65535, size=(300, 500)).astype(np.uint16)
    stored = [base, base[::2, ::2].copy(), base[::4, ::4].copy()]  # levels the file keeps as they are
    path = str(tmp_path / "pyramid.ome.tif")
    with tifffile.TiffWriter(path) as tif:
        tif.write(stored[0], subifds=2, tile=(64, 64), metadata={"axes": "YX"})
        for level in stored[1:]:
            tif.write(level, subfiletype=1, tile=(64, 64))
    f = native.open(path)
    # "auto" on a file with stored levels copies them as they are.
    out = tmp_path / "source.zarr"
    report = json.loads(f.export_ome_zarr(str(out), chunk=64))
    assert report["verified"] is True and report["planes_written"] == 1
    (res,) = report["resolutions"]
    assert res["pyramid"] == "source" and res["sizes"] == [[500, 300], [250, 150], [125, 75]]
    nodes = ["group:/", "array:/0", "array:/1", "array:/2"]
    dump = zarrita_dump(zarrita, out, nodes)
    levels = [as_array(dump[n]) for n in nodes[1:]]
    for got, want in zip(levels, stored):
        np.testing.assert_array_equal(got[0, 0, 0], want)
    check_ngff_image(dump["group:/"]["attributes"], 3)
    hand_check_store(out, {f"/{i}": lv for i, lv in enumerate(levels)})
    # A region computes a mean pyramid from the region, read in blocks smaller than the plane.
    out = tmp_path / "region.zarr"
    report = json.loads(f.export_ome_zarr(str(out), region=(10, 20, 300, 130), levels=3, chunk=64))
    (res,) = report["resolutions"]
    assert res["pyramid"] == "mean" and res["region"] == {"x": 10, "y": 20, "width": 300, "height": 130}
    dump = zarrita_dump(zarrita, out, nodes)
    want = base[20:150, 10:310]
    for n in nodes[1:]:
        np.testing.assert_array_equal(as_array(dump[n])[0, 0, 0], want)
        want = mean2x2(want)


def test_refusals_and_replacement(tmp_path):
    path, _ = source_stack(tmp_path, shape=(1, 1, 16, 16))
    f = native.open(path)
    out = tmp_path / "out.zarr"
    for kwargs, message in [
        ({"compression": "lzw"}, "unknown compression 'lzw' (expected none or deflate)"),
        ({"compression": "Deflate"}, "unknown compression 'Deflate' (expected none or deflate)"),
        ({"pyramid": "Source"}, "unknown pyramid mode 'Source'"),
        ({"chunk": 0}, "chunk size must be at least 1"),
        ({"levels": 0}, "levels must be at least 1 (1 = full resolution only)"),
    ]:
        with pytest.raises(UsageError, match=message.replace("(", r"\(").replace(")", r"\)")):
            f.export_ome_zarr(str(out), **kwargs)
    with pytest.raises(TypeError):
        f.export_ome_zarr(str(out), chunk=None)
    assert not out.exists()
    json.loads(f.export_ome_zarr(str(out), compression="none"))
    with pytest.raises(UsageError, match="exists; pass --overwrite to replace it"):
        f.export_ome_zarr(str(out))
    (out / "stale").write_text("old")
    report = json.loads(f.export_ome_zarr(str(out), overwrite=True))
    assert report["codec"] == "deflate" and not (out / "stale").exists()
    plain = tmp_path / "plain"
    plain.mkdir()
    with pytest.raises(UsageError, match="is not a Zarr v3 store"):
        f.export_ome_zarr(str(plain), overwrite=True)
    with pytest.raises(UsageError, match="contains the input file"):
        f.export_ome_zarr(str(tmp_path), overwrite=True)
    f.close()
    # The argument checks come before the lease: a closed file still says what is wrong.
    with pytest.raises(UsageError, match="unknown compression"):
        f.export_ome_zarr(str(out), compression="zstd")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.zarr", "plain", "source.ome.tif"]
