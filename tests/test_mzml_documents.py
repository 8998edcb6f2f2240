"""mzML and imzML documents written here, in every form the reader meets, read by us and by
pymzml (Debian's independent mzML reader): ids, levels, retention times, precursors and arrays
agree bit for bit; intact indexed documents validate against the mzML schema OpenMS ships."""

import glob
import gzip
import hashlib
import json
import os
import shutil
import subprocess

import numpy as np
import pytest

import tarnwhistle._native as native
from mzml_documents import Doc, write_imzml
from oracle import require, require_module

pymzml = require_module("pymzml", "python3-pymzml")

SCHEMA_DIR = "/usr/share/openms/SCHEMAS"
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")

# The cases: (label, document options, build options, what opening notes)
CASES = [
    ("indexed", {}, {}, None),
    ("unindexed", {}, {"indexed": False}, None),
    ("offsets one byte off", {}, {"offset_shift": 1}, "located by scanning the file"),
    ("latin-1", {"latin1": True}, {}, None),
    ("parameter groups", {"param_groups": True}, {}, None),
    ("zlib 64-bit", {"mz_compression": "zlib", "intensity_dtype": "f8"}, {}, None),
    ("zstd", {"mz_compression": "zstd", "intensity_compression": "zstd"}, {}, None),
    ("numpress", {"mz_compression": "numpress-linear", "intensity_compression": "numpress-pic"}, {}, None),
    ("numpress zlib", {"mz_compression": "numpress-linear-zlib"}, {}, None),
]

# pymzml 2.5 decodes neither zstd nor (as packaged) MS-Numpress, and does not look into parameter
# groups for an array's number type: there the written values are the reference for the arrays;
# everything else is compared with pymzml too.
PYMZML_DECODES = {"none", "zlib"}


def oracle_spectra(path, arrays):
    out = []
    for s in pymzml.run.Reader(path):
        if s.ms_level is None:
            continue
        precursors = [p["mz"] for p in (s.selected_precursors or [])]
        out.append(dict(id=s.ID, level=s.ms_level, rt_min=float(s.scan_time_in_minutes()),
                        precursors=precursors, mz=np.asarray(s.mz) if arrays else None,
                        intensity=np.asarray(s.i) if arrays else None))
    return out


def ours(path):
    f = native.open(path)
    out = []
    scans = json.loads(f.scans_json(0, "{}"))["scans"]
    for index, scan in enumerate(scans):
        meta, mz, intensity = f.read_spectrum(0, index)
        out.append((scan, json.loads(meta), np.asarray(mz), np.asarray(intensity)))
    return f, out


def xmllint(path, schema):
    return subprocess.run(["xmllint", "--noout", "--schema", os.path.join(SCHEMA_DIR, schema), path],
                          capture_output=True, text=True)


@pytest.mark.parametrize("label,options,build,note", CASES, ids=[c[0] for c in CASES])
def test_written_documents_agree_with_pymzml(tmp_path, label, options, build, note):
    doc = Doc(**options)
    data = doc.build(**build)
    path = str(tmp_path / "run.mzML")
    with open(path, "wb") as f:
        f.write(data)
    f, got = ours(path)
    assert f.format == "mzml"
    info = json.loads(f.info_json())
    notes = " ".join(info.get("notes", []))
    if note:
        assert note in notes
    assert [g[0]["scan_number"] for g in got] == [i + 1 for i in range(doc.n)]
    for (scan, meta, mz, intensity), want in zip(got, doc.spectra):
        assert meta["ms_level"] == want["level"]
        assert meta["rt_s"] == want["rt_min"] * 60
        assert meta.get("precursor_mz") == want["precursor"]
        assert np.array_equal(mz, want["mz"])
        assert np.array_equal(intensity, want["intensity"].astype(intensity.dtype))
    arrays = (doc.mz_compression in PYMZML_DECODES and doc.intensity_compression in PYMZML_DECODES
              and not doc.param_groups)
    oracle = oracle_spectra(path, arrays)
    assert len(oracle) == len(got)
    for (scan, meta, mz, intensity), want in zip(got, oracle):
        assert scan["scan_number"] == want["id"]
        assert meta["ms_level"] == want["level"]
        assert meta["rt_s"] == pytest.approx(want["rt_min"] * 60, rel=1e-15)
        assert ([meta["precursor_mz"]] if "precursor_mz" in meta else []) == want["precursors"]
        if arrays:
            assert np.array_equal(mz, want["mz"])
            assert np.array_equal(intensity, want["intensity"].astype(intensity.dtype))
    channels, samples, values = f.read_trace(0)
    values = np.asarray(values).reshape(channels, samples)
    t, v = doc.chromatogram_values
    assert np.array_equal(values[0], t) and np.array_equal(values[1], v)
    check = json.loads(f.check_json())
    codes = {x["code"] for x in check["findings"]}
    if note:
        assert "index_mismatch" in codes
    else:
        assert check["ok"], check
    if build.get("indexed", True) and not build.get("offset_shift"):
        assert any("SHA-1" in c or "checksum" in c for c in check["checks_performed"]), check
        result = xmllint(path, "mzML_idx_1_10.xsd")
        assert result.returncode == 0, result.stderr


