"""FCS files opened through the native module: files written here in every layout, and the real
samples, decoded against numpy with dtypes taken from their TEXT keywords."""

import binascii
import json
import math
import os

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "fcs")


def text_segment(keywords, delim="/"):
    out = delim
    for key, value in keywords:
        value = str(value).replace(delim, delim + delim)
        out += f"{key}{delim}{value}{delim}"
    return out.encode("latin-1")


def data_set(params, data, datatype="I", byteord="1,2,3,4", tot=None, version="FCS3.1", extra=(),
             stext=None, analysis=None, next_data=0, crc=None):
    """One data set: HEADER, TEXT, optional supplemental TEXT, DATA, optional ANALYSIS, CRC field.
    Segment offsets in TEXT are zero-padded to a fixed width so the layout is known up front."""
    pad = lambda n: f"{n:020d}"
    def keywords(text_len):
        begin = 58 + text_len
        stext_b = begin
        stext_len = len(stext) if stext else 0
        data_b = stext_b + stext_len
        analysis_b = data_b + len(data)
        kw = [("$BYTEORD", byteord), ("$DATATYPE", datatype), ("$MODE", "L"), ("$PAR", len(params)),
              ("$TOT", tot if tot is not None else 0),
              ("$BEGINDATA", pad(data_b)), ("$ENDDATA", pad(data_b + len(data) - 1 if data else 0)),
              ("$BEGINSTEXT", pad(stext_b if stext else 0)),
              ("$ENDSTEXT", pad(stext_b + stext_len - 1 if stext else 0)),
              ("$BEGINANALYSIS", pad(analysis_b if analysis else 0)),
              ("$ENDANALYSIS", pad(analysis_b + len(analysis) - 1 if analysis else 0)),
              ("$NEXTDATA", pad(next_data))]
        for i, p in enumerate(params, 1):
            kw += [(f"$P{i}N", p[0]), (f"$P{i}B", p[1]), (f"$P{i}E", "0,0")]
            if len(p) > 2 and p[2] is not None:
                kw.append((f"$P{i}R", p[2]))
            if len(p) > 3:
                kw.append((f"$P{i}DATATYPE", p[3]))
        return kw + list(extra), data_b, analysis_b
    kw, _, _ = keywords(0)
    text = text_segment(kw)
    kw, data_b, analysis_b = keywords(len(text))
    text = text_segment(kw)
    header = version.encode() + b"    "
    header += f"{58:8d}{58 + len(text) - 1:8d}".encode()
    if data:
        header += f"{data_b:8d}{data_b + len(data) - 1:8d}".encode()
    else:
        header += b"       0       0"
    header += b"       0       0"
    body = header + text + (stext or b"") + data + (analysis or b"")
    if crc == "compute":
        body += b"%08d" % binascii.crc_hqx(body, 0x1D0F)
    elif crc is not None:
        body += crc
    return body


def open_bytes(tmp_path, raw, name="t.fcs"):
    path = tmp_path / name
    path.write_bytes(raw)
    return native.open(str(path))


def table(f, index=0, **kw):
    rows, cols, values = f.read_table(index, **kw)
    return values.reshape(cols, rows)


LAYOUTS = [
    # datatype, byteord, widths (bits), numpy dtypes per column
    ("I", "1,2,3,4", [8, 16, 32, 64], ["<u1", "<u2", "<u4", "<u8"]),
    ("I", "4,3,2,1", [8, 16, 32, 64], [">u1", ">u2", ">u4", ">u8"]),
    ("I", "1,2", [16, 16], ["<u2", "<u2"]),
    ("F", "1,2,3,4", [32, 32], ["<f4", "<f4"]),
    ("F", "4,3,2,1", [32, 32, 32], [">f4", ">f4", ">f4"]),
    ("D", "1,2,3,4,5,6,7,8", [64, 64], ["<f8", "<f8"]),
    ("D", "8,7,6,5,4,3,2,1", [64], [">f8"]),
]


