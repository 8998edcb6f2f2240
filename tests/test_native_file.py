"""The native module as a user calls it, on the small test format of the test build."""

import gc
import inspect
import io
import json
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

TABLE = "TWTEST\n1,10,100\n2,20,200\n3,30,300\n4,40,400\n5,50,500\n"


@pytest.fixture
def table_file(tmp_path):
    path = tmp_path / "table.dat"
    path.write_text(TABLE)
    return str(path)


def opened_three_ways(path):
    data = open(path, "rb").read()
    return [
        native.open(path),
        native.open_bytes(data, "x/./table.dat"),
        native.open_bytes(bytearray(data), "table.dat"),
        native.open_fileobj(io.BytesIO(data), "table.dat"),
        native.open_fileobj(io.BytesIO(data), "table.dat", len(data)),
    ]


def test_module_attributes_in_order():
    names = [n for n in native.__all__]
    assert names[0] == "NativeFile" and names[-1] == "__version__"
    assert names.index("open") < names.index("open_bytes") < names.index("open_fileobj")
    assert names.index("detect_bytes_json") < names.index("detect_json") < names.index("formats_json")
    assert str(inspect.signature(native.open_fileobj)) == "(fileobj, name, size=None)"
    assert native.NativeFile.read_plane.__text_signature__ == (
        "($self, image, c, z, t, level=0, region=None)")


def test_every_input_kind_reads_the_same_table(table_file):
    for f in opened_three_ways(table_file):
        assert f.format == "tw-test"
        rows, cols, values = f.read_table()
        assert (rows, cols) == (5, 3)
        assert values.dtype == np.float64
        assert values.tolist() == [1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 100, 200, 300, 400, 500]
        rows, cols, values = f.read_table(first_row=1, max_rows=2)
        assert (rows, cols, values.tolist()) == (2, 3, [2, 3, 20, 30, 200, 300])
        channels, samples, values = f.read_trace(0, 0, 3)
        assert (channels, samples, values.tolist()) == (3, 2, [4, 5, 40, 50, 400, 500])
        f.close()


def test_paths_as_given_or_normalised(table_file):
    assert native.open(table_file).path == table_file
    data = open(table_file, "rb").read()
    f = native.open_bytes(data, "./data//x/../table.dat")
    assert f.path == "data/table.dat"
    assert repr(f) == 'NativeFile("data/table.dat", format="tw-test")'
    g = native.open_bytes(data, 'a "q" b.dat')
    assert repr(g) == 'NativeFile("a \\"q\\" b.dat", format="tw-test")'


def test_bytearray_is_copied_at_the_call(table_file):
    data = bytearray(open(table_file, "rb").read())
    f = native.open_bytes(data, "t.dat")
    data[7:8] = b"9"
    assert f.read_table()[2][0] == 1.0


def test_read_plane_hands_over_without_copy(table_file):
    f = native.open(table_file)
    width, height, spp, dtype, data = f.read_plane(0, 0, 0, 0)
    assert (width, height, spp, dtype) == (3, 5, 1, "uint16")
    assert data.dtype == np.uint8 and data.ndim == 1 and data.size == 30
    assert data.flags.writeable and data.flags.owndata is False
    assert data.view("<u2").reshape(height, width)[4].tolist() == [5, 50, 500]
    base = data.base
    assert type(base).__name__ == "BufferContainer"
    f.close()
    del f
    gc.collect()
    # The array keeps its buffer after the file is closed and gone.
    assert data.view("<u2")[-1] == 500
    same = native.open(table_file).read_plane(image=0, c=0, z=0, t=0, level=0, region=None)
    assert bytes(same[4]) == bytes(data)


