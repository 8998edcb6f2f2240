"""Faulty callers and inputs: file objects that call back, paths with a NUL, files that change on
disk while a NativeFile reads them."""

import io
import os
import struct
import threading

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

TABLE = "TWTEST\n1,10,100\n2,20,200\n3,30,300\n4,40,400\n5,50,500\n"


def grey_tiff(width, height, fill):
    """One uncompressed uint16 page of one strip, every pixel `fill`."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 16), (259, 3, 1), (262, 3, 1),
               (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, width * height * 2)]
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, value in entries:
        value = data_at if tag == 273 else value
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + packed
    out += struct.pack("<I", 0)
    out += np.full(width * height, fill, dtype="<u2").tobytes()
    return bytes(out)


class CallsBack(io.BytesIO):
    """A file object whose read() calls `callback` once, from inside the read."""

    callback = None

    def __init__(self, data):
        super().__init__(data)
        self.outcome = None

    def read(self, n=-1):
        callback, self.callback = self.callback, None
        if callback is not None:
            try:
                callback()
                self.outcome = "returned"
            except ValueError as exc:
                self.outcome = str(exc)
        return super().read(n)


def without_deadlock(call):
    """Runs call() on a thread of its own: a call that waits for itself fails the test instead of
    hanging it."""
    out = []
    worker = threading.Thread(target=lambda: out.append(call()), daemon=True)
    worker.start()
    worker.join(300)
    assert not worker.is_alive(), "the call waits for itself"
    return out[0]


@pytest.mark.parametrize("inner", ["info_json", "read_plane", "check_json"])
def test_a_call_from_inside_the_file_objects_read_is_refused(inner):
    # 512 KiB of pixels: the plane read bypasses the block cache and reaches read().
    obj = CallsBack(grey_tiff(512, 512, 7))
    f = native.open_fileobj(obj, "big.tif")
    calls = {"info_json": f.info_json, "check_json": f.check_json,
             "read_plane": lambda: f.read_plane(0, 0, 0, 0)}
    obj.callback = calls[inner]
    width, height, _, dtype, data = without_deadlock(lambda: f.read_plane(0, 0, 0, 0))
    assert (width, height, dtype) == (512, 512, "uint16")
    assert set(np.frombuffer(data.tobytes(), "<u2")) == {7}
    assert obj.outcome.startswith("re-entrant call on big.tif: ")
    assert "would wait for that call forever" in obj.outcome
    # The refusal leaves the file usable.
    assert f.info_json().startswith("{")


def test_a_refused_call_that_read_lets_escape_fails_the_read():
    obj = CallsBack(grey_tiff(512, 512, 7))
    f = native.open_fileobj(obj, "big.tif")

    def read(n=-1):
        f.info_json()

    obj.read = read

    def outer():
        with pytest.raises(_errors.InstrumentIOError, match="reading the file object failed: "
                           "ValueError: re-entrant call on big.tif"):
            f.read_plane(0, 0, 0, 0)
        return True

    assert without_deadlock(outer)


@pytest.mark.parametrize("call", [native.open, native.detect_json])
@pytest.mark.parametrize("suffix", ["\0.junk", "\0"])
def test_a_path_with_a_nul_is_refused(tmp_path, call, suffix):
    path = tmp_path / "table.dat"
    path.write_text(TABLE)
    with pytest.raises(ValueError, match="embedded null byte in path") as err:
        call(str(path) + suffix)
    assert not isinstance(err.value, _errors.TarnwhistleError) and "\\x00" in str(err.value)


@pytest.mark.parametrize("error", [OSError("disk gone"), KeyError("no seeking")])
@pytest.mark.parametrize("call", [native.open_fileobj, native.detect_fileobj_json])
def test_a_failing_seek_reaches_the_caller_unchanged(error, call):
    # The length is taken before anything is opened: the object's own exception is the answer.
    class SeekFails(io.BytesIO):
        def seek(self, *args):
            raise error

    with pytest.raises(type(error)) as err:
        call(SeekFails(TABLE.encode()), "t.dat")
    assert err.value is error


def write(path, rows):
    path.write_text("TWTEST\n" + "".join("%d,%d\n" % (r, 10 * r) for r in rows))


def test_handles_opened_after_the_path_was_replaced_read_the_opened_file(tmp_path):
    path = tmp_path / "t.dat"
    write(path, range(5))
    f = native.open(str(path))
    other = tmp_path / "other.dat"
    write(other, [7, 8, 9])
    os.replace(other, path)
    # Transient mode opens a handle for every call, and parallel plane reads grow the pool.
    f.set_transient(True)
    assert f.read_table()[0] == 5
    f.set_transient(False)
    planes, errors = [], []

    def work():
        try:
            for _ in range(5):
                data = f.read_plane(0, 0, 0, 0)[4]
                planes.append(np.frombuffer(data.tobytes(), "<u2").tolist())
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert planes == [[0, 0, 1, 10, 2, 20, 3, 30, 4, 40]] * 40
    assert native.open(str(path)).read_table()[0] == 3


@pytest.mark.parametrize("change", ["truncate", "rewrite"])
def test_a_file_written_after_open_refuses_a_new_handle(tmp_path, change):
    path = tmp_path / "t.dat"
    write(path, range(5))
    f = native.open(str(path))
    if change == "truncate":
        with open(path, "r+b") as out:
            out.truncate(20)
    else:
        write(path, [9, 9, 9, 9, 9])  # same length, in place
        os.utime(path, ns=(0, 0))
    # The handle that is open still answers for the file as it was opened ...
    assert f.read_table()[0] == 5
    # ... but no handle is opened on content that differs from it.
    f.set_transient(True)
    with pytest.raises(ValueError, match="the file changed on disk since it was opened"):
        f.read_table()
