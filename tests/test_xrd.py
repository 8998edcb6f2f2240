"""XRDML scans: the real sample against python3-xrayutilities, and documents written here for
attenuated counts, listed positions, several scans and the refusals."""

import json
import os

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "xrd",
                      "XRD-918-16_10.xrdml")

try:
    import xrayutilities as xu
except ImportError:  # pragma: no cover - a declared Debian package
    xu = None
    if os.environ.get("CI") == "true":
        raise


def trace(f, i=0):
    channels, samples, values = f.read_trace(i, 0)
    return values.reshape(channels, samples)


@pytest.mark.skipif(xu is None, reason="xrayutilities is not installed")
def test_real_scan_agrees_with_xrayutilities():
    peer = xu.io.XRDMLFile(SAMPLE).scan
    f = native.open(SAMPLE)
    info = json.loads(f.info_json())
    t = info["traces"][0]
    axis = t["extra"]["axis"]
    n = axis["size"]
    positions = axis["first"] + np.arange(n) * axis["step"]
    assert np.allclose(positions, peer["2Theta"], rtol=0, atol=1e-9)
    counts = trace(f)[0]
    # xrayutilities reports count rates: counts over the counting time.
    assert np.allclose(counts / t["extra"]["counting_time_s"], peer["detector"], rtol=1e-12)
    assert info["format_version"] == "1.6"
    assert info["experiment"]["instrument"]["model"] == "EMPYREAN"


def document(scans, namespace="http://www.xrdml.com/XRDMeasurement/2.1"):
    return (f'<?xml version="1.0" encoding="UTF-8"?><xrdMeasurements xmlns="{namespace}" status="Completed">'
            '<sample><id>S-1</id><name>quartz</name></sample>'
            '<xrdMeasurement measurementType="Scan"><usedWavelength intended="K-Alpha 1">'
            '<kAlpha1>1.5405980</kAlpha1><kAlpha2>1.5444260</kAlpha2></usedWavelength>'
            + "".join(scans) + "</xrdMeasurement></xrdMeasurements>")


def scan(data, axis="Gonio"):
    return f'<scan scanAxis="{axis}" mode="Continuous"><dataPoints>{data}</dataPoints></scan>'


def write(tmp_path, text, name="x.xrdml"):
    p = tmp_path / name
    p.write_text(text, encoding="utf-8")
    return str(p)


def test_attenuated_counts_and_listed_positions(tmp_path):
    first = scan('<positions axis="2Theta" unit="deg"><startPosition>10</startPosition><endPosition>12</endPosition>'
                 '</positions><positions axis="Omega" unit="deg"><commonPosition>5</commonPosition></positions>'
                 '<beamAttenuationFactors>1 10 100</beamAttenuationFactors><counts unit="counts">1 2 3</counts>')
    second = scan('<positions axis="Omega" unit="deg"><listPositions>1 2 3</listPositions></positions>'
                  '<intensities unit="cps">7 8 9</intensities>', axis="Omega")
    f = native.open(write(tmp_path, "\ufeff\ufeff" + document([first, second])))
    info = json.loads(f.info_json())
    a, b = info["traces"]
    assert (a["name"], b["name"]) == ("scan 1 (2Theta)", "scan 2 (Omega)")
    assert a["extra"]["axis"] == {"quantity": "two_theta", "first": 10.0, "step": 1.0, "last": 12.0, "size": 3,
                                  "unit": "\u00b0", "label": "2Theta"}
    assert trace(f, 0)[0].tolist() == [1.0, 20.0, 300.0]
    assert [c["name"] for c in a["channels"]] == ["intensity", "counts", "attenuation_factor"]
    assert b["extra"]["axis"]["irregular"] is True and trace(f, 1)[0].tolist() == [1.0, 2.0, 3.0]
    assert info["format_version"] == "2.1"
    assert info["experiment"]["sample"]["id"] == "S-1"


@pytest.mark.parametrize("data, kind, message", [
    ('<positions axis="2Theta"><commonPosition>1</commonPosition></positions><counts>1 2</counts>',
     _errors.UnsupportedFeatureError, "a Gonio scan whose positions do not vary"),
    ('<positions axis="2Theta"><listPositions>1 2 3</listPositions></positions><counts>1 2</counts>',
     _errors.CorruptFileError, "3 2Theta positions for 2 intensities"),
    ('<frames/>', _errors.UnsupportedFeatureError, "area-detector frames in an XRDML scan"),
    ('<positions axis="2Theta"><startPosition>1</startPosition><endPosition>2</endPosition></positions>'
     '<counts>1 x</counts>', _errors.CorruptFileError, "an intensity is not a number"),
    ('<positions axis="2Theta"><startPosition>1</startPosition><endPosition>2</endPosition></positions>'
     '<divergenceCorrections>1 1</divergenceCorrections><counts>1 2</counts>', _errors.UnsupportedFeatureError,
     "raw counts with divergence corrections"),
])
def test_refusals(tmp_path, data, kind, message):
    with pytest.raises(kind) as caught:
        native.open(write(tmp_path, document([scan(data)])))
    assert message in str(caught.value)


def test_detection(tmp_path):
    text = document([])
    assert json.loads(native.detect_bytes_json(text.encode(), "a.txt"))["confidence"] == "definite"
    loose = json.loads(native.detect_bytes_json(b"<xrdMeasurements>", "a.xrdml"))
    assert loose["confidence"] == "extension-only"
    with pytest.raises(_errors.CorruptFileError, match="the document holds no scan"):
        native.open(write(tmp_path, text))
