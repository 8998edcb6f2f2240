"""Pixel statistics of TIFF and OME-TIFF files written by python3-tifffile, checked against numpy
(percentile with its default rule, std with ddof=0, histogram) on the same pixels."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest
import tifffile

import tarnwhistle._native as native
from tarnwhistle import _errors

FULL_SCALE = {np.uint8: 255, np.uint16: 65535, np.uint32: 4294967295, np.int8: 127,
              np.int16: 32767, np.int32: 2147483647, np.int64: 2.0**63, np.uint64: 2.0**64}


def values_of(a):
    """The sample values as the statistics see them: float64, complex as magnitude."""
    if np.iscomplexobj(a):
        return np.hypot(a.real.astype(np.float64), a.imag.astype(np.float64)).ravel()
    return a.astype(np.float64).ravel()


def assert_matches_numpy(stats, values, *, full_scale=None, bins=0, integer=False):
    finite = values[np.isfinite(values)]
    assert stats["count"] == finite.size
    assert stats.get("non_finite", 0) == values.size - finite.size
    assert stats["exact"] is True
    assert stats["min"] == finite.min() and stats["max"] == finite.max()
    assert stats["mean"] == pytest.approx(finite.mean(), rel=1e-12, abs=1e-12)
    assert stats["std"] == pytest.approx(finite.std(ddof=0), rel=1e-9, abs=1e-12)
    got = stats["percentiles"]
    for p in (1, 5, 50, 95, 99):
        assert got[f"p{p}"] == pytest.approx(np.percentile(finite, p), rel=1e-12, abs=1e-12), p
    assert stats["zero_fraction"] == pytest.approx(np.mean(finite == 0))
    if full_scale is None:
        assert "saturation_level" not in stats
    else:
        assert stats["saturation_basis"] == "pixel_type"
        assert stats["saturation_level"] == float(full_scale)
        assert stats["saturated_count"] == int(np.sum(finite == float(full_scale)))
    if bins:
        lo, hi = finite.min(), finite.max()
        n = bins
        if integer:
            n = int(min(bins, hi - lo + 1))
            hi = hi + 1
        counts, edges = np.histogram(finite, bins=n, range=(lo, hi))
        h = stats["histogram"]
        assert h["scale"] == "linear"
        assert h["counts"] == counts.tolist()
        np.testing.assert_allclose(h["edges"], edges, rtol=1e-12)


def random_plane(dtype, rng, shape):
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.normal(size=shape) + 1j * rng.normal(size=shape)).astype(dtype)
    if np.issubdtype(dtype, np.floating):
        a = rng.normal(size=shape).astype(dtype)
        a.flat[:3] = [np.nan, np.inf, 0.0]
        return a
    info = np.iinfo(dtype)
    a = rng.integers(max(info.min, -1000), min(info.max, 1000), size=shape, endpoint=True)
    a = a.astype(dtype)
    a.flat[:3] = [0, info.max, info.max]
    return a


DTYPES = [np.int8, np.int16, np.int32, np.uint8, np.uint16, np.uint32, np.float32, np.float64,
          np.int64, np.uint64, np.complex64, np.complex128]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
def test_every_pixel_type_agrees_with_numpy(tmp_path, dtype):
    rng = np.random.default_rng(7)
    a = random_plane(dtype, rng, (24, 40))
    path = str(tmp_path / "plane.tif")
    tifffile.imwrite(path, a)
    answer = json.loads(native.open(path).stats_json(bins=16))
    assert [p["pixel_type"] for p in answer["planes"]] == [answer["images"][0]["pixel_type"]]
    integer = np.issubdtype(dtype, np.integer)
    for entry in (answer["planes"][0], answer["channels"][0], answer["images"][0]):
        assert_matches_numpy(entry["stats"], values_of(a), full_scale=FULL_SCALE.get(dtype),
                             bins=16, integer=integer)


def write_ome(path, data, *, tile=None, levels=1):
    """A CZYX OME-TIFF, optionally tiled, with `levels` - 1 reduced levels as SubIFDs."""
    with tifffile.TiffWriter(path, bigtiff=True) as tif:
        options = dict(tile=tile, metadata={"axes": "CZYX"})
        tif.write(data, subifds=levels - 1, **options)
        for level in range(1, levels):
            step = 2**level
            tif.write(data[..., ::step, ::step], subfiletype=1, tile=tile)


@pytest.fixture(scope="module")
def stack(tmp_path_factory):
    rng = np.random.default_rng(11)
    data = rng.integers(0, 4096, size=(2, 3, 64, 48), dtype=np.uint16)
    path = str(tmp_path_factory.mktemp("stats") / "stack.ome.tif")
    write_ome(path, data, tile=(16, 16), levels=2)
    return path, data


def test_tiled_pyramid_planes_channels_and_images(stack):
    path, data = stack
    f = native.open(path)
    for level, pixels in ((0, data), (1, data[..., ::2, ::2])):
        answer = json.loads(f.stats_json(level=level, bins=32))
        assert answer.get("level", 0) == level
        planes = answer["planes"]
        assert [(p["c"], p["z"], p["t"]) for p in planes] == [(c, z, 0) for c in range(2) for z in range(3)]
        for p in planes:
            assert p.get("level", 0) == level
            assert (p["width"], p["height"]) == (pixels.shape[3], pixels.shape[2])
            assert_matches_numpy(p["stats"], values_of(pixels[p["c"], p["z"]]), full_scale=65535,
                                 bins=32, integer=True)
        for ch in answer["channels"]:
            assert ch["planes"] == 3
            assert_matches_numpy(ch["stats"], values_of(pixels[ch["c"]]), full_scale=65535,
                                 bins=32, integer=True)
        assert_matches_numpy(answer["images"][0]["stats"], values_of(pixels), full_scale=65535,
                             bins=32, integer=True)


def test_selection_region_projection_and_keys(stack):
    path, data = stack
    f = native.open(path)
    answer = json.loads(f.stats_json(select=["c=1", "z=0-1"], region=(8, 4, 20, 30), per_plane=False))
    assert "planes" not in answer and "mip" not in answer
    assert answer["region"] == {"x": 8, "y": 4, "width": 20, "height": 30}
    assert answer["select"] == ["c=1", "z=0-1"]
    (channel,) = answer["channels"]
    assert (channel["c"], channel["planes"]) == (1, 2)
    assert_matches_numpy(channel["stats"], values_of(data[1, 0:2, 4:34, 8:28]), full_scale=65535)

    projected = json.loads(f.stats_json(mip="Z", bins=8))
    assert projected["mip"] == "z"
    assert [(p["c"], p["z"]) for p in projected["planes"]] == [(0, 0), (1, 0)]
    for p in projected["planes"]:
        assert_matches_numpy(p["stats"], values_of(data[p["c"]].max(axis=0)), full_scale=65535,
                             bins=8, integer=True)
    assert projected["images"][0]["planes"] == 2


def test_rgb_components_are_named(tmp_path):
    rng = np.random.default_rng(3)
    rgba = rng.integers(0, 256, size=(20, 24, 4), dtype=np.uint8)
    path = str(tmp_path / "rgba.tif")
    tifffile.imwrite(path, rgba, photometric="rgb", extrasamples=[2])
    answer = json.loads(native.open(path).stats_json())
    plane = answer["planes"][0]
    assert [c["name"] for c in plane["components"]] == ["red", "green", "blue", "alpha"]
    for c in plane["components"]:
        assert_matches_numpy(c["stats"], values_of(rgba[..., c["sample"]]), full_scale=255)
    assert_matches_numpy(plane["stats"], values_of(rgba), full_scale=255)


BAND_SCRIPT = r"""
import json, sys
import tarnwhistle._native as native
f = native.open(sys.argv[1])
try:
    f.read_plane(0, 0, 0, 0)
    refused = None
