"""Plate assays through analyze_json, as a user calls it: the report head of plate exports and
long-form tables, and every refusal of the kind, the options and the inputs."""

import json
import os

import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "plate")
KALEIDO = os.path.join(SAMPLES, "absorbance_endpoint_single_plate_example_01.csv")
BMG = os.path.join(SAMPLES, "bmg_mars_472_QC_384_FI.csv")

NAMES = ("analysis, blank_subtraction, blank_wells, confidence, embedded_layout, empty_wells, "
         "exclude_outliers, fit_on, growth_threshold, layout, layout_text, lloq, model, "
         "negative_wells, normalize, outlier_threshold, outliers, positive_wells, read, reduce, "
         "roles, standards, table, uloq, wavelength_nm, weighting, wells, window")

def assay(path, options="{}"):
    text, image = native.analyze_json(str(path), "assay", options)
    assert image is None
    return json.loads(text)


def text(err):
    """The message without the hint the binding appends."""
    return str(err.value).split(" (hint: ")[0]


def usage(path, options):
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(str(path), "assay", options)
    return text(err)


@pytest.fixture
def long_csv(tmp_path):
    path = tmp_path / "kinetic.csv"
    lines = ["Well;OD600;Time (min);Sample"]
    for well, sample in (("A1", "DMSO 1"), ("A2", "DMSO 2"), ("B1", "Cpd"), ("B2", "Inhibitor")):
        for minute in (10, 0, 5):
            lines.append(f"{well};{0.1 + minute / 100};{minute};{sample}")
    path.write_text("\n".join(lines) + "\n")
    return path


def test_plate_export_head():
    out = assay(KALEIDO, json.dumps({"blank_wells": "H1:H12", "standards": "A1,A2=100;B1:B2=50",
                                     "roles": {"STAU": "positive"}}))
    assert list(out) == ["path", "format", "analysis", "table", "plate", "read", "layout",
                         "blank", "outliers", "wells", "samples", "warnings"]
    assert out["path"] == KALEIDO
    assert out["format"] == "plate"
    assert out["analysis"] == "wells"
    assert out["table"] == 0
    assert out["read"]["kinetic"] is False
    assert out["read"]["wells_measured"] == 96
    assert "calculated" not in out["read"]
    assert out["plate"] == "V-2020-10-26 16:16:17"
    assert out["read"]["label"] == "ABS mono 1"
    assert out["layout"]["sources"] == ["--blank-wells", "--standard"]
    assert out["layout"]["roles"] == {"blank": 12, "standard": 4, "unassigned": 80}
    assert out["layout"]["wells_assigned"] == 16
    assert out["outliers"] == {"rule": "grubbs", "threshold": 0.05, "flagged": ["H11"],
                               "excluded": False}
    assert "notes" not in out
    assert out["warnings"] == ["role map: no well of the layout is named `stau`"]


def test_bmg_export_and_plate_options():
    out = assay(BMG, json.dumps({"plate_options": {"outliers": "mad"}, "plot": True}))
    assert out["format"] == "plate"
    assert out["outliers"]["rule"] == "mad"
    assert out["read"]["wells_measured"] > 0


def test_long_form_table(long_csv):
    out = assay(long_csv, json.dumps({"analysis": "kinetics", "roles": {"dmso": "negative"}}))
    assert out["format"] == "long-csv"
    assert "plate" not in out
    assert out["read"] == {"number": 1, "label": "OD600", "kinetic": True, "time_points": 3,
                           "wells_measured": 4}
    assert out["layout"]["sources"] == ["columns of " + str(long_csv)]
    assert out["layout"]["roles"] == {"negative": 2, "sample": 2}
    assert out["notes"] == ["role map: 2 well(s) named `dmso` are negative"]
    assert "warnings" not in out
    # An endpoint analysis of the kinetic read needs --reduce.
    message = usage(long_csv, "{}")
    assert message == (
        "usage error: read 1 is kinetic (3 time points per well): choose how each well's time "
        "course becomes one value with --reduce (max-slope, mean-slope, last, max, mean, min, "
        "first, auc), or run `analyze kinetics`")
    out = assay(long_csv, '{"reduce": "max-slope", "wells": "A1:A2"}')
    assert out["read"]["wells_measured"] == 2


