"""export_mzml writes indexed mzML that our reader and pymzml read back bit for bit, that
validates against the mzML schema OpenMS ships, whose every term is in the ontologies OpenMS
ships, whose checksum is the SHA-1 of its bytes, and whose bytes do not depend on the number of
threads."""

import gzip
import hashlib
import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import tarnwhistle._native as native
from mzml_documents import Doc
from oracle import require, require_module

pymzml = require_module("pymzml", "python3-pymzml")

OPENMS = "/usr/share/openms"
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "ms")


def ontology_terms():
    terms = {}
    for name in ("psi-ms.obo", "unit.obo"):
        path = os.path.join(OPENMS, "CV", name)
        require(os.path.exists(path), f"{path} (openms-common)")
        current = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("id: "):
                    current = line[4:].strip()
                elif line.startswith("name: ") and current:
                    terms[current] = line[6:].strip()
                    current = None
    return terms


def export(src, out, **kw):
    return json.loads(native.open(str(src)).export_mzml(str(out), **kw))


def assert_valid(path, report):
    data = open(path, "rb").read()
    mark = data.rindex(b"<fileChecksum>") + len(b"<fileChecksum>")
    assert hashlib.sha1(data[:mark]).hexdigest() == report["sha1"] == data[mark:mark + 40].decode()
    assert report["bytes_written"] == len(data)
    result = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(OPENMS, "SCHEMAS", "mzML_idx_1_10.xsd"),
                             str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-2000:]
    terms = ontology_terms()
    pairs = set(re.findall(rb'accession="([A-Z]+:\d+)" name="([^"]*)"', data))
    pairs |= set(re.findall(rb'unitAccession="([A-Z]+:\d+)" unitName="([^"]*)"', data))
    for accession, name in pairs:
        accession, name = accession.decode(), name.decode()
        assert terms.get(accession) == name, (accession, name)


def spectra_of(path):
    f = native.open(str(path))
    n = json.loads(f.info_json())["spectra"][0]["scan_count"]
    return [f.read_spectrum(0, i) for i in range(n)]


@pytest.mark.parametrize("options", [{}, {"mz_compression": "numpress-linear", "intensity_compression": "zstd"}],
                         ids=["zlib", "numpress-zstd"])
def test_written_document_round_trips(tmp_path, options):
    doc = Doc(n=12, **options)
    src = tmp_path / "in.mzML"
    src.write_bytes(doc.build())
    out = tmp_path / "out.mzML"
    report = export(src, out)
    assert report["spectra_written"] == 12 and report["verified"] and report["format"] == "mzml"
    assert report["chromatograms_written"] == 1  # the stored TIC; no derived one beside it
    assert_valid(out, report)
    ours = spectra_of(out)
    for (meta, mz, intensity), want in zip(ours, doc.spectra):
        meta = json.loads(meta)
        assert np.array_equal(np.asarray(mz), want["mz"])
        assert np.array_equal(np.asarray(intensity), want["intensity"].astype(np.float32))
        assert meta["ms_level"] == want["level"] and meta.get("precursor_mz") == want["precursor"]
    peer = [s for s in pymzml.run.Reader(str(out)) if s.ms_level is not None]
    assert len(peer) == 12
    for s, want in zip(peer, doc.spectra):
        assert np.array_equal(np.asarray(s.mz), want["mz"])
        assert np.array_equal(np.asarray(s.i), want["intensity"].astype(np.float32))
        assert s.scan_time_in_minutes() == pytest.approx(want["rt_min"], rel=1e-15)


@pytest.mark.parametrize("name", ["example.mzML", "example.mzML.gz", "mini.chrom.mzML"])
def test_samples_round_trip(tmp_path, name):
    src = os.path.join(SAMPLES, name)
    require(os.path.exists(src), "the shared samples")
    out = tmp_path / "out.mzML"
    report = export(src, out)
    assert_valid(out, report)
    f = native.open(src)
    g = native.open(str(out))
    a, b = json.loads(f.info_json()), json.loads(g.info_json())
    if a["spectra"] and a["spectra"][0]["scan_count"]:
        assert report["spectra_written"] == a["spectra"][0]["scan_count"]
        for i in range(a["spectra"][0]["scan_count"]):
            m1, mz1, i1 = f.read_spectrum(0, i)
            m2, mz2, i2 = g.read_spectrum(0, i)
            assert np.array_equal(np.asarray(mz1), np.asarray(mz2))
            assert np.array_equal(np.asarray(i1), np.asarray(i2))
    for k, trace in enumerate(a["traces"]):
        assert np.array_equal(np.asarray(f.read_trace(k)[2]), np.asarray(g.read_trace(k)[2]))


def test_same_bytes_at_any_thread_count(tmp_path):
    src = tmp_path / "in.mzML"
    src.write_bytes(Doc(n=700, points=30).build())
    script = ("import sys, tarnwhistle._native as n; "
              "n.open(sys.argv[1]).export_mzml(sys.argv[2])")
    outs = []
    for threads in (1, 8):
        out = tmp_path / f"out{threads}.mzML"
        env = dict(os.environ, TARNWHISTLE_NUM_THREADS=str(threads))
        subprocess.run([sys.executable, "-c", script, str(src), str(out)], env=env, check=True)
        outs.append(out.read_bytes())
    assert outs[0] == outs[1]


def test_bad_inputs(tmp_path):
    """Repeated ids become unique and are reported; the output never replaces its input."""
    text = Doc(n=4).build(indexed=False).decode()
    text = text.replace("scan=3", "scan=2")
    src = tmp_path / "dup.mzML"
    src.write_text(text)
    out = tmp_path / "out.mzML"
    report = export(src, out)
    assert any("repeated spectrum ids unique" in w for w in report.get("warnings", []))
    data = out.read_bytes()
    assert data.count(b'id="scan=2"') == 1
    assert data.count(b'id="scan=2 duplicate=2"') == 1
    assert_valid(out, report)

    with pytest.raises(Exception, match="must differ from the input"):
        export(src, src, overwrite=True)
    with pytest.raises(Exception, match="exists"):
        export(src, out)
    assert export(src, out, overwrite=True)["verified"]
