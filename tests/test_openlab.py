"""OpenLab CDS injections built here: .dx containers (manifest and ChemStation-format parts),
.rx result packages, the result set's .acaml sequence file, and what each refusal says."""

import json
import os
import struct
import zipfile

import numpy as np
import pytest

import tarnwhistle._native as native
from test_chemstation import ch179, long_header, text16, uv131, uv_record

SIG = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
CURVE = "11111111-2222-3333-4444-555555555555"
UV = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"


def curve_part(pairs, cut=0):
    buf = long_header("179")
    text16(buf, 4172, "bar")
    body = b"".join(struct.pack("<dd", t, v) for t, v in pairs)
    return bytes(buf) + body[:len(body) - cut]


def signal_xml(trace, encoding, channel, extra=""):
    return (f"<Signal><TraceId>{trace}</TraceId><Encoding>{encoding}</Encoding>"
            f"<ChannelName>{channel}</ChannelName>{extra}</Signal>")


def manifest(signals, info=""):
    return ("<?xml version=\"1.0\"?><ACMD xmlns=\"urn:acmd\"><InjectionInfo>"
            "<SampleName>blank 1</SampleName><RunOperator>ana</RunOperator>"
            "<AcquisitionMethod>C:\\methods\\grad.amx</AcquisitionMethod><Location>P1-A-02</Location>"
            "<InjectionVolume>5</InjectionVolume><InjectionVolumeUnits> mL </InjectionVolumeUnits>"
            f"{info}<Signals>{''.join(signals)}</Signals></InjectionInfo></ACMD>")


STANDARD_SIGNALS = [
    signal_xml(UV, "Agilent/Spectra131", "DAD1", "<NumberOfRecords>3</NumberOfRecords>"),
    signal_xml(CURVE, "Agilent/InstrumentTrace179", "Pressure"),
    signal_xml(SIG, "Agilent/Signal179", "DAD1 A",
               "<Description>DAD1 A, Sig=254,4</Description><NumberOfValues>5</NumberOfValues>"
               "<Slope>2</Slope><DeviceName>DAD</DeviceName><IsIntegrable>true</IsIntegrable>"),
    signal_xml("gone", "Agilent/Signal179", "FLD1 A"),
    signal_xml("odd", "Agilent/Mystery1", "Other"),
]


def dx(path, signals=STANDARD_SIGNALS, parts=None, first="injection.acmd"):
    parts = dict(parts if parts is not None else {
        SIG + ".ch": ch179([1.0, 2.0, 3.0, 4.0, 5.0], first_ms=0.0, last_ms=400.0, scale=2.0),
        CURVE + ".it": curve_part([(0.0, 10.0), (500.0, 11.0), (1000.0, 12.0)]),
        UV + ".uv": uv131([uv_record(t, 4000, 4040, 20, [100, 110, 120]) for t in (0, 200, 400)]),
        "odd.bin": b"?",
    })
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if first is not None:
            z.writestr(first, manifest(signals))
        for name, data in parts.items():
            z.writestr(name, data)
    return str(path)


ACAML = ("<ACAML xmlns=\"urn:acaml\"><Doc><Content><Injections><Result>"
         "<InjectionMeasData_ID id=\"inj-7\"/><SignalResult><Signal_ID id=\"s1\"/>"
         "<Peak id=\"p1\"><RetentionTime val=\"0.003\" unit=\"min\"/><Area val=\"12.5\"/>"
         "<BeginTime val=\"0.001\" unit=\"min\"/><EndTime val=\"{end}\" unit=\"min\"/></Peak>"
         "</SignalResult></Result></Injections></Content></Doc></ACAML>")


def rx(path, end="0.005"):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("Base/InjectionACAML", ACAML.format(end=end))
    return str(path)