def test_read_plane_regions_and_arguments(table_file):
    f = native.open(table_file)
    w, h, _, _, data = f.read_plane(0, 0, 0, 0, region=(1, 2, 2, 3))
    assert (w, h) == (2, 3)
    assert data.view("<u2").tolist() == [30, 300, 40, 400, 50, 500]
    with pytest.raises(ValueError, match="expected tuple of length 4, but got tuple of length 3"):
        f.read_plane(0, 0, 0, 0, region=(1, 2, 3))
    with pytest.raises(TypeError) as err:
        f.read_plane(0, 0, 0, 0, region=[0, 0, 1, 1])
    assert "while processing 'region'" in err.value.__notes__
    with pytest.raises(OverflowError):
        f.read_plane(0, 0, 0, 0, region=(-1, 0, 1, 1))
    with pytest.raises(_errors.UnsupportedFeatureError):
        f.read_plane(0, 0, 0, 0, level=1)
    with pytest.raises(_errors.UsageError):
        f.read_plane(0, 0, 0, 0, region=(2, 0, 5, 1))


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: native.open(), TypeError, "open() missing 1 required positional argument: 'path'"),
        (lambda: native.open("a", "b"), TypeError,
         "open() takes 1 positional argument but 2 were given"),
        (lambda: native.open(path="a", pat="b"), TypeError,
         "open() got an unexpected keyword argument 'pat'"),
        (lambda: native.open_bytes(b"", "n", data=b""), TypeError,
         "open_bytes() got multiple values for argument 'data'"),
        (lambda: native.open_bytes(b"", "n", b""), TypeError,
         "open_bytes() takes 2 positional arguments but 3 were given"),
        (lambda: native.open_fileobj(None), TypeError,
         "open_fileobj() missing 1 required positional argument: 'name'"),
        (lambda: native.formats_json(1), TypeError, None),
    ],
)
def test_argument_binding_errors(call, error, text):
    with pytest.raises(error) as err:
        call()
    if text is not None:
        assert str(err.value) == text


def test_conversion_errors_name_the_parameter():
    with pytest.raises(TypeError) as err:
        native.open(b"/x")
    assert str(err.value) == "'bytes' object is not an instance of 'str'"
    assert err.value.__notes__ == ["while processing 'path'"]


def test_exception_table(tmp_path, table_file):
    missing = str(tmp_path / "nope.dat")
    with pytest.raises(_errors.InstrumentFileNotFoundError) as err:
        native.open(missing)
    e = err.value
    assert (e.code, e.exit_code, e.filename) == ("io", 5, missing)
    assert e.hint == "Check that the path exists and is readable."
    assert str(e).startswith(f"I/O error on {missing}: No such file or directory (os error 2)")

    empty = tmp_path / "empty.dat"
    empty.write_bytes(b"")
    with pytest.raises(_errors.CorruptFileError) as err:
        native.open(str(empty))
    assert str(err.value).startswith("input: corrupt file: the file is empty (0 bytes) (hint: Run")
    assert (err.value.code, err.value.exit_code, err.value.filename) == ("corrupt_file", 4, None)

    other = tmp_path / "._scan.czi"
    other.write_bytes(b"\x00\x05\x16\x07rest")
    with pytest.raises(_errors.UnknownFormatError) as err:
        native.open(str(other))
    assert (err.value.code, err.value.exit_code, err.value.filename) == (
        "unknown_format", 3, str(other))
    assert "Open `scan.czi` instead" in err.value.hint

    bad = tmp_path / "bad.twt"
    bad.write_text("not a test file\n")
    with pytest.raises(_errors.CorruptFileError) as err:
        native.open(str(bad))
    assert "(only the file extension matched this format)" in str(err.value)
    assert err.value.hint.startswith("The file's first bytes do not look like this format")

    f = native.open(table_file)
    with pytest.raises(_errors.UsageError) as err:
        f.read_table(3)
    assert (err.value.code, err.value.exit_code) == ("usage", 2)
    assert err.value.hint.startswith("Indices are zero-based")


def test_detect_outputs(tmp_path, table_file):
    data = open(table_file, "rb").read()
    expect = {"format": "tw-test", "name": "Test table", "confidence": "definite"}
    assert json.loads(native.detect_json(table_file)) == dict(path=table_file, **expect)
    assert json.loads(native.detect_bytes_json(data, "./a/t.dat")) == dict(path="a/t.dat", **expect)
    assert json.loads(native.detect_fileobj_json(io.BytesIO(data), "t.dat")) == dict(
        path="t.dat", **expect)
    ext = tmp_path / "x.twt"
    ext.write_text("whatever")
    out = json.loads(native.detect_json(str(ext)))
    assert (out["confidence"], out["note"]) == ("extension-only", "by extension")
    plain = tmp_path / "plain.bin"
    plain.write_bytes(b"nothing known")
    with pytest.raises(_errors.UnknownFormatError):
        native.detect_json(str(plain))
    formats = json.loads(native.formats_json())["formats"]
    assert formats[-1]["id"] == "tw-test"
    assert list(formats[-1]) == ["id", "name", "vendor", "extensions", "family", "can_read",
                                 "can_write", "confidence", "known_gaps"]


