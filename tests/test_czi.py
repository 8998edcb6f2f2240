"""Zeiss CZI files are recognised and refused with a way out, never taken for another format."""

import json
import os

import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "czi",
                      "RGB-multichannel.czi")


@pytest.mark.parametrize("name", ["scan.bin", "scan.tif", "scan.czi"])
def test_signature_decides_whatever_the_name(name):
    head = b"ZISRAWFILE" + bytes(6)
    detected = json.loads(native.detect_bytes_json(head, name))
    assert (detected["format"], detected["confidence"]) == ("czi", "definite")
    assert "note" not in detected


def test_short_or_other_heads_are_not_czi():
    for head in (b"ZISRAWFIL", b"ZISRAWSUBBLOCK" + bytes(4)):
        with pytest.raises(_errors.UnknownFormatError):
            native.detect_bytes_json(head, "scan.czi")


def test_real_file_is_detected_and_refused():
    detected = json.loads(native.detect_json(SAMPLE))
    assert (detected["format"], detected["confidence"]) == ("czi", "definite")
    with pytest.raises(_errors.UnsupportedFeatureError) as caught:
        native.open(SAMPLE)
    assert str(caught.value).startswith("czi: unsupported feature: reading Zeiss CZI files")
    assert "recognised but not read by this build" in caught.value.hint
    assert "OME-TIFF" in caught.value.hint


def test_listed_first_among_the_formats():
    formats = json.loads(native.formats_json())["formats"]
    czi = formats[0]
    assert czi["id"] == "czi"
    assert (czi["can_read"], czi["extensions"], czi["family"]) == (False, ["czi"], "microscopy")
