"""The qpcr analysis kind and the RDML export, as a user calls them: reports on RDML files built
here and on the real samples, option refusals, and exported files checked by independent tools
(unzip, xmllint, lxml) for the structure RDML 1.3 prescribes."""

import json
import math
import os
import shutil
import subprocess
import zipfile

import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors
from oracle import require, require_module

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "qpcr")
NS = "http://www.rdml.org"


def logistic(c, mid, base=100.0, amp=5000.0, scale=1.5):
    return base + amp / (1 + math.exp(-(c - mid) / scale))


def crossing(threshold, mid, amp=5000.0, scale=1.5):
    return mid - scale * math.log(amp / threshold - 1)


def rdml_text(wells):
    """An RDML document: one run of 8 × 12 wells; each well (react id, sample, target, cq, mid)."""
    reacts = []
    for react_id, sample, target, cq, mid in wells:
        adp = "".join(f"<adp><cyc>{c}</cyc><fluor>{logistic(c, mid)!r}</fluor></adp>" for c in range(1, 41))
        cq_el = f"<cq>{cq}</cq>" if cq is not None else ""
        reacts.append(f'<react id="{react_id}"><sample id="{sample}"/><data><tar id="{target}"/>'
                      f"{cq_el}{adp}<bgFluor>100</bgFluor></data></react>")
    samples = "".join(f'<sample id="{s}"><type>unkn</type></sample>' for s in sorted({w[1] for w in wells}))
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            f'<rdml xmlns="{NS}" version="1.3"><dye id="FAM"/>{samples}'
            '<target id="GOI"><type>toi</type><dyeId id="FAM"/></target>'
            '<target id="REF"><type>ref</type><dyeId id="FAM"/></target>'
            '<experiment id="e"><run id="r1"><pcrFormat><rows>8</rows><columns>12</columns>'
            '<rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>'
            + "".join(reacts) + "</run></experiment></rdml>")


@pytest.fixture
def plate(tmp_path):
    path = tmp_path / "plate.rdml"
    path.write_text(rdml_text([
        (1, "ctrl", "GOI", 20.0, 24.0), (2, "ctrl", "REF", 18.0, 22.0),
        (13, "ctrl", "GOI", 22.0, 26.0), (14, "ctrl", "REF", 18.0, 22.0),
        (25, "treated", "GOI", 19.0, 23.0), (26, "treated", "REF", 18.5, 22.5),
        (37, "treated", "GOI", None, 400.0),
    ]))
    return path


def qpcr(path, options):
    text, image = native.analyze_json(str(path), "qpcr", json.dumps(options))
    assert image is None
    return json.loads(text)


def usage(path, options):
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(str(path), "qpcr", json.dumps(options) if isinstance(options, dict) else options)
    return str(err.value).split(" (hint: ")[0]


def test_report_keys_records_and_computed_cq(plate):
    report = qpcr(plate, {"compute_cq": True, "threshold": 50})
    assert list(report)[:3] == ["path", "format", "dialect"] and list(report)[-1] == "notes"
    assert report["format"] == "rdml" and report["dialect"] == "rdml"
    assert report["reference_targets"] == ["REF"] and report["record_count"] == 7
    first = report["records"][0]
    assert list(first)[:4] == ["run", "well", "row", "col"] and first["well"] == "A1"
    # With the file's background line and a given threshold, our Cq is the logistic's crossing.
    assert first["computed_cq"] == pytest.approx(crossing(50, 24.0), abs=0.02)
    assert first["computed_threshold"] == 50
    flat = report["records"][-1]
    assert flat["cq"] is None and flat["cq_status"] == "no result"
    cmp = report["cq_comparison"]
    assert cmp["cq_method"] == "threshold" and cmp["curves"] == 6 and cmp["both_cq"] == 6
    assert cmp["method"].startswith("threshold cycle on the stored fluorescence")
    assert "threshold = 50 (given)" in cmp["method"]


def test_ddcq_and_limits(plate):
    report = qpcr(plate, {"ddcq": True, "control_sample": "ctrl", "max_records": 2})
    assert report["truncated"] and len(report["records"]) == 2 and report["record_count"] == 7
    rows = {(r["sample"], r["target"]): r for r in report["relative_quantities"]}
    assert set(rows) == {("ctrl", "GOI"), ("treated", "GOI")}
    assert rows[("ctrl", "GOI")]["rq"] == 1 and rows[("ctrl", "GOI")]["cq_sd"] == pytest.approx(math.sqrt(2))
    assert rows[("treated", "GOI")]["delta_delta_cq"] == pytest.approx(0.5 - 3.0)
    assert "standard_curves" not in report and report["notes"] == []


