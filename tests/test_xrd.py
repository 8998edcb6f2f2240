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


def ras(blocks, top="*RAS_DATA_START\n"):
    return top + "".join(blocks)


def ras_block(rows, **header):
    head = "".join(f"*{k} {v}\n" for k, v in header.items())
    return "*RAS_HEADER_START\n" + head + "*RAS_HEADER_END\n*RAS_INT_START\n" + rows + "*RAS_INT_END\n"


def open_ras(tmp_path, text, name="a.ras", encoding="utf-8"):
    p = tmp_path / name
    p.write_bytes(text.encode(encoding))
    return native.open(str(p))


def findings(f):
    return [(x["code"], x["message"]) for x in json.loads(f.check_json())["findings"]]


def test_ras_blocks_headers_and_facts(tmp_path):
    first = ras_block("10 1 1\n10.5 2\n  # 11 3\n\n11.5 4 10\n", FILE_VERSION="1.0000000000",
                      MEAS_SCAN_AXIS_X='"TwoThetaOmega"', MEAS_SCAN_UNIT_X="degree", MEAS_SCAN_UNIT_Y="cps",
                      MEAS_DATA_COUNT="4", MEAS_SCAN_START_TIME="12/31/99 23:59:59", FILE_OPERATOR="ann",
                      HW_XG_WAVE_LENGTH_UNIT="Angstrom", HW_XG_WAVE_LENGTH_ALPHA1="1.540593",
                      MEAS_COND_XG_VOLTAGE="40", MEAS_SCAN_STEP="0.5", QUOTE='"')
    # The second block has no header of its own: it keeps the first one's.
    second = "*RAS_INT_START\n1 5\n2 6\n*RAS_INT_END\n"
    f = open_ras(tmp_path, ras([first, second]))
    info = json.loads(f.info_json())
    a, b = info["traces"]
    names = [c["name"] for c in a["channels"]]
    assert names == ["two_theta", "intensity", "attenuation_factor"]  # the commented row leaves a gap
    assert trace(f, 0).tolist() == [[10.0, 10.5, 11.5], [1.0, 2.0, 4.0], [1.0, 1.0, 10.0]]
    assert a["extra"]["axis"]["quantity"] == "two_theta" and a["extra"]["axis"]["label"] == "2Theta"
    assert a["extra"]["scan_axis"] == "TwoThetaOmega" and a["extra"]["scan_step"] == "0.5"
    assert trace(f, 1)[0].tolist() == [5.0, 6.0]  # regular positions: intensity first
    assert info["format_version"] == "RAS 1.0000000000"
    ex = info["experiment"]
    assert ex["acquisition"]["started_at"] == "2099-12-31T23:59:59"
    assert ex["acquisition"]["operator"] == "ann" and ex["instrument"]["vendor"] == "Rigaku"
    vendor = json.loads(f.vendor_json())["ras"]
    assert len(vendor) == 2 and vendor[0] == vendor[1] and vendor[0]["QUOTE"] == '"'
    assert list(vendor[0]) == sorted(vendor[0])
    got = findings(f)
    assert ("commented_rows", "scan 1: 1 data rows start with `#` (commented out by hand); they are not returned") in got
    assert ("count_mismatch", "scan 1: 3 data rows, MEAS_DATA_COUNT says 4") in got
    assert ("attenuation", "scan 1: attenuation factors other than 1; intensities are returned as stored "
            "(not multiplied by them)") in got
    entries = json.loads(f.entries_json())
    assert [e["name"] for e in entries if e["kind"] == "block"] == ["scan 1", "scan 2"]