@pytest.mark.parametrize("options, message", [
    ('{"Read": 1, "foo": 2}', "usage error: `assay` has no option `Read`, `foo`; it takes: " + NAMES),
    ('{"colour": 1, "plot": true, "plate_options": {"zz": 1}, "analysis": "qc"}',
     "usage error: `assay` has no option `colour`, `zz`; it takes: " + NAMES),
    ('{"foo": 1, "analysis": 3}', "usage error: `assay` has no option `foo`; it takes: " + NAMES),
    # Taking `plot` out keeps the caller's order of the other keys.
    ('{"plot": true, "b": 1, "a": 2}', "usage error: `assay` has no option `b`, `a`; it takes: " + NAMES),
    ('{"analysis": "Curve"}', "usage error: `assay` options: unknown variant `Curve`, expected one "
                              "of `wells`, `curve`, `dose-response`, `kinetics`, `growth`, `qc`"),
    ('{"fit_on": "mean"}', "usage error: `assay` options: unknown variant `mean`, expected "
                           "`replicates` or `means`"),
    ('{"analysis": {"curve": 1}}', "usage error: `assay` options: invalid type: integer `1`, "
                                   "expected unit"),
    ('{"analysis": {}}', "usage error: `assay` options: invalid value: map, expected map with a "
                         "single key"),
    ('{"analysis": null}', "usage error: `assay` options: invalid type: null, expected string or map"),
    ('{"weighting": "1/y^2"}', "usage error: `assay` options: unknown variant `1/y^2`, expected "
                               "one of `none`, `1/y`, `1/y2`, `1/x`, `1/x2`"),
    ('{"model": "4PL"}', "usage error: `assay` options: unknown variant `4PL`, expected one of "
                         "`linear`, `4pl`, `5pl`"),
    ('{"read": 2}', "usage error: `assay` options: invalid type: integer `2`, expected a string"),
    ('{"table": 1.0}', "usage error: `assay` options: invalid type: floating point `1.0`, expected u32"),
    ('{"table": -1}', "usage error: `assay` options: invalid value: integer `-1`, expected u32"),
    ('{"table": 4294967296}', "usage error: `assay` options: invalid value: integer `4294967296`, "
                              "expected u32"),
    ('{"window": -5}', "usage error: `assay` options: invalid value: integer `-5`, expected usize"),
    ('{"window": 2.5}', "usage error: `assay` options: invalid type: floating point `2.5`, "
                        "expected usize"),
    ('{"confidence": null}', "usage error: `assay` options: invalid type: null, expected f64"),
    ('{"embedded_layout": "yes"}', 'usage error: `assay` options: invalid type: string "yes", '
                                   'expected a boolean'),
    ('{"roles": {"DMSO": 1}}', "usage error: `assay` options: invalid type: integer `1`, expected "
                               "a string"),
    ('{"roles": null}', "usage error: `assay` options: invalid type: null, expected a map"),
    ('{"roles": []}', "usage error: `assay` options: invalid type: sequence, expected a map"),
    ('{"table": -1, "read": 2}', "usage error: `assay` options: invalid value: integer `-1`, "
                                 "expected u32"),
    ('{"plot": null}', "usage error: `plot` must be true or false, got null"),
    ('{"plot": "yes"}', 'usage error: `plot` must be true or false, got "yes"'),
    ('{"plate_options": [1]}', "usage error: `plate_options` must be an object, got [1]"),
    ('{"read": "1", "plate_options": {"read": "2"}}',
     "usage error: `read` is given twice, at the top level and in plate_options"),
    ('[]', "usage error: `assay` options: invalid type: sequence, expected a map"),
])
def test_option_refusals(options, message):
    assert usage(KALEIDO, options) == message


def test_option_values_accepted():
    out = assay(KALEIDO, '{"analysis": {"qc": null}, "model": null, "reduce": null, "table": 0, '
                         '"confidence": 0.5, "window": 2, "plate_options": null, "plot": false, '
                         '"weighting": "1/y2", "read": "1", "positive_wells": "A1:A3", '
                         '"negative_wells": "B1:B3"}')
    assert out["analysis"] == "qc"


@pytest.mark.parametrize("options, message", [
    ('{"confidence": 1}', "usage error: confidence must be between 0 and 1 (e.g. 0.95)"),
    ('{"window": 1}', "usage error: window must be at least 2 points"),
    ('{"table": 3}', "usage error: table 3 does not exist (the file has 1 table(s): 0..0); see "
                     "`tarnwhistle info`"),
    ('{"read": "fluor"}', "usage error: no read matches `fluor`; reads: 1 `ABS mono 1`"),
    ('{"wavelength_nm": 600}', "usage error: read 1 has no values at 600 nm (wavelengths: 450)"),
    ('{"wells": "I1"}', "usage error: none of the wells `I1` has values in this read"),
    ('{"wells": "A1:ZZZ9999"}', "usage error: wells: well range `A1:ZZZ9999` is too large"),
    ('{"blank_wells": "A1,X"}', "usage error: --blank-wells: `X` is not a well name"),
    ('{"standards": "A1=ten"}', "usage error: --standard: `ten` is not a number"),
    ('{"analysis": "growth"}', "usage error: read 1 (`ABS mono 1`) has one value per well, not a "
                               "time course; `growth` needs a kinetic read"),
    ('{"roles": {"x": "bad"}}', "usage error: role map `x=bad`: `bad` is not a role (use blank, "
                                "standard, sample, positive, negative, control or empty)"),
    ('{"layout_text": "Well,Sample\\nZ99x,S1"}',
     "usage error: layout_text: line 2: `Z99x` is not a well name"),
])
def test_input_refusals(options, message):
    assert usage(KALEIDO, options) == message