@pytest.mark.parametrize("options, message", [
    ({"max_record": 1}, "`qpcr` has no option `max_record`; it takes: baseline_end, baseline_start, "
     "compute_cq, control_sample, cq_method, ddcq, max_records, reference_targets, run, sample, "
     "standard_curve, target, threshold, undetermined_cq, well"),
    ({"cq_method": "Threshold"}, "`qpcr` options: unknown variant `Threshold`, expected one of "
     "`threshold`, `stored-threshold`, `second-derivative`"),
    ({"threshold": "5"}, '`qpcr` options: invalid type: string "5", expected f64'),
    ({"baseline_start": -1}, "`qpcr` options: invalid value: integer `-1`, expected u32"),
    ({"reference_targets": "REF"}, '`qpcr` options: invalid type: string "REF", expected a sequence'),
    ({"ddcq": None}, "`qpcr` options: invalid type: null, expected a boolean"),
    ({"baseline_start": 3}, "baseline_start and baseline_end go together, with 1 <= start < end"),
    ({"baseline_start": 5, "baseline_end": 5}, "baseline_start and baseline_end go together, with 1 <= start < end"),
    ({"compute_cq": True, "cq_method": "second-derivative", "threshold": 1},
     "the second-derivative Cq method takes no threshold or baseline window: leave them out, or "
     "use the threshold or stored-threshold method"),
    ({"ddcq": True, "reference_targets": ["ACTB"]}, "reference target ACTB is not in this file; targets: GOI, REF"),
])
def test_option_refusals(plate, options, message):
    assert usage(plate, options) == "usage error: " + message


def test_window_is_checked_only_for_a_file_that_loads(tmp_path):
    missing = tmp_path / "none.rdml"
    with pytest.raises(_errors.TarnwhistleError) as err:
        native.analyze_json(str(missing), "qpcr", '{"baseline_start": 3}')
    assert "baseline_start" not in str(err.value)


def test_real_samples():
    path = os.path.join(SAMPLES, "stepone_std.rdml")
    require(os.path.exists(path), "the shared qPCR samples")
    report = qpcr(path, {"standard_curve": True, "compute_cq": True, "max_records": 0})
    assert report["record_count"] > 0 and report["cq_counts"]["records"] == report["record_count"]
    assert report["cq_comparison"]["curves"] > 0
    curves = report["standard_curves"]
    assert curves and all(c["levels"] >= 2 and -4.5 < c["slope"] < -2.5 for c in curves)
    melt = qpcr(os.path.join(SAMPLES, "BioRad_qPCR_melt.rdml"), {"compute_cq": True, "cq_method": "stored-threshold"})
    assert melt["cq_comparison"]["cq_method"] == "stored-threshold"


# ---- the RDML export ----

ROOT_ORDER = ["dateMade", "dateUpdated", "id", "experimenter", "documentation", "dye", "sample",
              "target", "thermalCyclingConditions", "experiment"]
DATA_ORDER = ["tar", "cq", "N0", "ampEff", "ampEffSE", "meltTemp", "excl", "note", "adp", "mdp",
              "endPt", "bgFluor", "bgFluorSlp", "quantFluor"]
RUN_ORDER = ["description", "documentation", "experimenter", "instrument", "dataCollectionSoftware",
             "backgroundDeterminationMethod", "cqDetectionMethod", "thermalCyclingConditions",
             "pcrFormat", "runDate", "react"]
SAMPLE_ORDER = ["description", "documentation", "xRef", "annotation", "type", "interRunCalibrator",
                "quantity", "calibratorSample", "cdnaSynthesisMethod", "templateQuantity"]
TARGET_ORDER = ["description", "documentation", "xRef", "type", "amplificationEfficiencyMethod",
                "amplificationEfficiency", "amplificationEfficiencySE", "meltingTemperature",
                "detectionLimit", "dyeId", "sequences", "commercialAssay"]
DOUBLE = r"^(-?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?|NaN|INF|-INF)$"