@pytest.mark.skipif(xu is None, reason="xrayutilities is not installed")
def test_ras_agrees_with_xrayutilities(tmp_path):
    rng = np.random.default_rng(7)
    blocks = []
    for axis, n in [("TwoThetaTheta", 1500), ("Omega", 300)]:
        rows = [(10 + i * 0.01, float(rng.integers(0, 10**6)), float(rng.choice([1, 1, 10])))
                for i in range(n)]
        blocks.append(ras_block("".join(f"{p:.4f} {v:.0f} {a:g}\n" for p, v, a in rows),
                                MEAS_SCAN_AXIS_X=f'"{axis}"', MEAS_SCAN_AXIS_X_INTERNAL=f'"{axis}"',
                                MEAS_SCAN_STEP='"0.01"', MEAS_SCAN_SPEED='"1.0"', MEAS_DATA_COUNT=f'"{n}"'))
    path = tmp_path / "a.ras"
    path.write_text(ras(blocks) + "*RAS_DATA_END\n")
    peer = xu.io.rigaku_ras.RASFile(str(path)).scans
    f = native.open(str(path))
    assert len(peer) == len(json.loads(f.info_json())["traces"]) == 2
    for i, scan in enumerate(peer):
        got = trace(f, i)
        names = scan.data.dtype.names
        assert np.array_equal(got[-2], scan.data["int"]) and np.array_equal(got[-1], scan.data["att"])
        info = json.loads(f.info_json())["traces"][i]["extra"]["axis"]
        positions = got[0] if info.get("irregular") else info["first"] + np.arange(info["size"]) * info["step"]
        assert np.allclose(positions, scan.data[names[0]], rtol=0, atol=1e-9)


@pytest.mark.parametrize("axis, unit, label, quantity", [
    ("2\u03b8/\u03b8", "deg", "2Theta", "two_theta"),
    ("2-Theta", "deg", "2Theta", "two_theta"),
    ("Theta/2-Theta", "deg", "Theta/2-Theta", "angle"),
])
def test_ras_axis_names(tmp_path, axis, unit, label, quantity):
    f = open_ras(tmp_path, ras([ras_block("1 2\n", MEAS_SCAN_AXIS_X=axis, MEAS_SCAN_UNIT_X=unit)]))
    got = json.loads(f.info_json())["traces"][0]["extra"]
    assert (got["axis"]["label"], got["axis"]["quantity"], got["scan_axis"]) == (label, quantity, axis)


def test_ras_shift_jis_theta_after_latin1(tmp_path):
    # 83 C6 is θ in Shift-JIS; the file is not UTF-8, so it is read as Latin-1 and repaired.
    body = ras([ras_block("1 2\n", MEAS_SCAN_AXIS_X="2\x83\xc6/\x83\xc6")])
    p = tmp_path / "a.ras"
    p.write_bytes(body.encode("latin-1"))
    got = json.loads(native.open(str(p)).info_json())["traces"][0]["extra"]
    assert got["scan_axis"] == "2\u03b8/\u03b8" and got["axis"]["quantity"] == "two_theta"


def test_ras_end_of_text(tmp_path):
    ok = "*RAS_DATA_START\n*RAS_HEADER_START\n*MEAS_DATA_COUNT 2\n*RAS_HEADER_END\n*RAS_INT_START\n1 2\n2 3"
    f = open_ras(tmp_path, ok)
    assert ("missing_end_marker", "scan 1: the file ends after the last data row without *RAS_INT_END; "
            "all 2 rows MEAS_DATA_COUNT declares are present") in findings(f)
    with pytest.raises(_errors.CorruptFileError,
                       match=r"the file ends inside data block 1 \(no \*RAS_INT_END\) after 1 rows of the 2 "):
        open_ras(tmp_path, ok[:-4])
    lone = open_ras(tmp_path, "*RAS_DATA_START\n*RAS_INT_END\n")
    assert json.loads(lone.info_json())["traces"][0]["sample_count"] == 0


@pytest.mark.parametrize("body, message", [
    ("*RAS_HEADER_START\n*A 1\n*RAS_HEADER_END\n", "no *RAS_INT_START \u2026 *RAS_INT_END data block"),
    ("*RAS_INT_START\n10.0\n*RAS_INT_END\n", "RAS: a data row with 1 values: `10.0`"),
    ("*RAS_INT_START\n10.0 abc 1\n*RAS_INT_END\n", "RAS: a value is not a number: `10.0 abc 1`"),
])
def test_ras_refusals(tmp_path, body, message):
    with pytest.raises(_errors.CorruptFileError) as caught:
        open_ras(tmp_path, "*RAS_DATA_START\n" + body)
    assert message in str(caught.value)


