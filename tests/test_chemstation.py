"""ChemStation signal files and .D folders, built here from the header layouts, and the real
folders of the sample collection."""

import json
import math
import os
import struct

import numpy as np
import pytest

import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "chrom")


def text8(buf, at, s):
    raw = s.encode("latin-1")
    buf[at] = len(raw)
    buf[at + 1:at + 1 + len(raw)] = raw


def text16(buf, at, s):
    buf[at] = len(s)
    raw = s.encode("utf-16-le")
    buf[at + 1:at + 1 + len(raw)] = raw


def long_header(version, header_len=6144):
    buf = bytearray(header_len)
    buf[0] = len(version)
    buf[1:1 + len(version)] = version.encode()
    text16(buf, 326, version)
    struct.pack_into(">I", buf, 264, header_len // 512 + 1)
    return buf


def ch179(values, first_ms=0.0, last_ms=None, scale=1.0, signal="DAD1 A, Sig=254,4 Ref=360,100",
          units="mAU"):
    buf = long_header("179")
    last_ms = (len(values) - 1) * 100.0 if last_ms is None else last_ms
    struct.pack_into(">ff", buf, 282, first_ms, last_ms)
    struct.pack_into(">d", buf, 4732, scale)
    text16(buf, 347, "LC DATA FILE")
    text16(buf, 4172, units)
    text16(buf, 4213, signal)
    return bytes(buf) + struct.pack("<%dd" % len(values), *values)


def ch30(body, first_ms=0, last_ms=1000, scale=0.5, offset=1.0, block=3):
    buf = bytearray(1024)
    buf[0:3] = b"\x0230"
    text8(buf, 4, "LC DATA FILE")
    struct.pack_into(">I", buf, 264, block)
    struct.pack_into(">ii", buf, 282, first_ms, last_ms)
    struct.pack_into(">dd", buf, 636, offset, scale)
    text8(buf, 580, "mAU")
    text8(buf, 596, "VWD1 A, Wavelength=254 nm")
    return bytes(buf) + body


def delta_body(values):
    out = bytearray([0x10, len(values)])
    previous = 0
    for v in values:
        out += struct.pack(">h", v - previous)
        previous = v
    return bytes(out) + b"\x00\x00"


def uv_record(time_ms, first, last, step, points, tag=67):
    body = b"".join(struct.pack("<h", p - q) for p, q in zip(points, [0] + points[:-1]))
    length = 22 + len(body)
    return struct.pack("<HHIHHH8x", tag, length, time_ms, first, last, step) + body


def uv131(records, scale=0.001):
    buf = long_header("131")
    struct.pack_into(">I", buf, 278, len(records))
    struct.pack_into(">d", buf, 3085, scale)
    text16(buf, 3093, "mAU")
    return bytes(buf) + b"".join(records)


def ms_record(time_ms, pairs, tic, padding=0):
    n = len(pairs)
    rec = struct.pack(">HIxxxxxxH4x", (28 + 4 * n + padding) // 2, time_ms, n)
    for mz, packed in pairs:
        rec += struct.pack(">HH", mz, packed)
    return rec + b"\x00" * 6 + struct.pack(">I", tic) + b"\x00" * padding


def ms2(records, declared=None):
    buf = bytearray(512)
    buf[0:2] = b"\x012"
    text8(buf, 4, "GC / MS Data File")
    struct.pack_into(">H", buf, 266, 512 // 2 + 1)
    struct.pack_into("<H", buf, 322, len(records) if declared is None else declared)
    return bytes(buf) + b"".join(records)


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


@pytest.fixture
def run_folder(tmp_path):
    folder = tmp_path / "Run1.D"
    folder.mkdir()
    write(folder, "DAD1A.ch", ch179([1.0, 2.0, 4.0, 8.0], scale=2.0))
    write(folder, "VWD1A.ch", ch30(delta_body([10, 12, 9])))
    points = [100, 110, 120]
    write(folder, "DAD1.uv", uv131([uv_record(t, 4000, 4040, 20, points) for t in (0, 200, 400, 700)]))
    write(folder, "data.ms", ms2([ms_record(1000, [(2000, 0x4001), (1000, 0x0005)], 13),
                                  ms_record(1500, [(400, 3)], 3)]))
    write(folder, "sub/inner.ch", ch179([5.0]))
    write(folder, "RUN.LOG", b"log")
    write(folder, "acqmeth.txt", b"INSTRUMENT CONTROL PARAMETERS: GC\n")
    return str(folder)


def test_folder_traces_spectra_and_listing(run_folder):
    f = native.open(run_folder)
    assert f.format == "chemstation"
    info = json.loads(f.info_json())
    names = [t["name"] for t in info["traces"]]
    assert names == ["DAD1 spectra", "DAD1 A, Sig=254,4 Ref=360,100", "VWD1 A, Wavelength=254 nm"]
    dad = info["traces"][1]
    assert dad["extra"]["wavelength_nm"] == 254 and dad["extra"]["bandwidth_nm"] == 4
    assert dad["extra"]["reference_wavelength_nm"] == 360 and dad["extra"]["detector"] == "DAD"
    assert dad["sample_count"] == 4 and dad["sample_rate_hz"] == 10
    assert dad["channels"][0]["name"] == "DAD1A" and dad["channels"][0]["dtype"] == "float64"

    # .ch values are raw × scale + offset.
    channels, samples, values = f.read_trace(1)
    assert (channels, samples) == (1, 4) and list(values) == [2.0, 4.0, 8.0, 16.0]
    channels, samples, values = f.read_trace(2, first_sample=1)
    assert list(values) == [12 * 0.5 + 1.0, 9 * 0.5 + 1.0]
    assert f.read_trace(2, first_sample=3)[1] == 0

    # The diode-array file is one trace with a channel per wavelength and, for uneven record
    # times (steps 200, 200, 300 ms), a time channel after them.
    uv = info["traces"][0]
    assert [c["name"] for c in uv["channels"]] == ["200 nm", "201 nm", "202 nm", "time"]
    assert uv["extra"]["irregular_sampling"] is True
    channels, samples, values = f.read_trace(0)
    grid = np.asarray(values).reshape(channels, samples)
    assert (channels, samples) == (4, 4)
    assert np.allclose(grid[:3, 0], [0.1, 0.11, 0.12])
    assert np.allclose(grid[3], [0, 200 / 60000, 400 / 60000, 700 / 60000])

    scans = json.loads(f.scans_json(0, "{}", 0, 10))
    assert [s["total_ion_current"] for s in scans["scans"]] == [13.0, 3.0]
    assert [s["point_count"] for s in scans["scans"]] == [2, 1]
    meta, mz, intensity = f.read_spectrum(0, 0)
    # Stored from high to low m/z, returned ascending.
    assert list(mz) == [50.0, 100.0] and list(intensity) == [5.0, 8.0]
    assert json.loads(meta)["rt_s"] == 1.0

    entries = json.loads(f.entries_json())
    kinds = {e["name"]: e["kind"] for e in entries}
    assert kinds["sub/inner.ch"] == "file" and kinds["DAD1.uv"] == "spectra"
    assert kinds["data.ms"] == "mass-spectra" and kinds["DAD1A.ch:body"] == "segment"
    vendor = json.loads(f.vendor_json())
    assert list(vendor) == ["signal_files", "other_files", "text_files"]
    assert "sub/inner.ch" in vendor["other_files"]
    assert vendor["text_files"]["acqmeth.txt"].startswith("INSTRUMENT CONTROL")
    report = json.loads(f.check_json())
    assert report["ok"], report["findings"]


@pytest.mark.parametrize(
    "name, data, code, severity",
    [
        ("cut.ch", ch30(delta_body([1, 2, 3])[:-3]), "truncated", "error"),
        ("noend.ch", ch30(delta_body([1, 2, 3])[:-2]), "no_terminator", "info"),
        ("tag.ch", ch30(b"\x11\x01\x00\x05"), "bad_record", "error"),
        ("beyond.ch", ch30(b"", block=5), "bad_header_length", "error"),
        ("empty.ch", ch30(b""), "no_samples", "warning"),
        ("interval.ch", ch179([1.0] * 1000, first_ms=1000, last_ms=2000), "time_range_mismatch", "info"),
        ("backwards.ch", ch179([1.0, 2.0], first_ms=2000, last_ms=1000), "bad_time_range", "warning"),
        ("tag68.uv", uv131([uv_record(0, 4000, 4040, 20, [1, 2, 3], tag=68)]), "bad_record", "error"),
        ("short.ms", ms2([ms_record(1, [(20, 1)], 1)], declared=3), "truncated", "error"),
        ("long.ms", ms2([ms_record(1, [(20, 1)], 1, padding=4)]), "bad_record", "error"),
    ],
    ids=lambda value: value if isinstance(value, str) and len(value) < 20 else "",
)
def test_damaged_files_are_findings(tmp_path, name, data, code, severity):
    path = write(tmp_path, name, data)
    f = native.open(path)
    report = json.loads(f.check_json())
    found = [(x["code"], x["severity"]) for x in report["findings"]]
    assert (code, severity) in found, found
    assert report["ok"] == (severity != "error")


def test_ms_record_lengths_fix_what_is_read(tmp_path):
    # A record four bytes longer than its pairs need is listed but not served.
    path = write(tmp_path, "long.ms", ms2([ms_record(1, [(20, 1)], 9, padding=4)]))
    f = native.open(path)
    assert json.loads(f.scans_json(0, "{}", 0, 5))["returned"] == 1
    with pytest.raises(Exception, match="expected 32 bytes"):
        f.read_spectrum(0, 0)


def test_usage_errors_and_refusals(run_folder):
    f = native.open(run_folder)
    for call, message in [
        (lambda: f.read_trace(9), "trace 9 out of range"),
        (lambda: f.read_trace(1, sweep=1), "ChemStation traces have one sweep"),
        (lambda: f.read_trace(1, first_sample=5), "first sample 5 is past the end"),
        (lambda: f.read_spectrum(0, 2), "spectrum 2 out of range"),
        (lambda: f.read_spectrum(3, 0), "spectra run 3 out of range"),
        (lambda: f.read_plane(0, 0, 0, 0), "image planes"),
    ]:
        with pytest.raises(Exception, match=message):
            call()


def test_folder_walk_stays_inside(tmp_path, run_folder):
    outside = write(tmp_path, "secret.txt", b"outside the folder")
    os.symlink(outside, os.path.join(run_folder, "link.txt"))
    os.symlink(str(tmp_path), os.path.join(run_folder, "up"))
    os.mkfifo(os.path.join(run_folder, "pipe.txt"))
    f = native.open(run_folder)
    vendor = json.loads(f.vendor_json())
    listed = set(vendor["other_files"]) | set(vendor["text_files"])
    assert not {"link.txt", "pipe.txt"} & listed
    assert not any(name.startswith("up/") for name in listed)
    assert "outside the folder" not in json.dumps(vendor)


def test_detection_of_folders_and_files(tmp_path):
    plain = tmp_path / "Run1"
    plain.mkdir()
    write(plain, "a.ch", ch179([1.0]))
    only_reports = tmp_path / "Reports.D"
    only_reports.mkdir()
    write(only_reports, "Report.TXT", b"report")
    write(only_reports, "dir.ch/x", b"")
    for folder in (plain, only_reports):
        with pytest.raises(Exception, match="unrecognized file format"):
            native.open(str(folder))
    # A signal file of a version that is not decoded opens and says so.
    unknown = write(tmp_path, "x.ch", b"\x018" + b"\x00" * 100)
    f = native.open(unknown)
    assert f.format == "chemstation"
    assert "x.ch (version 8)" in " ".join(json.loads(f.info_json())["notes"])
    assert not json.loads(f.info_json()).get("traces")
    assert json.loads(f.check_json())["findings"][0]["code"] == "unknown_version"


def sample_folders():
    return sorted(p for p in os.listdir(SAMPLES) if p.endswith(".D")) if os.path.isdir(SAMPLES) else []


@pytest.mark.parametrize("folder", sample_folders())
def test_real_folders_are_plausible(folder):
    f = native.open(os.path.join(SAMPLES, folder))
    assert f.format == "chemstation"
    info = json.loads(f.info_json())
    assert info.get("traces") or info.get("spectra")
    for t, trace in enumerate(info.get("traces", [])):
        channels, samples, values = f.read_trace(t)
        assert samples == trace["sample_count"] > 100
        assert np.isfinite(values).all()
        # The header's time range and the point count agree on a whole-millisecond interval.
        axis = trace["extra"]["axis"]
        step_ms = axis["step"] * 60000
        assert abs(step_ms - round(step_ms)) < 1e-3 and 0 < step_ms < 10000
        span_min = trace["extra"]["x_end_min"] - trace["extra"]["x_start_min"]
        assert math.isclose(span_min, axis["step"] * (samples - 1), rel_tol=1e-6)
    for r, run in enumerate(info.get("spectra", [])):
        scans = json.loads(f.scans_json(r, "{}", 0, 100000))["scans"]
        assert len(scans) == run["scan_count"] > 10
        times = [s["rt_s"] for s in scans]
        assert times == sorted(times)
        meta, mz, intensity = f.read_spectrum(r, len(scans) // 2)
        assert len(mz) == scans[len(scans) // 2]["point_count"]
        assert (np.diff(mz) > 0).all() and 1 < mz[0] and mz[-1] < 2000
    assert json.loads(f.check_json())["ok"]


def test_wavelength_count_is_held_to_the_plane_limit(tmp_path):
    # 3,000 empty 22-byte records whose headers each declare 65,535 wavelengths: a 66 KB file
    # that would claim 1.5 GB of samples.
    record = struct.pack("<HHIHHH8x", 67, 22, 0, 0, 65534, 1)
    path = write(tmp_path, "wide.uv", uv131([record] * 3000))
    f = native.open(path)
    with pytest.raises(Exception, match="TARNWHISTLE_MAX_PLANE_BYTES"):
        f.read_trace(0)


@pytest.mark.skipif(not os.path.isdir(os.path.join(SAMPLES, "yellow.D")) and os.environ.get("CI") != "true",
                    reason="sample folders not present")
def test_long_headers_start_the_body_after_themselves():
    # The version-179 header's block count says 4096 bytes, but its long table runs to 6144; the
    # doubles from 6144 on give the whole-millisecond interval of the header's time range.
    f = native.open(os.path.join(SAMPLES, "yellow.D"))
    segments = {e["name"]: e for e in json.loads(f.entries_json())}
    assert segments["FID1A.ch:body"]["offset"] == 6144
    trace = json.loads(f.info_json())["traces"][0]
    assert trace["sample_count"] == (87720 - 6144) // 8
    assert trace["sample_rate_hz"] == pytest.approx(20, rel=1e-6)  # float32 header times
