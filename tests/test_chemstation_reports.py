"""Vendor reports beside ChemStation signals: Result.xml, Report.TXT and RESULTS.CSV as the table
vendor_peaks, the method facts of acqmeth.txt, and the check that compares reports with signals."""

import json
import math

import numpy as np
import pytest

import tarnwhistle._native as native
from test_chemstation import ch179, ms2, ms_record, write

N, STEP_MIN = 601, 0.1 / 60  # 601 samples over 60 s


def gaussian_signal():
    t = np.arange(N) * STEP_MIN
    y = 100 * np.exp(-0.5 * ((t - 0.5) / (10 * STEP_MIN)) ** 2)
    y += 20 * np.exp(-0.5 * ((t - 0.8) / (5 * STEP_MIN)) ** 2)
    return t, y


def integration(t, y, start, end):
    i0, i1 = round(start / STEP_MIN), round(end / STEP_MIN)
    return float(np.sum((y[i0:i1] + y[i0 + 1:i1 + 1]) / 2) * STEP_MIN * 60)


def result_xml(peaks, description="DAD1 A, Sig=254,4 Ref=360,100"):
    rows = "".join(
        "<IntegrationResults><RetTime>{rt}</RetTime><Area>{area}</Area><Height>{height}</Height>"
        "<Width>{width}</Width><TimeStart>{start}</TimeStart><TimeEnd>{end}</TimeEnd>"
        "<BaselineStart>0</BaselineStart><BaselineEnd>0</BaselineEnd></IntegrationResults>".format(**p)
        for p in peaks)
    group = "".join(
        "<Peak><SignalDesc>{d}</SignalDesc><MeasRetTime>{rt}</MeasRetTime><PeakType>BB</PeakType>"
        "<Name>c{i}</Name><Amount Unit=\"ng\">{i}.5</Amount></Peak>".format(d=description, rt=p["rt"], i=i)
        for i, p in enumerate(peaks))
    return ("\ufeff<?xml version=\"1.0\" encoding=\"utf-16\"?><ChemStationResult>"
            "<ModuleInformation><Module><ModuleName>DAD</ModuleName><SerialNumber>DE123</SerialNumber>"
            "</Module></ModuleInformation><Chromatograms><Signal><Description>{d}</Description>"
            "<YUnits>mAU</YUnits>{rows}</Signal></Chromatograms><ResultsGroup>{group}</ResultsGroup>"
            "</ChemStationResult>").format(d=description, rows=rows, group=group).encode("utf-8")


def vendor_peaks(scale_height=1.0, scale_area=1.0):
    t, y = gaussian_signal()
    return [
        dict(rt=0.5, area=integration(t, y, 0.4, 0.6) * scale_area, height=y[300] * scale_height,
             width=0.05, start=0.4, end=0.6),
        dict(rt=0.8, area=integration(t, y, 0.75, 0.85) * scale_area, height=y[480] * scale_height,
             width=0.02, start=0.75, end=0.85),
    ]


def folder_with(tmp_path, files):
    folder = tmp_path / "Run1.D"
    folder.mkdir()
    _, y = gaussian_signal()
    write(folder, "DAD1A.ch", ch179(list(y), first_ms=0.0, last_ms=(N - 1) * 100.0))
    for name, data in files.items():
        write(folder, name, data)
    return native.open(str(folder))


def findings(f):
    report = json.loads(f.check_json())
    return report, {x["code"]: x for x in report["findings"]}


def test_result_xml_is_the_vendor_peaks_table(tmp_path):
    f = folder_with(tmp_path, {
        "Result.xml": result_xml(vendor_peaks()),
        "Report.TXT": b"ignored while Result.xml gives tables",
        "RESULTS.CSV": b"[INT TIC: C:\\x\\data.ms]\nHeader=,Peak,R.T.,Max\n1=,1,0.5,3\n2=,x,1\n",
        "acqmeth.txt": "INSTRUMENT CONTROL PARAMETERS: GC\nInjection Volume 1 µL\n".encode("latin-1"),
    })
    info = json.loads(f.info_json())
    (table,) = info["tables"]
    assert table["name"] == "vendor_peaks" and table["row_count"] == 3
    columns = {c["name"]: c for c in table["columns"]}
    assert len(table["columns"]) == 18
    # RESULTS.CSV gives no units, so no column has a common one; the amount unit is the one given.
    assert "unit" not in columns["area"] and columns["amount"]["unit"] == "ng"
    assert columns["signal"]["extra"]["categories"] == ["DAD1 A, Sig=254,4 Ref=360,100",
                                                       "TIC: C:\\x\\data.ms"]
    assert columns["compound"]["extra"]["categories"] == ["c0", "c1"]
    reports = table["extra"]["reports"]
    assert [r["file"] for r in reports] == ["Result.xml", "RESULTS.CSV"]
    assert list(reports[0]) == ["file", "signal", "signal_text", "area_unit", "height_unit",
                                "columns", "peaks", "rows_skipped"]
    assert reports[0]["signal_text"] == "DAD1 A" and reports[0]["area_unit"] == "mAU*s"
    assert reports[1]["area_unit"] is None and reports[1]["rows_skipped"] == 1

    trace = info["traces"][0]
    assert trace["extra"]["method_file"] == {"instrument_name": "GC", "injection_volume_ul": 1.0,
                                             "file": "acqmeth.txt"}
    assert trace["extra"]["result_modules"] == [{"name": "DAD", "serial": "DE123"}]

    rows, columns_count, values = f.read_table(0)
    cells = np.asarray(values).reshape(columns_count, rows)
    assert (rows, columns_count) == (3, 18)
    assert list(cells[0]) == [0, 0, 1] and list(cells[1]) == [1, 2, 1]
    assert cells[9][1] == 1 and math.isnan(cells[9][2]) and cells[11][2] == 3
    assert f.read_table(0, first_row=5)[0] == 0
    assert f.read_table(0, first_row=1, max_rows=1)[0] == 1
    with pytest.raises(Exception, match=r"table 1 not found \(this data set has 1 tables\)"):
        f.read_table(1)