def test_ras_detection_and_timestamps(tmp_path):
    def confidence(data, name):
        try:
            got = json.loads(native.detect_bytes_json(data, name))
        except _errors.UnknownFormatError:
            return None
        return got.get("confidence") if got.get("format") == "rigaku-ras" else None
    assert confidence(b"*RAS_DATA_START\n", "x.bin") == "definite"
    assert confidence(b"*RAS_HEADER_START\n", "x.RAS") == "likely"
    assert confidence(b"\xef\xbb\xbf*RAS_DATA_START\n", "x.txt") is None
    for written, expected in [("4/5/19 9:05:00", "2019-04-05T09:05:00"), ("13/01/2020 00:00:00", None),
                              ("2020-01-31 08:00:00", "2020-01-31 08:00:00")]:
        f = open_ras(tmp_path, ras([ras_block("1 2\n", MEAS_SCAN_START_TIME=written,
                                              HW_XG_WAVE_LENGTH_UNIT="nm", HW_XG_WAVE_LENGTH_ALPHA1="1.5")]))
        acq = json.loads(f.info_json())["experiment"].get("acquisition", {})
        assert acq.get("started_at") == expected
        params = json.dumps(json.loads(f.info_json())["experiment"])
        assert "wavelength_kalpha1" not in params


CONDITIONS = ('<?xml version="1.0" encoding="utf-8"?><MeasurementConditions xmlns:x="urn:x">'
              '<GeneralInformation><SampleName>quartz</SampleName><SystemName>SmartLab</SystemName>'
              '</GeneralInformation><ScanInformation><AxisName>{axis}</AxisName><PositionUnit>deg</PositionUnit>'
              '<StartTime>04/15/2019 10:20:30</StartTime></ScanInformation>'
              '<x:Pairs><x:Pair><string>*MEAS_SCAN_AXIS_X</string><string>TwoThetaOmega</string></x:Pair>'
              '<Pair><string>*HW_COUNTER_SELECT_NAME</string><string>D/teX</string></Pair></x:Pairs>'
              '</MeasurementConditions>')


def rasx(tmp_path, members, name="a.rasx"):
    import zipfile
    p = tmp_path / name
    with zipfile.ZipFile(p, "w") as z:
        for member, text in members:
            z.writestr(member, text)
    return str(p)


def test_rasx_profiles_in_numeric_order_with_their_conditions(tmp_path):
    path = rasx(tmp_path, [
        ("Data10/Profile0.txt", "5 6 1\r\n7 8 1\r\n"),
        ("Data10/MeasurementConditions0.xml", CONDITIONS.format(axis="")),
        ("Data2/Profile0.txt", "1 2 1\n3 4 2\n"),
        ("Data2/MesurementConditions0.xml", CONDITIONS.format(axis="TwoThetaTheta")),
        ("Data3/Profile0.txt", "9 9\n"),
        ("Data3/Image0.bin", "x"),
    ], name="renamed.zip")
    assert json.loads(native.detect_json(path))["confidence"] == "definite"
    f = native.open(path)
    info = json.loads(f.info_json())
    assert [t["extra"]["scan_axis"] for t in info["traces"]] == ["TwoThetaTheta", "2Theta", "TwoThetaOmega"]
    assert trace(f, 0)[0].tolist() == [2.0, 4.0]
    entries = [e for e in json.loads(f.entries_json()) if e["kind"] == "member"]
    assert [e["name"] for e in entries] == ["Data2/Profile0.txt", "Data3/Profile0.txt", "Data10/Profile0.txt"]
    assert entries[0]["details"] == {"rows": 2, "conditions": "Data2/MesurementConditions0.xml"}
    assert entries[1]["details"]["conditions"] is None
    ex = info["experiment"]
    assert ex["acquisition"]["started_at"] == "2019-04-15T10:20:30" and ex["sample"]["name"] == "quartz"
    assert ex["provenance"]["acquisition.started_at"]["from"] == "RASX conditions MEAS_SCAN_START_TIME (local time)"
    codes = [x["code"] for x in json.loads(f.check_json())["findings"]]
    assert codes.count("no_conditions") == 1 and "attenuation" in codes
    assert json.loads(f.vendor_json())["rasx"][0]["HW_COUNTER_SELECT_NAME"] == "D/teX"