class ShortReads(io.RawIOBase):
    """A file object whose read returns at most 3 bytes at a time."""

    def __init__(self, data):
        self.data, self.pos, self.calls = data, 0, []

    def seek(self, offset, whence=0):
        self.calls.append(("seek", offset, whence))
        self.pos = len(self.data) + offset if whence == 2 else offset
        return self.pos

    def read(self, n=-1):
        out = self.data[self.pos:self.pos + min(n, 3)]
        self.pos += len(out)
        return out


def test_fileobj_short_reads_and_seek_protocol(table_file):
    obj = ShortReads(open(table_file, "rb").read())
    f = native.open_fileobj(obj, "t.dat")
    assert obj.calls[:2] == [("seek", 0, 2), ("seek", 0, 0)]
    assert f.read_table()[0] == 5


def test_fileobj_failures(table_file):
    class SeekFails(ShortReads):
        def seek(self, offset, whence=0):
            raise KeyError("no seeking")

    with pytest.raises(KeyError, match="no seeking"):
        native.open_fileobj(SeekFails(b""), "t.dat")

    class ReadsText(ShortReads):
        def read(self, n=-1):
            return "text"

    with pytest.raises(_errors.InstrumentIOError) as err:
        native.open_fileobj(ReadsText(b"TWTEST\n1\n"), "t.dat")
    assert "reading the file object failed: " in str(err.value)

    data = open(table_file, "rb").read()
    with pytest.raises(_errors.TarnwhistleError) as err:
        native.open_fileobj(io.BytesIO(data), "t.dat", size=len(data) + 10)
    assert "source ends inside the read" in str(err.value)


def test_fileobj_cycle_is_collected(table_file):
    data = open(table_file, "rb").read()

    class Holder(io.BytesIO):
        pass

    obj = Holder(data)
    f = native.open_fileobj(obj, "t.dat")
    obj.owner = f  # a cycle through the file object
    import weakref

    ref = weakref.ref(obj)
    del obj, f
    gc.collect()
    assert ref() is None


def test_records_json(table_file):
    f = native.open(table_file)
    assert json.loads(f.vendor_json()) == {"rows": 5}
    assert f.provenance_json() == '{"tables[].row_count":"spec"}'
    assert f.entries_json() == '[{"kind":"header","name":"TWTEST","offset":0,"size":7}]'
    assert f.check_json() == (
        '{"path":"%s","format":"tw-test","ok":true,"checks_performed":["file parsed"],'
        '"findings":[]}' % table_file)


def test_close_and_transient(table_file):
    f = native.open(table_file)
    assert (f.handle_count, f.closed) == (1, False)
    f.set_transient(True)
    assert f.handle_count == 0
    assert f.read_table()[0] == 5
    assert f.handle_count == 0
    f.set_transient(False)
    f.read_table()
    assert f.handle_count == 1
    f.close()
    assert (f.closed, f.handle_count) == (True, 0)
    for call in (f.read_table, f.check_json, lambda: f.read_plane(0, 0, 0, 0)):
        with pytest.raises(ValueError, match=f"I/O operation on closed file: {table_file}"):
            call()
    assert f.close() is None
    assert f.path == table_file and f.format == "tw-test"
    with pytest.raises(TypeError):
        native.NativeFile()
    with pytest.raises(AttributeError):
        f.path = "x"


def test_threads_share_handles_within_the_limit(table_file):
    f = native.open(table_file)
    seen, errors = [], []

    def work():
        try:
            for _ in range(50):
                f.read_plane(0, 0, 0, 0)
                f.read_table()
                seen.append(f.handle_count)
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    limit = min(os.cpu_count() or 1, 4)
    assert 1 <= max(seen) <= limit