@pytest.mark.parametrize("version", ["FCS2.0", "FCS3.0", "FCS3.1"])
@pytest.mark.parametrize("datatype,byteord,widths,dtypes", LAYOUTS)
def test_fixed_layouts_equal_numpy(tmp_path, version, datatype, byteord, widths, dtypes):
    rng = np.random.default_rng(len(widths) * 7 + len(byteord))
    events = 37
    dtype = np.dtype([(f"c{i}", d) for i, d in enumerate(dtypes)])
    record = np.zeros(events, dtype)
    for i, d in enumerate(dtypes):
        kind = np.dtype(d)
        if kind.kind == "u":
            record[f"c{i}"] = rng.integers(0, np.iinfo(kind).max, events, dtype=np.uint64, endpoint=True)
        else:
            record[f"c{i}"] = rng.normal(0, 1e4, events)
    params = [(f"P{i}", w) for i, w in enumerate(widths)]
    raw = data_set(params, record.tobytes(), datatype, byteord, events, version)
    f = open_bytes(tmp_path, raw)
    assert f.format == "fcs"
    got = table(f)
    for i in range(len(widths)):
        assert got[i].tolist() == record[f"c{i}"].astype(np.float64).tolist()
    window = table(f, first_row=30, max_rows=5)
    assert window[0].tolist() == record["c0"][30:35].astype(np.float64).tolist()
    info = json.loads(f.info_json())
    assert info["format_version"] == version[3:]
    assert info["tables"][0]["row_count"] == events
    assert [c["name"] for c in info["tables"][0]["columns"]] == [p[0] for p in params]


@pytest.mark.parametrize("width,order", [(3, "little"), (5, "big"), (6, "little"), (7, "big")])
def test_odd_width_integers_and_range_masks(tmp_path, width, order):
    values = [0, 1, 2 ** (8 * width) - 1, 123456 % 2 ** (8 * width), 2 ** (8 * width - 1)]
    data = b"".join(v.to_bytes(width, order) + v.to_bytes(width, order) for v in values)
    byteord = ",".join(str(i) for i in (range(1, width + 1) if order == "little" else range(width, 0, -1)))
    params = [("raw", 8 * width), ("masked", 8 * width, 1024)]
    f = open_bytes(tmp_path, data_set(params, data, "I", byteord, len(values)))
    got = table(f)
    assert got[0].tolist() == [float(v) for v in values]
    assert got[1].tolist() == [float(v & 1023) for v in values]


def test_mixed_types_and_ascii_layouts(tmp_path):
    # An F parameter inside an I data set is read as a float and never masked.
    data = np.array([(5, 1.5), (65535, -2.25)], dtype=[("a", "<u2"), ("b", "<f4")]).tobytes()
    f = open_bytes(tmp_path, data_set([("a", 16, 1024), ("b", 32, 8, "F")], data, "I", "1,2", 2))
    assert table(f).tolist() == [[5.0, 1023.0], [1.5, -2.25]]
    # Fixed-width ASCII: blanks read 0, exponents and signs as written.
    fixed = b"  12.5-3e2 " + b"    " + b"  7"
    f = open_bytes(tmp_path, data_set([("x", 6), ("y", 5)], fixed[:11] + b"      " + b"    7", "A",
                                      "1,2,3,4", 2), "a.fcs")
    assert table(f).tolist() == [[12.5, 0.0], [-300.0, 7.0]]
    # Free format: runs of mixed separators; trailing values past $TOT x $PAR are ignored.
    free = b"1,2 3\r\n4\t\t5,,6 99"
    f = open_bytes(tmp_path, data_set([("x", "*"), ("y", "*")], free, "A", "3,4,1,2", 3), "b.fcs")
    assert table(f).tolist() == [[1.0, 3.0, 5.0], [2.0, 4.0, 6.0]]
    assert table(f, first_row=1, max_rows=1).tolist() == [[3.0], [4.0]]
    short = open_bytes(tmp_path, data_set([("x", "*"), ("y", "*")], b"1 2 3", "A", "1", 2), "c.fcs")
    with pytest.raises(_errors.CorruptFileError, match="holds 3 values, 4 expected"):
        short.read_table(0)
    bad = open_bytes(tmp_path, data_set([("x", 3)], b"12a", "A", "1", 1), "d.fcs")
    with pytest.raises(_errors.CorruptFileError, match='"12a" is not a number'):
        bad.read_table(0)