@pytest.mark.parametrize("members, kind, message", [
    ([("other.txt", "1 2\n"), ("MesurementConditions0.xml", "<a/>")], _errors.UnknownFormatError, "x.rasx"),
    ([("Data0/Profile0.txt", "1 x\n"), ("Data0/MesurementConditions0.xml", "<a/>")], _errors.CorruptFileError, "RASX profile: a value is not a number: `1 x`"),
    ([("Data0/Profile0.txt", "1 2\n"), ("Data0/MesurementConditions0.xml", "<a>")], _errors.CorruptFileError,
     "measurement conditions: XML: "),
])
def test_rasx_refusals(tmp_path, members, kind, message):
    # A zip named .rasx is only a likely candidate until its members show profiles and conditions.
    path = rasx(tmp_path, members, name="x.rasx")
    with pytest.raises(kind) as caught:
        native.open(path)
    assert message in str(caught.value)


CONTAINER = ('<DataContainer><CreatingVersion>6.5.0.0</CreatingVersion><InstrumentDescription>'
             '<DeviceTypeDesc>D8 ADVANCE</DeviceTypeDesc><SerialNo>1234</SerialNo></InstrumentDescription>'
             '<MeasurementInfo UserName="bob" SampleName="NaCl"/>'
             '<RawDataReferenceList>{refs}</RawDataReferenceList></DataContainer>')


def raw_data(routes, voltage="40"):
    return ('\ufeff\ufeff<RawData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<TimeStampStarted>2020-01-02T03:04:05</TimeStampStarted>'
            f'<FixedInformation><Instrument><Voltage Value="{voltage}"/><TubeMaterial> Cu </TubeMaterial>'
            '<WaveLengthAlpha1 Value="1.5406"/></Instrument></FixedInformation>'
            f'<DataRoutes>{routes}</DataRoutes></RawData>')


def route(rows, flag="Measured", axes='<ScanAxisInfo AxisId="TwoTheta" Unit="deg"><Increment>0.02</Increment>'
          '</ScanAxisInfo>', views=None, recorded_length="1"):
    views = views if views is not None else (
        '<RawDataView Start="0" Length="1" xsi:type="VaryingRawDataView"><Varying>'
        '<FieldDefinitions AxisId="TwoTheta"/></Varying></RawDataView>'
        f'<RawDataView Start="+1" Length="{recorded_length}" xsi:type="RecordedRawDataView">'
        '<Recording VisibleName="LYNXEYE"/></RawDataView>'
        '<RawDataView Start="2" LogicName="AbsorptionFactor" Length="abc" xsi:type="FixedRawDataView"/>')
    datums = "".join(f"<Datum>{r}</Datum>" for r in rows)
    return (f'<DataRoute RouteFlag="{flag}"><ScanInformation VisibleName="Coupled TwoTheta/Theta">'
            f'<TimePerStep>0.5</TimePerStep><ScanAxes>{axes}</ScanAxes></ScanInformation>'
            f'<DataViews>{views}</DataViews>{datums}</DataRoute>')


def brml(tmp_path, members, name="x.brml"):
    return rasx(tmp_path, [("ExperimentCollection.xml", "<ExperimentCollection/>")] + members, name=name)