def test_printed_report_when_there_is_no_result_xml(tmp_path):
    report = (
        "Signal 1: DAD1 A, Sig=254,4 Ref=360,100\r\n\r\n"
        "Peak RetTime Type  Width     Area      Height\r\n"
        "  #   [min]        [min]   [mAU*s]     [mAU]\r\n"
        "----|-------|----|-------|----------|----------|\r\n"
        "   1   0.500 BB    0.0500  250.00000  100.00000\r\n"
        "Totals :\r\n").encode("utf-16-le")
    f = folder_with(tmp_path, {"Report.TXT": b"\xff\xfe" + report})
    (table,) = json.loads(f.info_json())["tables"]
    assert table["extra"]["reports"][0]["file"] == "Report.TXT"
    assert table["columns"][5]["unit"] == "mAU*s" and table["columns"][6]["unit"] == "mAU"


def test_no_reports_no_table(tmp_path):
    f = folder_with(tmp_path, {"Result.xml": b"<ChemStationResult/>"})
    assert not json.loads(f.info_json()).get("tables")
    with pytest.raises(Exception, match=r"table 0 not found \(this data set has 0 tables\)"):
        f.read_table(0)
    report = json.loads(f.check_json())
    assert len(report["checks_performed"]) == 5


@pytest.mark.parametrize("peaks, expected, severity", [
    # Areas within 10 % between the vendor's limits, apexes on local maxima: nothing to say.
    (vendor_peaks(), None, None),
    (vendor_peaks(scale_height=2.0, scale_area=2.0), "vendor_peak_mismatch", "warning"),
    # A report whose signal names no trace: nothing compared, and the check says so.
    ("other", "vendor_reports_not_compared", "warning"),
])
def test_reports_compared_with_the_signal(tmp_path, peaks, expected, severity):
    xml = result_xml(vendor_peaks(), description="MWD1 B") if peaks == "other" else result_xml(peaks)
    report, found = findings(folder_with(tmp_path, {"Result.xml": xml}))
    assert report["checks_performed"][-1].startswith("vendor peak reports")
    vendor = {code: x for code, x in found.items() if code.startswith("vendor")}
    if expected is None:
        assert not vendor, vendor
    else:
        assert list(vendor) == [expected] and vendor[expected]["severity"] == severity
    assert report["ok"]


@pytest.mark.parametrize("last_ms, expected", [
    # Times that do not advance give no axis to place peaks on.
    (1000.0, {"vendor_reports_not_compared"}),
    # Times far outside any trace are passed over, not converted to indices.
    ((N - 1) * 100.0, set()),
])
def test_peaks_off_the_axis_are_passed_over(tmp_path, last_ms, expected):
    folder = tmp_path / "Odd.D"
    folder.mkdir()
    _, y = gaussian_signal()
    write(folder, "DAD1A.ch", ch179(list(y), first_ms=1000.0 if last_ms == 1000.0 else 0.0, last_ms=last_ms))
    huge = dict(rt=1e300, area=1.0, height=1.0, width=1e300, start=-1e300, end=1e300)
    write(folder, "Result.xml", result_xml(vendor_peaks() + [huge]))
    report, found = findings(native.open(str(folder)))
    assert {code for code in found if code.startswith("vendor")} == expected and report["ok"]


def test_tic_reports_read_the_apex_scans(tmp_path):
    folder = tmp_path / "Ms.D"
    folder.mkdir()
    write(folder, "data.ms", ms2([ms_record(1000, [(2000, 0x4001)], 13), ms_record(1500, [(400, 3)], 3)]))
    csv = ("[INT TIC: C:\\DATA\\MS.D\\DATA.MS]\nHeader=,Peak,R.T.,First,Max,Last,Height\n"
           "1=,1,0.0167,1,1,2,13\n2=,2,0.025,1,9,2,13\n")
    write(folder, "RESULTS.CSV", csv.encode())
    f = native.open(str(folder))
    (table,) = json.loads(f.info_json())["tables"]
    assert table["extra"]["reports"][0]["signal"] == "TIC data.ms"
    report, found = findings(f)
    # One apex scan matches; the other lies past the two scans and is not counted.
    assert found["vendor_peak_mismatch"]["message"].startswith("1 of 1 vendor report peaks")
    assert "apex scan 9 past the 2 scans" in found["vendor_peak_mismatch"]["message"]