SEQUENCE = ("<ACAML><Doc><Content><Resources><Instrument><Name>LC 7</Name>"
            "<Technique>Liquid Chromatography</Technique><Module id=\"m1\"><Name>DAD</Name>"
            "<PartNo>G7117A</PartNo><SerialNo>DE123</SerialNo><FirmwareRevision>D.07</FirmwareRevision>"
            "</Module></Instrument></Resources><Injections><MeasData id=\"inj-7\">"
            "<AcquisitionApplication><AgilentApp><Name>OpenLab CDS</Name><Version>2.7</Version>"
            "</AgilentApp></AcquisitionApplication><BinaryData><DataItem><Name>RUN.DX</Name></DataItem>"
            f"</BinaryData><Signal id=\"s1\"><Name>DAD1 A</Name><TraceID>{SIG.upper()}</TraceID>"
            "<InstrumentModule_ID id=\"m1\"/></Signal></MeasData></Injections></Content></Doc></ACAML>")


@pytest.fixture
def result_set(tmp_path):
    folder = tmp_path / "set.rslt"
    folder.mkdir()
    dx(folder / "run.dx")
    rx(folder / "run.rx")
    (folder / "seq.acaml").write_text(SEQUENCE)
    return folder


def test_injection_traces_tables_and_companions(result_set):
    f = native.open(str(result_set / "run.dx"))
    assert f.format == "openlab-cds"
    info = json.loads(f.info_json())
    # Detector signals, then instrument curves, then spectra, whatever the manifest order.
    assert [t["name"] for t in info["traces"]] == ["DAD1 A, Sig=254,4", "Pressure", "DAD1"]
    sig, curve, uv = info["traces"]
    x = sig["extra"]
    assert (x["file"], x["part"], x["trace_id"], x["encoding"]) == ("run.dx", SIG + ".ch", SIG, "Signal179")
    assert (x["sample_name"], x["method"], x["vial"], x["injection_volume"]) == (
        "blank 1", "grad.amx", "P1-A-02", 5000)
    assert (x["separation"], x["software_version"], x["instrument_name"]) == ("LC", "OpenLab CDS 2.7", "LC 7")
    assert (x["instrument"], x["instrument_serial"], x["module_firmware"]) == ("G7117A", "DE123", "D.07")
    assert (x["wavelength_nm"], x["integrable"], x["vendor_peak_count"]) == (254, True, 1)
    assert x["axis"]["first"] == 0 and x["axis"]["step"] == pytest.approx(100 / 60000)
    assert x["x_end_min"] == pytest.approx(400 / 60000)
    assert sig["sample_rate_hz"] == 10 and sig["channels"][0]["scale"] == 2.0
    assert sig["channels"][0]["unit"] == "mAU"
    assert "instrument" not in curve["extra"]
    assert curve["sample_rate_hz"] == 2 and curve["extra"]["axis"]["quantity"] == "time"
    assert [c["name"] for c in curve["channels"]] == ["Pressure"]
    assert uv["extra"]["spectra"] is True and uv["sample_count"] == 3
    assert [c["name"] for c in uv["channels"]] == ["200 nm", "201 nm", "202 nm"]
    assert info["size_bytes"] == os.path.getsize(result_set / "run.dx") + os.path.getsize(result_set / "run.rx")
    notes = " | ".join(info["notes"])
    assert "FLD1 A" in notes and "Other (Mystery1)" in notes
    assert "1 peaks, signals matched by sequence_file" in notes

    channels, samples, values = f.read_trace(0, first_sample=1, max_samples=3)
    assert (channels, samples, list(values)) == (1, 3, [4.0, 6.0, 8.0])
    assert list(f.read_trace(1)[2]) == [10.0, 11.0, 12.0]
    channels, samples, values = f.read_trace(2, first_sample=1)
    grid = np.asarray(values).reshape(channels, samples)
    assert (channels, samples) == (3, 2) and np.allclose(grid[:, 0], [0.1, 0.11, 0.12])
    assert f.read_trace(0, first_sample=5)[1] == 0

    table = info["tables"][0]
    assert table["name"] == "vendor_peaks" and table["extra"]["signal_mapping"] == "sequence_file"

    vendor = json.loads(f.vendor_json())
    assert list(vendor) == ["content_types", "parts", "manifest", "part_headers", "results_file",
                            "results", "sequence_file"]
    assert vendor["results_file"] == "run.rx" and vendor["sequence_file"]["injections"] == 1
    assert vendor["sequence_file"]["modules"][0]["part_number"] == "G7117A"
    assert set(vendor["part_headers"]) == {SIG + ".ch", CURVE + ".it", UV + ".uv"}

    entries = {e["name"]: e for e in json.loads(f.entries_json())}
    assert entries["injection.acmd"]["kind"] == "manifest"
    assert entries[SIG + ".ch"]["kind"] == "signal" and entries[CURVE + ".it"]["kind"] == "instrument-curve"
    assert entries[UV + ".uv"]["kind"] == "part" and entries["odd.bin"]["kind"] == "part"
    assert entries["gone (FLD1 A)"]["kind"] == "missing-part"
    assert entries["run.rx"]["details"] == {"peaks": 1, "signal_mapping": "sequence_file"}
    assert entries["seq.acaml"]["size"] == len(SEQUENCE)

    report = json.loads(f.check_json())
    codes = [(x["code"], x["severity"]) for x in report["findings"]]
    assert codes == [("missing_part", "warning"), ("not_decoded", "info")], report["findings"]
    assert report["ok"] and report["format"] == "openlab-cds"
    assert report["checks_performed"][4].startswith("1 spectra part(s)")