@pytest.mark.parametrize("params,datatype,byteord,error,message", [
    ([("a", 12)], "I", "1,2", _errors.UnsupportedFeatureError, "not a whole number of bytes"),
    ([("a", 72)], "I", "1,2", _errors.UnsupportedFeatureError, "wider than 64 bits"),
    ([("a", 64)], "F", "1,2,3,4", _errors.CorruptFileError, r"\$DATATYPE/F/ needs \$P1B/32/"),
    ([("a", 16)], "I", "2,1,3,4", _errors.UnsupportedFeatureError, r"\$BYTEORD/2,1,3,4/"),
    ([("a", 4)], "A", "3,4,1,2", _errors.UnsupportedFeatureError, "byte order 3,4,1,2 is not decoded"),
])
def test_layouts_that_cannot_be_decoded(tmp_path, params, datatype, byteord, error, message):
    width = -(-params[0][1] // 8) if datatype != "A" else params[0][1]
    f = open_bytes(tmp_path, data_set(params, b"1" * width * 2, datatype, byteord, 2))
    with pytest.raises(error, match=message):
        f.read_table(0)


def test_windows_usage_errors_and_truncation(tmp_path):
    data = np.arange(10, dtype="<u2").tobytes()
    raw = data_set([("a", 16)], data, "I", "1,2", 10)
    f = open_bytes(tmp_path, raw)
    assert table(f, first_row=10).shape == (1, 0)
    with pytest.raises(_errors.UsageError, match="first row 11 is past the last event"):
        f.read_table(0, first_row=11)
    with pytest.raises(_errors.UsageError, match=r"table index 1 out of range \(0..1\)"):
        f.read_table(1)
    cut = open_bytes(tmp_path, raw[:-6], "cut.fcs")
    assert table(cut, max_rows=7)[0].tolist() == list(range(7))
    with pytest.raises(_errors.CorruptFileError, match=r"events 6..10 need bytes .*\(truncated\)"):
        cut.read_table(0, first_row=6)
    report = json.loads(cut.check_json())
    assert report["ok"] is False
    assert "truncated" in [x["code"] for x in report["findings"]]


def crc_field(raw, form):
    if form == "1d0f":
        return b"%08d" % binascii.crc_hqx(raw, 0x1D0F)
    if form == "swapped":
        v = binascii.crc_hqx(raw, 0x1D0F)
        return b"%08d" % (((v & 0xFF) << 8) | (v >> 8))
    if form == "kermit":
        crc = 0
        for b in raw:
            crc ^= b
            for _ in range(8):
                crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
        return b"%08d" % crc
    return form


@pytest.mark.parametrize("form,code,severity", [
    ("1d0f", "crc_ok", "info"),
    ("swapped", "crc_ok", "info"),
    ("kermit", "crc_ok", "info"),
    (b"00000000", "crc_not_computed", "info"),
    (b"00070000", "crc_mismatch", "warning"),
    (b"        ", None, None),
])
def test_crc_field_is_verified_in_both_forms(tmp_path, form, code, severity):
    raw = data_set([("a", 16)], np.arange(4, dtype="<u2").tobytes(), "I", "1,2", 4)
    f = open_bytes(tmp_path, raw + crc_field(raw, form))
    report = json.loads(f.check_json())
    crc = [x for x in report["findings"] if x["code"].startswith("crc")]
    assert report["ok"] is True
    if code is None:
        assert crc == []
    else:
        assert [(x["code"], x["severity"], x["offset"]) for x in crc] == [(code, severity, len(raw))]
    if form == "kermit":
        assert "bit-reflected" in crc[0]["message"]
    entries = json.loads(f.entries_json())
    assert [e["name"] for e in entries] == ["HEADER", "TEXT", "DATA", "CRC"]


def test_chained_data_sets_segments_and_check(tmp_path):
    first = data_set([("a", 16)], np.arange(3, dtype="<u2").tobytes(), "I", "1,2", 3,
                     stext=b"/SUPP/yes/", analysis=b"/RESULT/1/")
    first = data_set([("a", 16)], np.arange(3, dtype="<u2").tobytes(), "I", "1,2", 3,
                     stext=b"/SUPP/yes/", analysis=b"/RESULT/1/", next_data=len(first) + 8, crc="compute")
    second = data_set([("x", 32), ("y", 32)], np.array([1.5, 2.5], "<f4").tobytes(), "F", "1,2,3,4", 1,
                      crc="compute")
    f = open_bytes(tmp_path, first + second)
    info = json.loads(f.info_json())
    assert [t["row_count"] for t in info["tables"]] == [3, 1]
    assert "2 data sets chained by $NEXTDATA; each is one table" in info["notes"]
    assert table(f, 1).tolist() == [[1.5], [2.5]]
    names = [(e["name"], e["details"]["data_set"]) for e in json.loads(f.entries_json())]
    assert names == [("HEADER", 0), ("TEXT", 0), ("STEXT", 0), ("DATA", 0), ("ANALYSIS", 0), ("CRC", 0),
                     ("HEADER", 1), ("TEXT", 1), ("DATA", 1), ("CRC", 1)]
    vendor = json.loads(f.vendor_json())
    assert vendor["data_sets"][0]["supplemental_text"] == {"SUPP": "yes"}
    assert vendor["data_sets"][0]["analysis"] == {"RESULT": "1"}
    report = json.loads(f.check_json())
    assert [(x["code"], x["message"][:12]) for x in report["findings"] if x["code"] == "crc_ok"] == [
        ("crc_ok", "data set 0: "), ("crc_ok", "data set 1: ")]


def test_chain_pointing_back_into_its_own_data_set_stops(tmp_path):
    # $NEXTDATA that lands inside the data set it belongs to would let one TEXT count as
    # thousands of data sets: the chain stops with a finding.
    raw = data_set([("a", 16)], np.arange(3, dtype="<u2").tobytes(), "I", "1,2", 3, next_data=1)
    f = open_bytes(tmp_path, raw + b"\0" * 64)
    assert len(json.loads(f.info_json())["tables"]) == 1
    assert "bad_next_data" in [x["code"] for x in json.loads(f.check_json())["findings"]]


def test_large_par_without_parameter_keywords_is_bounded(tmp_path):
    raw = data_set([("a", 16)], np.arange(3, dtype="<u2").tobytes(), "I", "1,2", 3)
    raw = raw.replace(b"$PAR/1/", b"$PAR/9/")
    f = open_bytes(tmp_path, raw)
    info = json.loads(f.info_json())
    assert len(info["tables"][0]["columns"]) == 1
    report = json.loads(f.check_json())
    missing = [x["message"] for x in report["findings"] if "parameters 2 to 9" in x["message"]]
    assert len(missing) == 1
    with pytest.raises(_errors.UnsupportedFeatureError):
        f.read_table(0)


def test_unsupported_version_is_refused_on_open(tmp_path):
    raw = data_set([("a", 16)], b"\0\0", "I", "1,2", 1, version="FCS4.0")
    with pytest.raises(_errors.UnsupportedFeatureError, match="version identifier FCS4.0"):
        open_bytes(tmp_path, raw)


# --- the real samples: counts, names and values from an independent numpy decode ---------------

def parse_text(raw, start=0):
    text_begin, text_end = int(raw[start + 10:start + 18]), int(raw[start + 18:start + 26])
    seg = raw[start + text_begin:start + text_end + 1]
    delim = seg[:1]
    tokens = seg[1:].replace(delim + delim, b"\0ESC\0").split(delim)
    tokens = [t.replace(b"\0ESC\0", delim).decode("latin-1") for t in tokens]
    return {tokens[i].upper(): tokens[i + 1] for i in range(0, len(tokens) - 1, 2)}


def numpy_decode(raw, kw, start=0):
    tot, par = int(kw["$TOT"]), int(kw["$PAR"])
    order = "<" if kw["$BYTEORD"].strip().startswith("1") else ">"
    kind = {"I": "u", "F": "f", "D": "f"}[kw["$DATATYPE"].strip().upper()]
    widths = [int(kw[f"$P{i}B"]) // 8 for i in range(1, par + 1)]
    dtype = np.dtype([(f"c{i}", f"{order}{kind}{w}") for i, w in enumerate(widths)])
    width = sum(widths)
    header = (int(raw[start + 26:start + 34]), int(raw[start + 34:start + 42]))
    text = (int(kw.get("$BEGINDATA", "0")), int(kw.get("$ENDDATA", "0")))
    pairs = [p for p in (text, header) if p != (0, 0)]
    if kw.get("FCSVERSION") == "2.0" or raw[start:start + 6] == b"FCS2.0":
        pairs = [p for p in (header, text) if p != (0, 0)]
    begin = next((b for b, e in pairs if e - b + 1 in (tot * width, tot * width + 1)), pairs[0][0])
    rec = np.frombuffer(raw, dtype, count=tot, offset=start + begin)
    cols = []
    for i in range(par):
        col = rec[f"c{i}"].astype(np.float64)
        if kind == "u":
            r = kw.get(f"$P{i + 1}R")
            full = (1 << (8 * widths[i])) - 1
            mask = full
            if r is not None and float(r) >= 1:
                rr = math.ceil(float(r))
                mask = min(full, (1 << (rr - 1).bit_length()) - 1 if rr >= 2 else 0)
            col = (rec[f"c{i}"].astype(np.uint64) & np.uint64(mask)).astype(np.float64)
        cols.append(col)
    return cols


def sample_paths():
    names = ["3FITC_4PE_004.fcs", "G11.fcs", "variable_int_example.fcs",
             "data_start_offset_discrepancy_example.fcs", "data_stop_offset_discrepancy_example.fcs",
             os.path.join("gating-ml", "data1.fcs")]
    return [os.path.join(SAMPLES, n) for n in names]


@pytest.mark.parametrize("path", sample_paths(), ids=os.path.basename)
def test_real_samples_equal_numpy(path):
    if not os.path.exists(path):
        if os.environ.get("CI") == "true":
            pytest.fail(f"sample missing: {path}")
        pytest.skip("samples not present")
    raw = open(path, "rb").read()
    kw = parse_text(raw)
    f = native.open(path)
    assert f.format == "fcs"
    info = json.loads(f.info_json())
    t = info["tables"][0]
    par = int(kw["$PAR"])
    assert t["row_count"] == int(kw["$TOT"])
    assert [c["name"] for c in t["columns"]] == [kw[f"$P{i}N"].strip() for i in range(1, par + 1)]
    got = table(f)
    expected = numpy_decode(raw, kw)
    for i in range(par):
        assert np.array_equal(got[i], expected[i]), (path, i)
    codes = [x["code"] for x in json.loads(f.check_json())["findings"]]
    if "discrepancy" in path:
        assert "offset_discrepancy" in codes


def clock(text):
    """$BTIM/$ETIM as hh:mm:ss[.ff]; a fourth field counts 1/60 s."""
    parts = text.strip().split(":")
    out = ":".join(f"{int(p):02d}" for p in parts[:3])
    if len(parts) == 4:
        out += f".{int(parts[3]) * 100 // 60:02d}"
    return out


@pytest.mark.parametrize("path", sample_paths(), ids=os.path.basename)
def test_real_samples_summary_from_text(path):
    import datetime
    if not os.path.exists(path):
        if os.environ.get("CI") == "true":
            pytest.fail(f"sample missing: {path}")
        pytest.skip("samples not present")
    raw = open(path, "rb").read()
    kw = parse_text(raw)
    info = json.loads(native.open(path).info_json())
    extra = info["tables"][0]["extra"]
    par = int(kw["$PAR"])
    assert extra["fcs_version"] == raw[:6].decode()
    assert extra["event_width_bytes"] == sum(int(kw[f"$P{i}B"]) for i in range(1, par + 1)) // 8
    assert extra["datatype"] == kw["$DATATYPE"].strip()
    assert extra["byte_order"] == ("little-endian" if kw["$BYTEORD"].startswith("1") else "big-endian")
    assert extra["instrument"]["model"] == kw["$CYT"].strip()
    if "CREATOR" in kw:
        assert extra["software"] == kw["CREATOR"].strip()
    date_text = kw["$DATE"].strip()
    day, month, year = date_text.split("-")
    date = datetime.datetime.strptime(f"{day}-{month.title()}-{year}",
                                      "%d-%b-%Y" if len(year) == 4 else "%d-%b-%y").date()
    assert extra["acquisition_date"] == date.isoformat()
    assert extra["acquisition_start"] == f"{date.isoformat()}T{clock(kw['$BTIM'])}"
    assert extra["acquisition_end"] == f"{date.isoformat()}T{clock(kw['$ETIM'])}"
    assert "acquisition_start/acquisition_end are local clock times" in " ".join(info["notes"])
    columns = info["tables"][0]["columns"]
    for i, c in enumerate(columns, 1):
        assert c["extra"]["bits"] == int(kw[f"$P{i}B"])
        if kw["$DATATYPE"].strip() == "I" and f"$P{i}R" in kw:
            assert c["range"] == [0.0, float(kw[f"$P{i}R"]) - 1]


def test_summary_of_written_files(tmp_path):
    params = [("FSC-A", 16, 1024), ("Eu151Di", 16, None), ("B3-A", 16, 65536)]
    raw = data_set(params, np.arange(6, dtype="<u2").tobytes(), "I", "1,2", 2, extra=[
        ("$DATE", "31-Dec-2020"), ("$BTIM", "23:50:00"), ("$ETIM", "00:10:00:30"),
        ("$CYT", "Aurora"), ("LASER1NAME", "Blue"), ("$TR", "FSC-A,5000"), ("P1DISPLAY", "LOG"),
        ("$P2S", "151Eu_CD45"), ("$P3S", "CD3")])
    f = open_bytes(tmp_path, raw)
    t = json.loads(f.info_json())["tables"][0]
    assert t["extra"]["acquisition_end"] == "2021-01-01T00:10:00.50"
    assert t["extra"]["trigger"] == {"parameter": "FSC-A", "threshold": 5000.0}
    assert t["extra"]["platform"]["detectors_by_laser"] == {"Blue": ["B3-A"]}
    assert t["extra"]["vendor_keywords"]["Pn"] == {"P1DISPLAY": "LOG"}
    assert "manufacturer" not in t["extra"]["instrument"]
    kinds = [c["extra"]["channel_kind"] for c in t["columns"]]
    assert kinds == ["scatter", "fluorescence", "spectral_detector"]
    assert t["columns"][0]["extra"]["bit_mask"] == 1023
    assert t["columns"][1]["extra"]["metal_tag"] == {"element": "Eu", "mass": 151, "isotope": "151Eu"}
    assert t["columns"][2]["extra"]["laser"] == "Blue"


def test_many_parameters_with_the_same_fault_are_counted(tmp_path):
    # 1,500 parameters without $PnR: the first thousand are listed, the rest counted once.
    params = [(f"p{i}", 8) for i in range(1500)]
    raw = data_set(params, bytes(1500), "I", "1", 1)
    report = json.loads(open_bytes(tmp_path, raw).check_json())
    missing_r = [x["message"] for x in report["findings"] if "R is missing" in x["message"]]
    assert len(missing_r) == 1000
    counted = [x["message"] for x in report["findings"] if "more parameters have" in x["message"]]
    assert counted == ["500 more parameters have missing_keyword findings like the ones above (not listed)"]


def test_table_block_and_windows_agree_across_block_boundaries(tmp_path):
    # Enough events for several read blocks: windows that start and end inside blocks decode
    # the same values as the whole table, and a bad text field is reported at its own event.
    events = 40_000
    record = np.zeros(events, dtype=[("a", ">u2"), ("b", ">f4"), ("c", ">f8")])
    record["a"] = np.arange(events) % 60000
    record["b"] = np.linspace(-5, 5, events)
    record["c"] = np.linspace(1e9, -1e9, events)
    raw = data_set([("a", 16), ("b", 32, None, "F"), ("c", 64, None, "D")], record.tobytes(), "I",
                   "4,3,2,1", events)
    f = open_bytes(tmp_path, raw)
    whole = table(f)
    for name, col in zip("abc", whole):
        assert col.tolist() == record[name].astype(np.float64).tolist()
    for first, count in [(0, 1), (18_000, 9_000), (39_999, 5)]:
        assert table(f, first_row=first, max_rows=count).tolist() == whole[:, first:first + count].tolist()
    text = b"".join(b"%6d" % (i % 1000) for i in range(events))
    bad = bytearray(text)
    bad[6 * 30_000:6 * 30_000 + 6] = b"  1x2 "
    f = open_bytes(tmp_path, data_set([("t", 6)], bytes(bad), "A", "1", events), "a.fcs")
    assert table(f, max_rows=30_000)[0].tolist() == [float(i % 1000) for i in range(30_000)]
    with pytest.raises(_errors.CorruptFileError, match=r'parameter 1: "  1x2 " is not a number'):
        f.read_table(0)


def test_free_format_data_is_tokenised_once(tmp_path):
    # The tokens of a free-format DATA segment are kept after the first read: rewriting the
    # bytes on disk afterwards does not change later windows of the same open file.
    raw = data_set([("x", "*"), ("y", "*")], b"1 2 3 4 5 6", "A", "1", 3)
    f = open_bytes(tmp_path, raw)
    assert table(f).tolist() == [[1.0, 3.0, 5.0], [2.0, 4.0, 6.0]]
    (tmp_path / "t.fcs").write_bytes(raw.replace(b"1 2 3 4 5 6", b"9 9 9 9 9 9"))
    assert table(f, first_row=1).tolist() == [[3.0, 5.0], [4.0, 6.0]]
