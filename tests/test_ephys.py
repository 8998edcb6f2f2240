"""Electrophysiology readers: Axon ABF 1/2 and ATF, Blackrock NSx and NEV, on files built here
with struct and on the real recordings of the sample collection, with python3-neo and
python3-stfio as the independent readers."""

import glob
import json
import os
import struct

import numpy as np
import pytest

import tarnwhistle._native as native
from ephys_files import abf1, abf2, atf, nev, nsx21, nsx22
from oracle import require, require_module

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                       "samples", "ephys")


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def ours(path, trace=0):
    """Every sweep of a trace as an array of shape (samples, channels)."""
    f = native.open(path)
    info = json.loads(f.info_json())
    out = []
    for sweep in range(info["traces"][trace]["sweep_count"]):
        channels, samples, values = f.read_trace(trace, sweep)
        out.append(np.asarray(values).reshape(channels, samples).T)
    return f, info, out


def neo_sweeps(rawio_class, path, stream=0):
    rawio = rawio_class(filename=path)
    rawio.parse_header()
    out = []
    for seg in range(rawio.segment_count(0)):
        raw = rawio.get_analogsignal_chunk(0, seg, None, None, stream_index=stream)
        out.append(rawio.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=stream))
    return out


def assert_same(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        assert x.shape == y.shape
        np.testing.assert_allclose(x, y, rtol=1e-12, atol=1e-12)


def stfio_sweeps(path, kind="auto"):
    stfio = require_module("stfio", "python3-stfio")
    rec = stfio.read(path, kind) if kind != "auto" else stfio.read(path)
    sweeps = len(rec[0])
    return [np.stack([np.asarray(rec[c][s], dtype=np.float64) for c in range(len(rec))], axis=1)
            for s in range(sweeps)]


RNG = np.random.default_rng(7)
GAINS = [(2.0, 0.5, 0.25, 4.0, 0.125), (1.0, 1.0, 0.0, 1.0, 0.0)]
# stfio leaves out the signal conditioner's gain and offsets that neo and Clampex apply, so the
# ABF 1 files it reads beside us keep those at 1 and 0.
STFIO_GAINS = [(2.0, 0.5, 0.0, 1.0, 0.0), (1.0, 1.0, 0.0, 1.0, 0.0)]


def abf_cases():
    gap = RNG.integers(-30000, 30000, 2 * 3000).astype(np.int16)
    gap[(4512 - 2048) // 2:(4512 - 2048) // 2 + 32] = 0  # neo reads telegraph words there
    episodic = RNG.integers(-30000, 30000, 2 * 500 * 4).astype(np.int16)
    floats = RNG.normal(size=2 * 400 * 3).astype(np.float32)
    abf2_data = RNG.integers(-30000, 30000, 2 * 640 * 3).astype(np.int16)
    return {
        "abf1-2048-gapfree": abf1(gap, mode=3, header=2048, gains=STFIO_GAINS),
        "abf1-6144-episodic": abf1(episodic, mode=5, sweeps=4, header=6144, telegraph_gain=5.0,
                                   synch=[(i * 1000, 1000) for i in range(4)],
                                   gains=STFIO_GAINS,
                                   epochs=[(1, -70.0, 100), (1, 0.0, 200)]),
        "abf2-episodic": abf2(abf2_data, mode=5, sweeps=3, gains=GAINS, telegraph=[2.0],
                              synch=[(i * 1280, 1280) for i in range(3)], tags=[(1000, "drug on")],
                              epochs=[(1, -70.0, 10.0, 100, 0), (2, 0.0, 0.0, 200, 0)]),
        "abf2-float32-gapfree": abf2(floats, mode=3, sweeps=1, fmt="f"),
    }


@pytest.mark.parametrize("name", sorted(abf_cases()))
def test_abf_built_files_match_neo_and_stfio(tmp_path, name):
    from neo.rawio import AxonRawIO

    path = write(tmp_path, name + ".abf", abf_cases()[name])
    f, info, sweeps = ours(path)
    assert f.format == "abf"
    assert_same(sweeps, neo_sweeps(AxonRawIO, path))
    if name.startswith("abf1"):
        # stfio rounds the scaled values to 32-bit floats.
        for x, y in zip(sweeps, stfio_sweeps(path)):
            np.testing.assert_allclose(x, y, rtol=1e-6, atol=1e-6)
    assert json.loads(f.check_json())["ok"]


def test_abf2_info_vendor_entries_and_command_trace(tmp_path):
    path = write(tmp_path, "x.abf", abf_cases()["abf2-episodic"])
    f = native.open(path)
    info = json.loads(f.info_json())
    t0, t1 = info["traces"]
    assert info["format_version"] == "2.6.0.0"
    assert t0["name"] == "steps" and t0["extra"]["protocol"] == "steps"
    assert t0["extra"]["creator"] == "Clampex" and t0["extra"]["creator_version"] == "10.7.0.3"
    assert t0["extra"]["guid"] == "03020100-0504-0706-0809-0A0B0C0D0E0F"
    assert t0["extra"]["created_at"] == "2024-01-31T12:34:56.789"
    assert t0["extra"]["tags"][0]["comment"] == "drug on"
    assert [c["name"] for c in t0["channels"]] == ["IN 0", "IN 1"]
    assert t0["channels"][0]["extra"]["telegraph"]["additional_gain"] == 2.0
    assert t1["name"] == "command" and t1["channels"][0]["name"] == "Cmd 0"
    # Holding −70 for 640 / 64 = 10 samples, then the step (−70 + 10 × sweep), then a ramp to 0.
    channels, samples, values = f.read_trace(1, 2)
    wave = np.asarray(values)
    assert (channels, samples) == (1, 640)
    assert np.all(wave[:10] == -70) and np.all(wave[10:110] == -50)
    np.testing.assert_allclose(wave[110:310], np.linspace(-50, 0, 200))
    assert np.all(wave[310:] == -70)
    _, _, part = f.read_trace(1, 2, 105, 10)
    np.testing.assert_array_equal(part, wave[105:115])
    vendor = json.loads(f.vendor_json())
    assert [s["name"] for s in vendor["sections"]][:4] == ["header", "protocol", "adc", "dac"]
    assert vendor["strings"][1] == "Clampex"
    entries = json.loads(f.entries_json())
    sweeps = [e for e in entries if e["kind"] == "sweep"]
    assert [e["size"] for e in sweeps] == [2560] * 3


def test_abf_damaged_headers(tmp_path):
    data = RNG.integers(-100, 100, 2 * 640 * 3).astype(np.int16)
    # The data section declares 200 million samples in 100 sweeps of a million frames; the file
    # holds 1920 frames: the one sweep that starts there is listed, and reading it runs out.
    path = write(tmp_path, "cut.abf", abf2(data, mode=5, sweeps=100, data_count=200_000_000))
    f = native.open(path)
    info = json.loads(f.info_json())
    assert info["traces"][0]["sweep_count"] == 1
    assert info["traces"][0]["sample_count"] == 1_000_000
    report = json.loads(f.check_json())
    assert not report["ok"]
    codes = {x["code"] for x in report["findings"]}
    assert {"truncated", "sweeps_past_data"} <= codes
    with pytest.raises(Exception, match="truncated"):
        f.read_trace(0, 0)
    _, samples, values = f.read_trace(0, 0, 0, 1920)
    np.testing.assert_allclose(np.asarray(values)[:samples], data[0::2] * 10 / 32768)
    bad = bytearray(abf2(data, mode=5, sweeps=3))
    struct.pack_into("<f", bad, 512 + 2, 0.0)  # sample interval
    f = native.open(write(tmp_path, "rate.abf", bytes(bad)))
    info = json.loads(f.info_json())
    assert info["traces"][0]["sample_rate_hz"] == 0
    assert any(x["code"] == "bad_sample_interval" for x in json.loads(f.check_json())["findings"])
    for head, message in [(b"ABF2" + bytes(296), "before the end of the section map"),
                          (b"ABF " + bytes(100), "header ends before the channel count")]:
        with pytest.raises(Exception, match=message):
            native.open(write(tmp_path, "h.abf", head))


def test_abf_real_samples_match_neo():
    from neo.rawio import AxonRawIO

    paths = sorted(glob.glob(os.path.join(SAMPLES, "*.abf")))
    require(paths, "the ephys samples")
    for path in paths:
        _, info, sweeps = ours(path)
        assert_same(sweeps, neo_sweeps(AxonRawIO, path))


def test_atf_built_file_and_real_sample_match_stfio(tmp_path):
    rows = [(i * 1e-4, RNG.normal(), RNG.normal(), RNG.normal(), RNG.normal()) for i in range(50)]
    path = write(tmp_path, "x.atf", atf(rows, titles=("Time (s)", "IN 0 (mV)", "IN 1 (pA)",
                                                      "IN 0 (mV)", "IN 1 (pA)"),
                                        signals=["IN 0", "IN 1", "IN 0", "IN 1"]))
    f, info, sweeps = ours(path)
    assert info["traces"][0]["sweep_count"] == 2
    assert [c["name"] for c in info["traces"][0]["channels"]] == ["IN 0", "IN 1"]
    expected = np.asarray(rows)
    np.testing.assert_array_equal(sweeps[1], expected[:, [3, 4]])
    assert json.loads(f.check_json())["ok"]
    real = os.path.join(SAMPLES, "18702001-step.atf")
    require(os.path.exists(real), "the ephys samples")
    f, info, sweeps = ours(real)
    assert [len(s) for s in sweeps] == [20000] * 3  # one per data line of the file
    # stfio reads each data column as one section of a single channel (and stops at row 19818).
    theirs = stfio_sweeps(real, "atf")
    columns = json.loads(f.vendor_json())["columns"]
    assert len(columns) == len(theirs)
    for column, section in zip(columns, theirs):
        mine = sweeps[column["sweep"]][:len(section), column["channel"]]
        np.testing.assert_allclose(mine, section[:, 0], rtol=1e-6)
    # The same recording's .abf, read by neo, agrees to the text's rounding.
    from neo.rawio import AxonRawIO

    abf = neo_sweeps(AxonRawIO, os.path.join(SAMPLES, "18702001-step.abf"))
    for x, y in zip(sweeps, abf):
        np.testing.assert_allclose(x[:, 0], y[:, 0], rtol=1e-4, atol=1e-3)


def frames(n, channels):
    return RNG.integers(-32000, 32000, (n, channels)).astype(np.int16)


def blackrock_values(path):
    from neo.rawio import BlackrockRawIO

    rawio = BlackrockRawIO(filename=path)
    rawio.parse_header()
    out = []
    for seg in range(rawio.segment_count(0)):
        raw = rawio.get_analogsignal_chunk(0, seg, None, None, stream_index=0)
        out.append(rawio.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=0))
    return out


def test_nsx22_and_30_match_neo(tmp_path):
    for variant in ["2.2", "3.0"]:
        packets = [(0, frames(300, 3)), (30_000 if variant == "2.2" else 1_000_000, frames(200, 3))]
        resolution = 30000
        path = write(tmp_path, f"rec{variant}.ns5",
                     nsx22(3, packets, variant=variant, resolution=resolution,
                           ranges=[(-32764, 32764, -8191, 8191), (-1000, 1000, -5000, 5000),
                                   (0, 100, 0, 7)]))
        f, info, sweeps = ours(path)
        assert info["format_version"] == ("2.3" if variant == "2.2" else "3.0")
        assert info["traces"][0]["extra"]["sweep_sample_counts"] == [300, 200]
        assert_same(sweeps, blackrock_values(path))


def test_nsx30_ptp_gap_and_nsx21_with_nev(tmp_path):
    # One-sample packets at 30 kHz on a nanosecond clock, with a gap after packet 5.
    dt = 1_000_000_000 // 30000
    stamps = [1000 + k * dt for k in range(6)] + [1000 + (8 + k) * dt for k in range(4)]
    data = frames(10, 2)
    path = write(tmp_path, "ptp.ns6",
                 nsx22(2, [(t, data[k:k + 1]) for k, t in enumerate(stamps)], variant="3.0",
                       resolution=1_000_000_000))
    f, info, sweeps = ours(path)
    assert info["traces"][0]["extra"]["ptp"] is True
    assert [len(s) for s in sweeps] == [6, 4]
    np.testing.assert_array_equal(np.vstack(sweeps), data * 0.25)
    # Spec 2.1: raw counts alone (as neo reads it), scaled from the .nev beside it.
    raw = frames(100, 2)
    path = write(tmp_path, "old.ns2", nsx21([1, 129], raw))
    f, info, sweeps = ours(path)
    assert [c["name"] for c in info["traces"][0]["channels"]] == ["chan1", "ainp1"]
    np.testing.assert_array_equal(sweeps[0], raw)
    # neo 0.11 leaves out the last frame of a spec 2.1 file.
    theirs = blackrock_values(path)
    assert_same([sweeps[0][:len(theirs[0])]], theirs)
    assert any(x["code"] == "no_scaling" for x in json.loads(f.check_json())["findings"])
    write(tmp_path, "old.nev", nev(electrodes=[(1, 250, 2, 0), (129, 21516, 2, 0)],
                                   version=(2, 1)))
    f, info, sweeps = ours(path)
    channels = info["traces"][0]["channels"]
    assert [c["scale"] for c in channels] == [0.25, 152.592547]
    assert [c["unit"] for c in channels] == ["uV", "uV"]
    assert info["traces"][0]["extra"]["scaling_source"] == "old.nev"
    np.testing.assert_array_equal(sweeps[0], raw * np.array([0.25, 152.592547]))


def test_nev_packets_and_session_directory(tmp_path):
    spikes = bytes(np.arange(48, dtype=np.int8).tobytes())
    comment = struct.pack("<I", 0) + "hi µV".encode("latin-1")
    packets = [(10, 1, 0, spikes), (20, 0, 1, struct.pack("<H", 0xBEEF)), (5, 0xFFFF, 0, comment),
               (30, 0x8001, 0, b"")]
    data = nev(electrodes=[(1, 250, 1, 48)], packets=packets, packet_size=104)
    path = write(tmp_path, "a.nev", data)
    f = native.open(path)
    info = json.loads(f.info_json())
    table = info["tables"][0]
    assert table["row_count"] == 4 and len(table["columns"]) == 5 + 48
    rows, columns, values = f.read_table(0)
    v = np.asarray(values).reshape(columns, rows)
    np.testing.assert_array_equal(v[2], [1, 0, 2, 3])
    np.testing.assert_allclose(v[5:, 0], np.arange(48) * 0.25)
    assert v[4, 1] == 0xBEEF
    vendor = json.loads(f.vendor_json())
    assert vendor["comments"][0]["text"] == "hi µV"
    codes = {x["code"] for x in json.loads(f.check_json())["findings"]}
    assert {"timestamps_decrease", "unknown_packets"} <= codes
    # A recording directory: the NEV and NSx files as one session.
    session = tmp_path / "session"
    session.mkdir()
    (session / "a.nev").write_bytes(data)
    (session / "a.ns5").write_bytes(nsx22(2, [(0, frames(50, 2))]))
    (session / "a.ccf").write_bytes(b"<ccf/>")
    f = native.open(str(session))
    info = json.loads(f.info_json())
    assert f.format == "blackrock"
    assert len(info["traces"]) == 1 and len(info["tables"]) == 1
    channels, samples, _ = f.read_trace(0, 0)
    assert (channels, samples) == (2, 50)
    (session / "image.png").write_bytes(b"x")
    with pytest.raises(Exception, match="unrecognized file format"):
        native.open(str(session))


def test_blackrock_extension_without_signature(tmp_path):
    path = write(tmp_path, "x.nev", b"NEUR")
    assert json.loads(native.detect_json(path))["confidence"] == "extension-only"