def test_brml_routes_members_and_facts(tmp_path):
    path = brml(tmp_path, [
        ("Experiment0/DataContainer.xml",
         CONTAINER.format(refs="<string>Experiment0/RawData1.xml</string><string>Experiment0/RawData9.xml</string>"
                               "<string>Experiment0/RawData1.xml</string>"
                               "<string>Experiment0/RawData0.xml</string>")),
        ("Experiment0/RawData0.xml", raw_data(route([" 10.0 , 25 , 1e3 ", "10.02,26,1"]), voltage="45")),
        ("Experiment0/RawData1.xml", raw_data(route(["10,1,1", "10.5,2,0.5"]) + route(["1,2,1"], flag="Reference")
                                              + route([], views=""))),
    ], name="renamed.zip")
    assert json.loads(native.detect_json(path))["confidence"] == "definite"
    f = native.open(path)
    info = json.loads(f.info_json())
    assert [t["name"] for t in info["traces"]] == ["scan 1 (2Theta)", "2Theta (Reference)", "scan 3 (2Theta)"]
    assert trace(f, 0).tolist() == [[10.0, 10.5], [1.0, 2.0], [1.0, 0.5]]  # counts never divided
    assert trace(f, 2).tolist() == [[10.0, 10.02], [25.0, 26.0], [1000.0, 1.0]]
    ex = info["experiment"]
    assert ex["instrument"]["model"] == "D8 ADVANCE" and ex["instrument"]["software_version"] == "6.5.0.0"
    assert ex["sample"]["name"] == "NaCl" and ex["acquisition"]["operator"] == "bob"
    assert ex["method"]["parameters"]["tube_voltage"]["value"] == 40.0  # the first member read wins
    assert ex["method"]["parameters"]["anode"]["value"] == "Cu"
    assert ex["method"]["parameters"]["step_time"]["value"] == 0.5
    report = json.loads(f.check_json())
    got = {(x["code"], x["severity"]) for x in report["findings"]}
    assert {("missing_member", "error"), ("absorber", "info"), ("no_counts", "info")} <= got
    assert "the container lists Experiment0/RawData9.xml, which is not in the file" in json.dumps(report)
    assert json.loads(f.vendor_json())["brml"]["instrument"]["serial"] == "1234"
    assert [e["name"] for e in json.loads(f.entries_json()) if e["kind"] == "member"] == [
        "Experiment0/RawData1.xml", "Experiment0/RawData0.xml"]


def test_brml_name_rule_without_a_container(tmp_path):
    path = brml(tmp_path, [(f"Experiment0/{n}", raw_data(route([f"{i},{i},1"])))
                           for i, n in enumerate(["RawData2.xml", "RawData10.xml", "RawData1.xml", "RAWDATA0.XML"])]
                + [("Experiment0/RawData0.xml.bak", "junk")])
    f = native.open(path)
    assert [trace(f, i)[0][0] for i in range(4)] == [3.0, 2.0, 1.0, 0.0]  # byte order of the names


@pytest.mark.parametrize("rows, kwargs, kind, message", [
    (["10.0,,25"], {}, _errors.CorruptFileError, "a Datum value is not a number: `10.0,,25`"),
    (["10.0"], {}, _errors.CorruptFileError, "a Datum row has 1 values, column 1 is named"),
    (["1,2,1"], {"recorded_length": "1024"}, _errors.UnsupportedFeatureError,
     "a recorded data view 1024 values wide (2D detector frames)"),
    (["1,2,1"], {"axes": '<ScanAxisInfo AxisId="Omega"/>'}, _errors.UnsupportedFeatureError,
     "a scan whose axis `Omega` has no data column"),
    (["1,2,1"], {"views": '<RawDataView Start="-2"/>'}, _errors.CorruptFileError, "a RawDataView without Start"),
    (["1,2,1"], {"views": ""}, _errors.CorruptFileError, "no data route with counts"),
])
def test_brml_refusals(tmp_path, rows, kwargs, kind, message):
    path = brml(tmp_path, [("Experiment0/RawData0.xml", raw_data(route(rows, **kwargs)))])
    with pytest.raises(kind) as caught:
        native.open(path)
    assert message in str(caught.value)


def test_brml_axis_choice_and_text_rules(tmp_path):
    axes = ('<ScanAxisInfo AxisId="Theta"><Increment>0</Increment></ScanAxisInfo>'
            '<ScanAxisInfo AxisId="TwoTheta" UIVisibility="Primary"/>')
    f = native.open(brml(tmp_path, [("Experiment0/RawData0.xml", raw_data(route(["1,2,1"], axes=axes)))]))
    assert json.loads(f.info_json())["traces"][0]["extra"]["axis"]["label"] == "2Theta"
    latin = brml(tmp_path, [("Experiment0/RawData0.xml", raw_data(route(["1,2,1"])).encode("utf-8") + b"<!-- \xe9 -->")],
                 name="y.brml")
    with pytest.raises(_errors.CorruptFileError, match="Experiment0/RawData0.xml is not UTF-8"):
        native.open(latin)
    folder = rasx(tmp_path, [("a/ExperimentCollection.xml", "<a/>"), ("RawData0.xml", raw_data(route(["1,2,1"])))],
                  name="z.brml")
    with pytest.raises(_errors.UnknownFormatError):
        native.open(folder)