except Exception as e:
    refused = type(e).__name__
print(json.dumps({"refused": refused, "stats": json.loads(f.stats_json(bins=64))}))
"""


@pytest.mark.parametrize("samples", [1, 3])
def test_plane_over_the_limit_is_read_in_bands(tmp_path, samples):
    # With a 16 KiB plane limit a 256 × 256 tiled plane cannot be read whole, so the statistics
    # stream it in bands of whole tile rows.
    rng = np.random.default_rng(5)
    if samples == 1:
        data = rng.integers(0, 65536, size=(256, 256), dtype=np.uint16)
        options = {}
        full = 65535
    else:
        data = rng.integers(0, 256, size=(256, 256, 3), dtype=np.uint8)
        options = {"photometric": "rgb"}
        full = 255
    path = str(tmp_path / "big.tif")
    tifffile.imwrite(path, data, tile=(16, 16), **options)
    env = dict(os.environ, TARNWHISTLE_MAX_PLANE_BYTES="16384")
    out = subprocess.run([sys.executable, "-c", BAND_SCRIPT, path], env=env, check=True,
                         capture_output=True, text=True)
    result = json.loads(out.stdout)
    assert result["refused"] == "UnsupportedFeatureError"
    plane = result["stats"]["planes"][0]
    assert (plane["width"], plane["height"]) == (256, 256)
    assert_matches_numpy(plane["stats"], values_of(data), full_scale=full, bins=64, integer=True)
    if samples == 3:
        for c in plane["components"]:
            assert_matches_numpy(c["stats"], values_of(data[..., c["sample"]]), full_scale=full)


def test_request_errors(stack):
    path, _ = stack
    f = native.open(path)
    assert json.loads(f.stats_json(bins=65536, per_plane=False))["bins"] == 65536
    cases = [
        (dict(bins=65537), _errors.UsageError, "--bins 65537 is too many (at most 65536)"),
        (dict(image=7), _errors.UsageError, "image 7 does not exist (the file has 1 images)"),
        (dict(select=["c=9"]), _errors.UsageError, "selection matches no planes"),
        (dict(select=["q=1"]), _errors.UsageError, "unknown axis 'q'"),
        (dict(mip="zz"), ValueError, "mip must be 'z' or 't', not zz"),
        (dict(mip=""), ValueError, "mip must be 'z' or 't', not "),
        (dict(select="c=0"), TypeError, "Sequence"),
        (dict(select=None), TypeError, "Sequence"),
        (dict(region=[0, 0, 1, 1]), TypeError, "tuple"),
        (dict(region=(0, 0, 1)), ValueError, "length 4"),
        (dict(level=None), TypeError, ""),
    ]
    for kwargs, kind, text in cases:
        with pytest.raises(kind) as caught:
            f.stats_json(**kwargs)
        assert text in str(caught.value), kwargs
    with pytest.raises(_errors.UnsupportedFeatureError) as caught:
        f.well_stats_json()
    assert "not a multi-well plate" in str(caught.value.hint)