def test_layout_file(tmp_path):
    layout = tmp_path / "layout.tsv"
    layout.write_text("Role\t1\t2\t3\nA\tBlank\tStd 1\tSample\nB\tNeg\tPos\tDMSO\n")
    out = assay(KALEIDO, json.dumps({"layout": str(layout)}))
    assert out["layout"]["sources"] == [str(layout)]
    roles = out["layout"]["roles"]
    assert {k: roles[k] for k in ("blank", "standard", "negative", "positive", "control")} == \
        {"blank": 1, "standard": 1, "negative": 1, "positive": 1, "control": 1}
    assert any("controls of unspecified sign" in w for w in out["warnings"])

    with pytest.raises(_errors.InstrumentIOError):
        native.analyze_json(KALEIDO, "assay", json.dumps({"layout": str(tmp_path / "nope.csv")}))
    fifo = tmp_path / "layout.fifo"
    os.mkfifo(fifo)
    assert usage(KALEIDO, json.dumps({"layout": str(fifo)})) == \
        f"usage error: layout `{fifo}` is not a regular file"


def test_inputs_without_plate_tables(tmp_path):
    table = tmp_path / "table.twt"
    table.write_text("TWTEST\n1,2\n")
    with pytest.raises(_errors.UnsupportedFeatureError) as err:
        native.analyze_json(str(table), "assay", "{}")
    assert text(err) == ("assay: unsupported feature: table 0 of this tw-test file has no "
                              "plate columns (row, col, value)")
    assert err.value.hint.startswith("Assay analysis needs a plate table")
    (tmp_path / "rows.csv").write_text("well,value\n")
    assert usage(tmp_path / "rows.csv", "{}") == f"usage error: {tmp_path / 'rows.csv'}: no rows"


def test_kinds_and_options_text(tmp_path):
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(KALEIDO, " assay", "not json")
    assert text(err) == ('usage error: unknown analysis kind " assay": one of peaks, '
                              'chromatogram, nmr-peaks, ephys-features, spikes, qpcr, assay, gate')
    for options in ("", "{} x", "{"):
        with pytest.raises(ValueError) as err:
            native.analyze_json(KALEIDO, "assay", options)
        assert str(err.value).startswith("analysis options: ")
    assert assay(KALEIDO, "  {}  ")["format"] == "plate"
    with pytest.raises(TypeError):
        native.analyze_json(KALEIDO, b"assay", "{}")
    with pytest.raises(_errors.UnsupportedFeatureError):
        native.analyze_json(KALEIDO, "peaks", "{}")


def test_method_refuses_kinds_that_open_their_file():
    f = native.open(KALEIDO)
    for kind in ("assay", "qpcr", "gate"):
        with pytest.raises(_errors.UsageError) as err:
            f.analyze_json(kind, "[1]")
        assert text(err) == f'usage error: analysis "{kind}" opens its file itself: give it a path'
    with pytest.raises(ValueError) as err:
        f.analyze_json("assay", "nope")
    assert str(err.value).startswith("analysis options: ")
    f.close()
    with pytest.raises(ValueError) as err:
        f.analyze_json("assay", "{}")
    assert not str(err.value).startswith("analysis options")


def test_module_lists_analyze_json():
    assert native.__all__.index("analyze_json") == native.__all__.index("formats_json") + 1
    assert native.analyze_json.__text_signature__ == "(path, kind, options)"
    assert native.NativeFile.analyze_json.__text_signature__ == "($self, kind, options)"


def test_embedded_layouts_of_exports():
    bmg = os.path.join(SAMPLES, "fluorescence_endpoint_example2.xlsx")
    out = assay(bmg)
    assert out["layout"]["sources"] == ["embedded:Dilutions", "embedded:Layout",
                                        "embedded:Standard Concentrations in ng/mL"]
    assert out["layout"]["roles"] == {"sample": 72, "standard": 24}
    out = assay(bmg, '{"embedded_layout": false, "empty_wells": "A1"}')
    assert out["layout"]["sources"] == ["--empty-wells"]
    assert out["layout"]["roles"] == {"empty": 1, "unassigned": 95}

    multi = os.path.join(SAMPLES, "multi-plate_example01.xlsx")
    out = assay(multi, '{"table": 1}')
    assert out["table"] == 1
    assert out["plate"] == "Plate 2"
    assert out["layout"]["sources"][0] == "embedded:Sample"