import shutil
import subprocess

import bruker_raw_files as brf

XYCONV = shutil.which("xyconv")
if XYCONV is None and os.environ.get("CI") == "true":
    raise RuntimeError("xyconv (libxy-bin) is required under CI")


def write_bytes(tmp_path, data, name="scan.raw"):
    p = tmp_path / name
    p.write_bytes(data)
    return str(p)


@pytest.mark.skipif(XYCONV is None, reason="xyconv is not installed")
def test_raw1_ranges_agree_with_xyconv(tmp_path):
    values = [float(v) for v in np.arange(200) * 7 % 113]
    path = write_bytes(tmp_path, brf.raw1([dict(values=values, start=5.0, step=0.05, code=0),
                                           dict(values=values[:50], start=30.0, step=0.01, code=2, extra=b"x" * 40,
                                                step_time=9.0, kv=45)]))
    out = tmp_path / "xy.txt"
    subprocess.run([XYCONV, "-t", "bruker_raw", path, str(out)], check=True, capture_output=True)
    blocks = [np.loadtxt(b.splitlines()) for b in out.read_text().split("\n\n") if
              any(line and not line.startswith("#") for line in b.splitlines())]
    blocks = [b[~np.isnan(b).any(axis=1)] if b.ndim == 2 else b for b in blocks]
    f = native.open(path)
    info = json.loads(f.info_json())
    assert info["format_version"] == "RAW1.01" and len(info["traces"]) == 2
    for i, peer in enumerate(blocks):
        got = trace(f, i)[0]
        axis = info["traces"][i]["extra"]["axis"]
        positions = axis["first"] + np.arange(axis["size"]) * axis["step"]
        assert np.array_equal(got, peer[:, 1])
        assert np.allclose(positions, peer[:, 0], rtol=0, atol=1e-9)
    params = info["experiment"]["method"]["parameters"]
    # Method parameters come from the first range only; the second keeps its own in its entries.
    assert params["step_time"]["value"] == 1.5 and params["tube_voltage"]["value"] == 40
    assert info["traces"][1]["extra"]["tube_voltage_kv"] == 45
    assert info["experiment"]["acquisition"]["started_at"] == "1999-02-31T10:05:00"


def test_raw1_measured_two_theta_and_layout_errors(tmp_path):
    f = native.open(write_bytes(tmp_path, brf.raw1([dict(values=[5, 6, 7], bits=1, two_theta=[20.0, 20.5, 21.5])])))
    assert trace(f, 0).tolist() == [[20.0, 20.5, 21.5], [5.0, 6.0, 7.0]]
    cases = [
        (brf.raw1([dict(values=[1])], count=0), _errors.CorruptFileError, "range count 0"),
        (brf.raw1([dict(values=[1], declared_header=259)]), _errors.CorruptFileError, "range 1 header size 259"),
        (brf.raw1([dict(values=[1], bits=0, record=12)]), _errors.CorruptFileError,
         "range 1: record size 12 disagrees with the varying-parameter bits 0x0"),
        (brf.raw1([dict(values=[1], bits=2, record=12)]), _errors.UnsupportedFeatureError,
         "per-point varying parameters 0x2 other than 2\u03b8"),
        (brf.raw1([dict(values=[1], code=3)]), _errors.UnsupportedFeatureError,
         "a `scan type 3` range without a named scanned drive"),
        (brf.raw1([dict(values=[1, 2])])[:-2], _errors.CorruptFileError, "8 bytes at 1016 run past the end"),
        (b"RAW2" + bytes(100), _errors.UnsupportedFeatureError, "Bruker RAW version 1 or 2 (`RAW ` / `RAW2`)"),
    ]
    for data, kind, message in cases:
        with pytest.raises(kind) as caught:
            native.open(write_bytes(tmp_path, data))
        assert message in str(caught.value), data[:8]


