"""qPCR files opened through the native module, as a user opens them."""

import json
import os
import zipfile

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "qpcr")


def rdml_text(wells=2, cycles=5, melt=(10, 8, 6)):
    reacts = []
    for w in range(1, wells + 1):
        adp = "".join(f"<adp><cyc>{c}</cyc><fluor>{w * 100 + c}</fluor></adp>" for c in range(1, cycles + 1))
        mdp = "".join(f"<mdp><tmp>{60 + t}</tmp><fluor>{v}</fluor></mdp>" for t, v in enumerate(melt))
        reacts.append(f'<react id="{w}"><sample id="S"/><data><tar id="T"/><cq>{2 + w / 4}</cq>{adp}{mdp}</data></react>')
    return (
        '<?xml version="1.0"?><rdml xmlns="http://www.rdml.org" version="1.2">'
        '<sample id="S"><type>unkn</type></sample><target id="T"><dyeId id="SYBR"/></target>'
        '<experiment id="E"><run id="R"><pcrFormat>96-well</pcrFormat>' + "".join(reacts) +
        "</run></experiment></rdml>")


@pytest.fixture(params=["plain", "zipped"])
def rdml_file(tmp_path, request):
    path = tmp_path / "run.rdml"
    if request.param == "plain":
        path.write_text(rdml_text())
    else:
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("rdml_data.xml", rdml_text())
    return str(path)


def test_rdml_info_tables_traces_and_check(rdml_file):
    f = native.open(rdml_file)
    assert f.format == "rdml"
    info = json.loads(f.info_json())
    assert [t["name"] for t in info["tables"]] == ["results", "amplification", "melt"]
    assert [t["name"] for t in info["traces"]] == ["amplification SYBR", "melt SYBR", "melt SYBR -dF/dT"]
    rows, cols, values = f.read_table(0)
    assert (rows, cols) == (2, 23)
    results = values.reshape(cols, rows)
    assert results[3].tolist() == [2.25, 2.5]
    assert results[22].tolist() == [0, 0]
    rows, cols, values = f.read_table(1, first_row=4, max_rows=2)
    assert (rows, cols) == (2, 9)
    assert values.reshape(cols, rows)[5].tolist() == [5, 1]
    channels, samples, values = f.read_trace(2)
    assert (channels, samples) == (2, 3)
    temperatures = np.array([60.0, 61.0, 62.0])
    fluorescence = np.array([10.0, 8.0, 6.0])
    assert values[:3].tolist() == (-np.gradient(fluorescence, temperatures)).tolist()
    report = json.loads(f.check_json())
    assert report["ok"] is True
    assurance = json.loads(f.full_json(False))["file"]["assurance"]
    assert assurance["level"] == "validated"
    assert assurance["fingerprint"] == (
        "rdml|dialect=rdml|format_version=1.2|record=amplification|record=melt|record=melt derivative")


def test_melt_derivative_matches_numpy_gradient(tmp_path):
    path = tmp_path / "d.rdml"
    path.write_text(rdml_text(wells=1, melt=(10, 8, 5)))
    f = native.open(str(path))
    _, _, values = f.read_trace(2)
    expected = -np.gradient(np.array([10.0, 8.0, 5.0]), np.array([60.0, 61.0, 62.0]))
    assert values.tolist() == expected.tolist() == [2.0, 2.5, 3.0]


@pytest.mark.parametrize("name", ["BioRad_qPCR_melt.rdml", "stepone_std.rdml"])
def test_real_rdml_samples_open(name):
    path = os.path.join(SAMPLES, name)
    f = native.open(path)
    assert f.format == "rdml"
    info = json.loads(f.info_json())
    results = info["tables"][0]
    assert results["name"] == "results" and results["row_count"] > 0
    rows, cols, values = f.read_table(0)
    assert rows == results["row_count"]
    assert json.loads(f.check_json())["ok"] is True
    assert [e["kind"] for e in json.loads(f.entries_json())][0] == "member"


@pytest.mark.parametrize("name", sorted(n for n in os.listdir(os.path.join(SAMPLES, "pcrd")) if n.endswith(".pcrd")))
def test_pcrd_is_refused_with_the_way_out(name):
    with pytest.raises(_errors.UnsupportedFeatureError) as caught:
        native.open(os.path.join(SAMPLES, "pcrd", name))
    assert caught.value.exit_code == 6
    assert str(caught.value).startswith("bio-rad-pcrd: unsupported feature: reading")
    assert "Export > RDML File" in caught.value.hint


def test_unread_qpcr_formats_are_refused_by_name():
    with pytest.raises(_errors.UnsupportedFeatureError) as caught:
        native.open(os.path.join(SAMPLES, "sce.eds"))
    assert str(caught.value).startswith("applied-biosystems-eds: unsupported feature:")


def test_broken_rdml_is_a_corrupt_file_naming_the_problem(tmp_path):
    path = tmp_path / "bad.rdml"
    path.write_text('<rdml version="1.1"><experiment><run id="r"></experiment></rdml>')
    with pytest.raises(_errors.CorruptFileError) as caught:
        native.open(str(path))
    assert "RDML document: XML does not parse" in str(caught.value)