@pytest.mark.parametrize(
    "value, limit",
    [("8", 8), ("+3", 3), ("16", 16), ("+0004", 4), ("0", None), ("", None), ("+", None),
     ("-2", None), (" 4", None), ("4x", None), ("99999999999999999999", None)],
)
def test_handle_limit_from_environment(table_file, value, limit):
    default = min(os.cpu_count() or 1, 4)
    code = (
        "import threading, tarnwhistle._native as n\n"
        f"f = n.open({table_file!r})\n"
        "b = threading.Barrier(20)\n"
        "peak = []\n"
        "def w():\n"
        "    b.wait()\n"
        "    for _ in range(30): f.read_plane(0,0,0,0); peak.append(f.handle_count)\n"
        "ts = [threading.Thread(target=w) for _ in range(20)]\n"
        "[t.start() for t in ts]; [t.join() for t in ts]\n"
        "print(max(peak))\n"
    )
    env = dict(os.environ, TARNWHISTLE_PY_HANDLES=value,
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True)
    assert 1 <= int(out.stdout) <= (limit or default)


def test_scans_json_lists_and_counts(table_file):
    f = native.open(table_file)
    out = json.loads(f.scans_json(0, "{}"))
    assert list(out) == ["path", "format", "run", "scan_count", "source", "matched", "offset",
                         "returned", "truncated", "ms_level_counts", "rt_range_s", "scans"]
    assert (out["scan_count"], out["source"], out["matched"], out["returned"]) == (5, "spectra", 5, 5)
    assert out["ms_level_counts"] == {"1": 3, "2": 2}
    assert out["rt_range_s"] == [0.0, 6.0]
    assert out["scans"][1] == {"index": 1, "scan_number": 101, "ms_level": 2, "rt_s": 1.5,
                               "polarity": "unknown", "centroided": False, "point_count": 3}
    out = json.loads(f.scans_json(0, "[1]", offset=1, limit=1))
    assert out["filter"] == {"ms_level": 1}
    assert (out["matched"], out["returned"], out["truncated"]) == (3, 1, True)
    assert out["scans"][0]["index"] == 2
    assert json.loads(f.scans_json(0, "{}", offset=9))["truncated"] is False
    with pytest.raises(ValueError, match="^scan filter: duplicate field `charge`"):
        f.scans_json(0, '{"charge": 1, "charge": 2}')
    with pytest.raises(_errors.UsageError, match="retention-time window"):
        f.scans_json(0, '{"rt_min_s": 10, "rt_max_s": 5}')
    with pytest.raises(_errors.UsageError, match=r"run 3 out of range \(1 run\)"):
        f.scans_json(3, "{}")
    with pytest.raises(TypeError):
        f.scans_json(0, "{}", offset=None)


def test_spectra_by_index_and_scan_number(table_file):
    f = native.open(table_file)
    meta, mz, intensity = f.read_spectrum(0, 2)
    assert mz.dtype == np.float64 and intensity.dtype == np.float32
    assert mz.tolist() == [1.0, 2.0, 3.0] and intensity.tolist() == [3.0, 30.0, 300.0]
    m = json.loads(meta)
    assert (m["index"], m["scan_number"], m["mz"], m["intensity"]) == (2, 102, [], [])
    assert json.loads(f.read_spectrum_scan(0, 104)[0])["index"] == 4
    assert json.loads(f.read_spectrum_scan(0, 100)[0])["index"] == 0
    with pytest.raises(_errors.UsageError, match=r"scan 99 precedes the first scan \(100\)"):
        f.read_spectrum_scan(0, 99)
    with pytest.raises(_errors.UsageError, match="out of range"):
        f.read_spectrum(0, 5)


def test_info_and_full_json(table_file):
    f = native.open(table_file)
    info = json.loads(f.info_json())
    assert list(info)[:3] == ["path", "size_bytes", "format"]
    assert (info["path"], info["format"]["id"], info["tables"][0]["row_count"]) == (
        table_file, "tw-test", 5)
    assert "experiment" in info
    full = json.loads(f.full_json(False))
    assert list(full) == ["file", "provenance"]
    assert full["provenance"] == {"tables[].row_count": "spec"}
    assert list(json.loads(f.full_json(vendor=True))) == ["file", "vendor", "provenance"]
    with pytest.raises(TypeError) as err:
        f.full_json(1)
    assert "while processing 'vendor'" in err.value.__notes__