def test_results_package_opened_alone_and_beside_its_container(tmp_path, result_set):
    f = native.open(str(result_set / "run.rx"))
    info = json.loads(f.info_json())
    assert "opened together with its injection container run.dx" in info["notes"]
    assert len(info["traces"]) == 3
    alone = tmp_path / "alone.rx"
    rx(alone)
    info = json.loads(native.open(str(alone)).info_json())
    assert not info.get("traces") and "file" not in json.dumps(info.get("traces", []))
    assert info["notes"][-1] == "no injection container (.dx) with the same name: results only"


@pytest.mark.parametrize(
    "name, build, message",
    [
        ("bare.dx", lambda p: dx(p, first=None, parts={"x.txt": b"y"}),
         "bare.dx: no injection.acmd member (not an OpenLab CDS injection container)"),
        ("lone.rx", lambda p: zipfile.ZipFile(p, "w").writestr("x.txt", "y"),
         "lone.rx: no Base/InjectionACAML member (not an OpenLab CDS result package)"),
    ],
    ids=["no-manifest", "no-result-document"],
)
def test_packages_missing_their_document_are_refused(tmp_path, name, build, message):
    build(tmp_path / name)
    with pytest.raises(Exception, match=message.replace("(", r"\(").replace(")", r"\)")):
        native.open(str(tmp_path / name))


def test_usage_errors_and_refusals(result_set):
    f = native.open(str(result_set / "run.dx"))
    for call, message in [
        (lambda: f.read_trace(0, sweep=1), r"sweep 1 out of range \(OpenLab CDS traces have one sweep\)"),
        (lambda: f.read_trace(3), r"trace 3 out of range \(this injection has 3 traces\)"),
        (lambda: f.read_trace(0, first_sample=6), r"first sample 6 is past the end \(5 samples\)"),
        (lambda: f.read_plane(0, 0, 0, 0), "image planes"),
        (lambda: native.open(str(result_set)), "an OpenLab CDS result-set folder as one data set"),
    ]:
        with pytest.raises(Exception, match=message):
            call()


def corrupt_crc(path, member):
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    data = bytearray(open(path, "rb").read())
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    data[start] ^= 0xFF
    open(path, "wb").write(bytes(data))


