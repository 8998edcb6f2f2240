"""explain_json tells what a file is in sentences; its suggested commands paste into a shell as one
command each, whatever the file's path holds."""

import json
import os
import shlex
import subprocess

import pytest
from PIL import Image

import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples")


def explain(path, ask=None):
    f = native.open(path)
    return json.loads(f.explain_json() if ask is None else f.explain_json(ask))


@pytest.mark.parametrize("name", ["plain.tif", "my scan.tif", "Bob's scan.tif", "price $HOME.tif",
                                  "tick `id`.tif", "two\nlines.tif", "M\u00fcller \u00e9t\u00e9.tif"])
def test_suggested_commands_are_one_shell_command_each(tmp_path, name):
    path = tmp_path / name
    Image.new("L", (8, 4)).save(path)
    report = explain(str(path))
    assert report["summary"].startswith("A ")
    assert report["suggested_commands"]
    for command in report["suggested_commands"]:
        words = shlex.split(command, comments=True)
        assert words[0] == "tarnwhistle" and str(path) in words, command
    # the path as the report quotes it goes back through the shell unchanged
    info_command = report["suggested_commands"][-1]
    quoted = info_command[len("tarnwhistle info "):-len(" --view full --json")]
    assert subprocess.run(["sh", "-c", "printf %s " + quoted], capture_output=True).stdout.decode() == str(path)


def test_questions_pick_topics_in_order():
    path = os.path.join(SAMPLES, "chrom", "brown.D")
    assert "answers" not in explain(path)
    topics = lambda ask: [a["topic"] for a in explain(path, ask)["answers"]]
    assert topics("who ran it and when was it run") == ["operator", "acquired"]
    assert topics("WHO") == ["operator"]
    assert topics("") == ["technique", "sample", "method", "run_length"]
    assert topics("tell me a joke") == ["technique", "sample", "method", "run_length"]
    operator = explain(path, "who")["answers"][0]
    assert operator["answer"] == "The file records the operator (user) as \u201cTEST\u201d."


def test_report_shape_and_assurance():
    report = explain(os.path.join(SAMPLES, "fcs", "G11.fcs"))
    assert list(report)[:4] == ["summary", "paragraphs", "suggested_commands", "caveats"]
    assert report["assurance"]["level"] in ("validated", "partially_validated", "unvalidated")
    if report["assurance"]["level"] != "validated":
        assert report["caveats"][0].startswith("Assurance: ")
    assert report["summary"].endswith("It holds 5,785 events \u00d7 12 parameters.")


def test_ms1_only_runs_get_no_msms_command():
    report = explain(os.path.join(SAMPLES, "ms", "example.mzML"))
    assert not any("--ms-level 2" in c for c in report["suggested_commands"])


def test_names_from_the_file_stay_valid_utf8(tmp_path):
    # An FCS file whose TEXT holds Latin-1 bytes in a parameter name.
    data = bytes(8)
    text = (b"/$BEGINANALYSIS/0/$ENDANALYSIS/0/$BEGINSTEXT/0/$ENDSTEXT/0/$BYTEORD/1,2,3,4/$DATATYPE/I/"
            b"$MODE/L/$NEXTDATA/0/$PAR/2/$TOT/2/$P1B/16/$P1E/0,0/$P1N/M\xfcller/$P1R/1024/"
            b"$P2B/16/$P2E/0,0/$P2N/Zeit\n\x01/$P2R/1024/")
    begin = 58 + len(text) + 40
    text += b"$BEGINDATA/%d/$ENDDATA/%d/" % (begin, begin + len(data) - 1)
    text += b" " * (begin - 58 - len(text))
    header = b"FCS3.0    %8d%8d%8d%8d%8d%8d" % (58, 58 + len(text) - 1, begin, begin + len(data) - 1, 0, 0)
    p = tmp_path / "latin.fcs"
    p.write_bytes(header + text + data)
    raw = native.open(str(p)).explain_json()
    raw.encode("utf-8")  # a str: well-formed by construction; the JSON parses too
    report = json.loads(raw)
    assert report["paragraphs"]