def check_structure(xml_bytes):
    """The structure RDML 1.3 prescribes for what the writer writes (no schema file is at hand)."""
    etree = require_module("lxml.etree", "python3-lxml")
    import re
    root = etree.fromstring(xml_bytes)
    q = lambda name: f"{{{NS}}}{name}"
    local = lambda el: etree.QName(el).localname
    assert root.tag == q("rdml") and root.get("version") == "1.3"

    def in_order(parent, order):
        positions = [order.index(local(c)) for c in parent if isinstance(c.tag, str)]
        assert positions == sorted(positions), (local(parent), [local(c) for c in parent])

    def unique_ids(elements):
        ids = [e.get("id") for e in elements]
        assert None not in ids and len(ids) == len(set(ids)), ids
        return set(ids)

    in_order(root, ROOT_ORDER)
    dyes = unique_ids(root.findall(q("dye")))
    samples = unique_ids(root.findall(q("sample")))
    targets = unique_ids(root.findall(q("target")))
    programs = unique_ids(root.findall(q("thermalCyclingConditions")))
    unique_ids(root.findall(q("experiment")))
    for s in root.findall(q("sample")):
        in_order(s, SAMPLE_ORDER)
        for t in s.findall(q("type")):
            assert t.text in {"unkn", "ntc", "nac", "std", "ntp", "nrt", "pos", "opt"}
            assert t.get("targetId") is None or t.get("targetId") in targets
        for unit in s.iter(q("unit")):
            assert unit.text in {"cop", "fold", "dil", "ng", "nMol", "other"}
    for t in root.findall(q("target")):
        in_order(t, TARGET_ORDER)
        assert t.findtext(q("type")) in {"ref", "toi"}
        assert t.find(q("dyeId")).get("id") in dyes
    for p in root.findall(q("thermalCyclingConditions")):
        numbers = [int(s.findtext(q("nr"))) for s in p.findall(q("step"))]
        assert numbers == list(range(1, len(numbers) + 1))
        for d in p.iter(q("duration")):
            assert int(d.text) >= 1
    for experiment in root.findall(q("experiment")):
        unique_ids(experiment.findall(q("run")))
        for run in experiment.findall(q("run")):
            in_order(run, RUN_ORDER)
            tcc = run.find(q("thermalCyclingConditions"))
            assert tcc is None or tcc.get("id") in programs
            fmt = run.find(q("pcrFormat"))
            assert fmt.findtext(q("rowLabel")) in {"ABC", "123", "A1a1"}
            assert int(fmt.findtext(q("rows"))) >= 1 and int(fmt.findtext(q("columns"))) >= 1
            unique_ids(run.findall(q("react")))
            for react in run.findall(q("react")):
                assert int(react.get("id")) >= 1
                assert react.find(q("sample")).get("id") in samples
                for data in react.findall(q("data")):
                    in_order(data, DATA_ORDER)
                    assert data.find(q("tar")).get("id") in targets
                    cycles = [a.findtext(q("cyc")) for a in data.findall(q("adp"))]
                    temps = [m.findtext(q("tmp")) for m in data.findall(q("mdp"))]
                    assert len(set(map(float, cycles))) == len(cycles)
                    assert len(set(map(float, temps))) == len(temps)
                    for el in data.iter():
                        if local(el) in {"cq", "N0", "ampEff", "ampEffSE", "meltTemp", "cyc", "tmp",
                                         "fluor", "bgFluor", "bgFluorSlp", "quantFluor"}:
                            assert re.match(DOUBLE, el.text), (local(el), el.text)


def checked_archive(path):
    for tool in ("unzip", "xmllint"):
        require(shutil.which(tool), tool)
    assert subprocess.run(["unzip", "-t", str(path)], capture_output=True).returncode == 0
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["rdml_data.xml"]
        info = z.getinfo("rdml_data.xml")
        assert info.compress_type == zipfile.ZIP_DEFLATED and info.date_time == (2000, 1, 1, 0, 0, 0)
        xml = z.read("rdml_data.xml")
    lint = subprocess.run(["xmllint", "--noout", "-"], input=xml, capture_output=True)
    assert lint.returncode == 0, lint.stderr
    check_structure(xml)
    return xml


def test_export_writes_a_checked_rdml_beside_the_input(plate, tmp_path):
    report = json.loads(native.export_rdml_json(str(plate)))
    assert list(report) == ["input", "output", "format", "rdml_version", "runs", "reactions",
                            "data_elements", "cq_values", "amplification_points", "melt_points",
                            "samples", "targets", "dyes", "bytes_written", "verified", "notes"]
    out = tmp_path / "plate.export.rdml"
    assert report["output"] == str(out) and report["verified"] and report["notes"] == []
    assert report["reactions"] == 7 and report["cq_values"] == 6 and report["amplification_points"] == 280
    assert report["bytes_written"] == out.stat().st_size
    checked_archive(out)
    # The export reads back as the same report.
    again = qpcr(out, {})
    assert again["record_count"] == 7
    assert [r["cq"] for r in again["records"]] == [r["cq"] for r in qpcr(plate, {})["records"]]
    with pytest.raises(_errors.UsageError) as err:
        native.export_rdml_json(str(plate))
    assert f"{out} exists; pass --overwrite to replace it" in str(err.value)
    assert json.loads(native.export_rdml_json(str(plate), overwrite=True))["verified"]
    with pytest.raises(_errors.UsageError) as err:
        native.export_rdml_json(str(plate), str(plate), True)
    assert "output path must differ from the input" in str(err.value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["plate.export.rdml", "plate.rdml"]


@pytest.mark.parametrize("name", ["BioRad_qPCR_melt.rdml", "stepone_std.rdml"])
def test_export_of_real_samples(tmp_path, name):
    path = os.path.join(SAMPLES, name)
    require(os.path.exists(path), "the shared qPCR samples")
    out = tmp_path / "out.rdml"
    report = json.loads(native.export_rdml_json(path, str(out)))
    assert report["verified"] and report["reactions"] > 0
    checked_archive(out)


def test_export_refuses_files_that_are_no_qpcr(tmp_path):
    other = tmp_path / "notes.txt"
    other.write_text("hello")
    with pytest.raises(_errors.TarnwhistleError):
        native.export_rdml_json(str(other))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.txt"]