@pytest.mark.parametrize(
    "parts, signals, damage, code, severity",
    [
        ({SIG + ".ch": ch179([1.0, 2.0])[:-3]}, None, None, "truncated", "error"),
        ({CURVE + ".it": curve_part([(0, 1), (500, 2)], cut=5)}, None, None, "truncated", "error"),
        ({CURVE + ".it": curve_part([(0, 1), (500, 2), (400, 3)])}, None, None, "time_not_increasing", "warning"),
        ({SIG + ".ch": ch179([1.0, 2.0])}, None, None, "value_count_mismatch", "warning"),
        ({SIG + ".ch": ch179([1.0] * 5, scale=3.0)}, None, None, "scale_mismatch", "warning"),
        ({SIG + ".ch": ch179([])}, None, None, "no_samples", "warning"),
        ({UV + ".uv": uv131([uv_record(0, 4000, 4040, 20, [1, 2, 3])])}, None, None,
         "record_count_mismatch", "warning"),
        ({"odd.bin": b"?" * 64}, None, "odd.bin", "bad_member", "error"),
    ],
    ids=["signal-cut", "curve-cut", "curve-backwards", "count", "scale", "empty", "records", "crc"],
)
def test_damaged_parts_are_findings(tmp_path, parts, signals, damage, code, severity):
    path = dx(tmp_path / "run.dx", parts=parts)
    if damage:
        corrupt_crc(path, damage)
    report = json.loads(native.open(path).check_json())
    found = [(x["code"], x["severity"]) for x in report["findings"]]
    assert (code, severity) in found, found
    assert report["ok"] == (severity != "error")


def test_result_findings(tmp_path, result_set):
    # Peak limits beyond the signal (0 to 400 ms) are reported against the signal's time range.
    rx(result_set / "run.rx", end="0.5")
    report = json.loads(native.open(str(result_set / "run.dx")).check_json())
    outside = [x for x in report["findings"] if x["code"] == "peak_outside_signal"]
    assert [x["message"] for x in outside] == [
        "DAD1 A: vendor peak at 0.003 min has limits outside the signal's 0.000\u20130.007 min"]
    # An unreadable result package beside a readable container is an error finding, not a refusal.
    (result_set / "run.rx").write_bytes(b"not a zip")
    f = native.open(str(result_set / "run.dx"))
    report = json.loads(f.check_json())
    bad = [x for x in report["findings"] if x["code"] == "bad_results"]
    assert len(bad) == 1 and not report["ok"]
    assert any(n.startswith("the result package was not read: ") for n in json.loads(f.info_json())["notes"])


def test_detection_by_first_member_and_extension(tmp_path):
    # A container under another name still opens when its first member is the manifest.
    path = dx(tmp_path / "copy.zip")
    assert native.open(path).format == "openlab-cds"
    # An OpenLab extension on a zip with an unexpected first member: matched by extension only,
    # and then refused for the missing manifest.
    odd = dx(tmp_path / "odd.dx", first=None, parts={"readme.txt": b"x"})
    with pytest.raises(Exception, match="no injection.acmd member"):
        native.open(odd)


def test_uneven_curve_times_become_a_time_channel(tmp_path):
    parts = {CURVE + ".it": curve_part([(0.0, 1.0), (500.0, 2.0), (1500.0, 3.0)])}
    f = native.open(dx(tmp_path / "run.dx", parts=parts))
    (curve,) = json.loads(f.info_json())["traces"]
    assert curve["extra"]["irregular_times"] is True and curve["sample_rate_hz"] == 0
    assert curve["extra"]["x_end_min"] == 0.025 and "axis" not in curve["extra"]
    assert [(c["name"], c["unit"]) for c in curve["channels"]] == [("Pressure", "bar"), ("time", "min")]
    channels, samples, values = f.read_trace(0, first_sample=1)
    assert (channels, samples) == (2, 2)
    assert list(values) == [2.0, 3.0, 500 / 60000, 1500 / 60000]