def test_damaged_documents(tmp_path):
    """A truncated document keeps its complete spectra; gzip input reads as the plain one."""
    doc = Doc(n=9)
    data = doc.build(indexed=False)
    cut = data[: data.index(b"scan=7") + 40]
    path = tmp_path / "cut.mzML"
    path.write_bytes(cut)
    f = native.open(str(path))
    info = json.loads(f.info_json())
    # Seven spectra start before the cut; the seventh is cut off and refused when read.
    assert info["spectra"][0]["scan_count"] == 7
    assert any("truncated" in n for n in info["notes"])
    meta, mz, _ = f.read_spectrum(0, 5)
    assert np.array_equal(np.asarray(mz), doc.spectra[5]["mz"])
    with pytest.raises(Exception, match="cut off"):
        f.read_spectrum(0, 6)
    assert not json.loads(f.check_json())["ok"]

    gz = tmp_path / "run.mzML.gz"
    gz.write_bytes(gzip.compress(Doc().build()))
    plain = tmp_path / "run.mzML"
    plain.write_bytes(Doc().build())
    g, want = ours(str(gz))[1], ours(str(plain))[1]
    assert len(g) == len(want)
    for a, b in zip(g, want):
        assert a[1] == b[1] and np.array_equal(a[2], b[2]) and np.array_equal(a[3], b[3])


def decoded_chromatograms(path):
    """pymzml's chromatograms; MS-Numpress ones through OpenMS FileConverter first, since the
    packaged pymzml cannot decode MS-Numpress."""
    import xml.etree.ElementTree as ET

    ids = [e.get("id") for e in ET.parse(path).getroot().iter("{http://psi.hupo.org/ms/mzml}chromatogram")]
    run = pymzml.run.Reader(path, build_index_from_scratch=True, obo_version="4.1.33")
    return ids, [(np.asarray(run[i].time), np.asarray(run[i].i)) for i in ids]


@pytest.mark.parametrize("name", ["mini.chrom.mzML", "mini_numpress.chrom.mzML"])
def test_chromatogram_samples_agree_with_pymzml(tmp_path, name):
    path = os.path.join(SAMPLES, name)
    require(os.path.exists(path), "the shared samples")
    oracle_path = path
    if "numpress" in name:
        require(shutil.which("FileConverter"), "OpenMS FileConverter (topp)")
        oracle_path = str(tmp_path / "plain.mzML")
        subprocess.run(["FileConverter", "-in", path, "-out", oracle_path, "-no_progress"],
                       check=True, capture_output=True)
    ids, want = decoded_chromatograms(oracle_path)
    f = native.open(path)
    info = json.loads(f.info_json())
    traces = info["traces"]
    assert [t["name"] for t in traces] == ids
    for k, (t, v) in enumerate(want):
        channels, samples, values = f.read_trace(k)
        values = np.asarray(values).reshape(channels, samples)
        assert np.array_equal(values[0], t * 60) or np.array_equal(values[0], t)
        assert np.array_equal(values[1], v)
    assert json.loads(f.check_json())["ok"]


