"""The `gate` analysis through analyze_json: the Gating-ML compliance gates on their data file,
and a gating file described on its own."""

import json
import os

import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "fcs",
                   "gating-ml")


def gate(path, **options):
    return json.loads(native.analyze_json(path, "gate", json.dumps(options))[0])


def truth_count(gate_id):
    with open(os.path.join(SET, "truth", f"Results_{gate_id}.txt")) as f:
        return sum(1 for line in f if line.strip() == "1")


@pytest.mark.parametrize("name", ["gml_rect1_gate.xml", "gml_matrix_transform_logicle_rect1_gate.xml",
                                  "gml_quadrant1_gate.xml", "gml_boolean_and4_not_gate.xml"])
def test_compliance_gates_count_their_published_members(name):
    report = gate(os.path.join(SET, "data1.fcs"), gatingml=os.path.join(SET, "gates", name))
    assert report["gating_format"] == "gating-ml"
    assert report["table"] == 0
    checked = 0
    for population in report["populations"]:
        if os.path.exists(os.path.join(SET, "truth", f"Results_{population['name']}.txt")):
            assert population["count"] == truth_count(population["name"]), population["path"]
            assert population["percent_of_total"] == population["count"] * 100 / report["event_count"]
            checked += 1
    assert checked > 0


def test_gating_file_alone_is_described_without_counts():
    report = gate(os.path.join(SET, "gates", "gml_parent_quadrant_rect_gate.xml"))
    assert "path" not in report and "event_count" not in report
    assert all("count" not in p for p in report["populations"])
    quad = [n for n in report["tree"] if n["gate_type"] == "quadrant-gate" or n.get("children")]
    assert quad


def test_bad_options_and_files_raise():
    with pytest.raises(_errors.UsageError) as err:
        native.analyze_json(os.path.join(SET, "data1.fcs"), "gate", '{"workspaces": "x"}')
    assert "`gate` has no option `workspaces`" in str(err.value)
    with pytest.raises(_errors.UnsupportedFeatureError) as err:
        gate(os.path.join(SET, "data1.fcs"))
    assert "the file is not an XML document" in str(err.value)