def test_raw4_records_drives_and_texts(tmp_path):
    waves = (1.5418, 1.5406, 1.5444, 1.3922, 0.5)
    data = brf.raw4([dict(values=[1, 2, 3], record=8, second=[7, 8, 9], drives=[(b"2Theta", 1, 10.0), (b"Theta", 0, 5.0)]),
                     dict(values=[4, float("nan")], scan_type=b"Detector Scan", start=12.0)],
                    texts=[(b"USER", b"bob\0"), (b"CREATOR", b"DIFFRAC.SUITE\r\n"), (b"USER", b"eve")],
                    instruments=[(b"Cu", waves), (b"Co", (1.79,) * 4 + (0.4,))], tail=b"\0" * 7)
    f = native.open(write_bytes(tmp_path, data))
    info = json.loads(f.info_json())
    a, b = info["traces"]
    assert [c["name"] for c in a["channels"]][-1] == "record_value_2" and a["channels"][-1]["dtype"] == "float32"
    assert trace(f, 0).tolist() == [[1.0, 2.0, 3.0], [7.0, 8.0, 9.0]]
    assert a["extra"]["scanned_drive"] == "2Theta" and a["extra"]["drives"][1] == {"name": "Theta", "flag": 0,
                                                                                   "position": 5.0}
    assert "scanned_drive" not in b["extra"] and b["extra"]["axis"]["quantity"] == "two_theta"
    ex = info["experiment"]
    assert ex["acquisition"]["operator"] == "eve" and ex["instrument"]["software"] == "DIFFRAC.SUITE"
    assert ex["acquisition"]["started_at"] == "2019-04-15T10:20:30"
    assert ex["method"]["parameters"]["anode"]["value"] == "Cu"  # the first instrument record sets it
    vendor = json.loads(f.vendor_json())["bruker_raw"]
    assert vendor["anode"] == "Co" and list(vendor["text_records"]) == ["USER", "CREATOR"]
    codes = {x["code"] for x in json.loads(f.check_json())["findings"]}
    assert {"second_record_value", "non_finite_intensity"} <= codes


@pytest.mark.parametrize("data, kind, message", [
    (brf.raw4([]), _errors.CorruptFileError, "no measurement range"),
    (brf.raw4([dict(values=[1], record=12)]), _errors.UnsupportedFeatureError, "RAW4.00 data records of 12 bytes"),
    (brf.raw4([dict(values=[1], scan_type=b"Rocking", drives=[(b"Slit", 1, 10.0)])]), _errors.UnsupportedFeatureError,
     "a scan of the drive `Slit`"),
    (brf.raw4([dict(values=[1], scan_type=b"Rocking", drives=[(b"2Theta", 1, 10.0), (b"Theta", 1, 10.0)])]),
     _errors.UnsupportedFeatureError, "a `Rocking` range without a named scanned drive"),
    (brf.raw4([dict(values=[1])], tail=b"\x01"), _errors.CorruptFileError, "4 bytes at 225 run past the end (226 bytes)"),
    (brf.raw4([dict(values=[1])], tail=b"\x07\0\0\0\x04\0\0\0"), _errors.CorruptFileError,
     "record of kind 7 declares length 4"),
])
def test_raw4_refusals(tmp_path, data, kind, message):
    with pytest.raises(kind) as caught:
        native.open(write_bytes(tmp_path, data))
    assert message in str(caught.value)


def test_raw_detection_and_dates(tmp_path):
    for head, expected in [(b"RAW4.00", "definite"), (b"RAW2", "definite"), (b"RAW 1234", "definite")]:
        assert json.loads(native.detect_bytes_json(head, "x.bin"))["confidence"] == expected
    with pytest.raises(_errors.UnknownFormatError):
        native.detect_bytes_json(b"RAW 123", "x.bin")
    for date, time, expected in [(b"1/2/69", b"1:2:3", "2069-01-02T01:02:03"), (b"1/2/70", b"1:2", "1970-01-02"),
                                 (b"13/2/70", b"1:2:3", None)]:
        f = native.open(write_bytes(tmp_path, brf.raw1([dict(values=[1])], date=date, time=time)))
        assert json.loads(f.info_json())["experiment"].get("acquisition", {}).get("started_at") == expected