def test_imzml_sample_agrees_with_its_companion():
    """The imzML sample: ids and positions as ElementTree reads them (the packaged pymzml fails on
    this file's spectrum parameter groups under Python 3.11), arrays as numpy reads them from the
    .ibd at the offsets the document names, the .ibd digest as hashlib computes it."""
    import xml.etree.ElementTree as ET

    path = os.path.join(SAMPLES, "Example_Continuous.imzML")
    require(os.path.exists(path), "the shared samples")
    f = native.open(path)
    assert f.format == "imzml"
    ns = {"m": "http://psi.hupo.org/ms/mzml"}
    root = ET.parse(path).getroot()
    ibd = np.fromfile(os.path.join(SAMPLES, "Example_Continuous.ibd"), dtype=np.uint8)
    spectra = root.findall(".//m:spectrum", ns)
    scans = json.loads(f.scans_json(0, "{}"))["scans"]
    assert [s["native_id"] for s in scans] == [s.get("id") for s in spectra]
    for k, s in enumerate(spectra):
        meta, mz, intensity = f.read_spectrum(0, k)
        meta = json.loads(meta)
        pos = {p.get("accession"): float(p.get("value")) for p in s.iter("{%s}cvParam" % ns["m"])
               if p.get("accession") in ("IMS:1000050", "IMS:1000051")}
        assert meta["extra"]["position"][:2] == [pos["IMS:1000050"], pos["IMS:1000051"]]
        arrays = []
        for a in s.findall(".//m:binaryDataArray", ns):
            p = {c.get("accession"): c.get("value") for c in a.iter("{%s}cvParam" % ns["m"])}
            at, n = int(p["IMS:1000102"]), int(p["IMS:1000103"])
            arrays.append(ibd[at:at + 4 * n].view("<f4"))
        assert np.array_equal(np.asarray(mz), arrays[0].astype(np.float64))
        assert np.array_equal(np.asarray(intensity), arrays[1].astype(np.asarray(intensity).dtype))
    check = json.loads(f.check_json())
    assert check["format"] == "imzml"
    digest = hashlib.sha1(ibd.tobytes()).hexdigest()
    recorded = [p.get("value") for p in root.iter("{%s}cvParam" % ns["m"]) if p.get("accession") == "IMS:1000091"][0]
    assert (digest == recorded) == ("checksum_mismatch" not in {x["code"] for x in check["findings"]})


@pytest.mark.parametrize("processed", [False, True], ids=["continuous", "processed"])
def test_written_imzml(tmp_path, processed):
    stem = str(tmp_path / "image")
    truth = write_imzml(stem, processed=processed)
    f = native.open(stem + ".imzML")
    assert f.format == "imzml"
    ids = [s.ID for s in pymzml.run.Reader(stem + ".imzML")]
    scans = json.loads(f.scans_json(0, "{}"))["scans"]
    assert len(scans) == len(ids) == len(truth)
    for k, (x, y, mz, intensity) in enumerate(truth):
        meta, got_mz, got_i = f.read_spectrum(0, k)
        meta = json.loads(meta)
        assert meta["extra"]["position"] == [x, y]
        assert meta["ms_level"] == 1
        assert np.array_equal(np.asarray(got_mz), mz)
        assert np.array_equal(np.asarray(got_i), intensity.astype(np.asarray(got_i).dtype))
    imaging = json.loads(f.info_json())["spectra"][0]["extra"]["imaging"]
    assert imaging["storage"] == ("processed" if processed else "continuous")
    assert imaging["pixels_x"] == 3 and imaging["pixels_y"] == 2
    assert imaging["scan_pattern"] == ["top down", "meandering"]
    assert json.loads(f.check_json())["ok"]
    # A companion that no longer matches its document is found out by the check.
    with open(stem + ".ibd", "r+b") as ibd:
        ibd.seek(20)
        ibd.write(b"\xff")
    check = json.loads(native.open(stem + ".imzML").check_json())
    assert "checksum_mismatch" in {x["code"] for x in check["findings"]}
