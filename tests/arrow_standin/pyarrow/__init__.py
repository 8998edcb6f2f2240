"""A stand-in for pyarrow, for the tests of to_arrow where pyarrow is not installed.

It offers the few entry points to_arrow uses (Schema._import_from_c, RecordBatchReader._import_from_c
with read_next_batch, Table.from_batches) and reads the Arrow C data and stream structures with
ctypes. Unlike a permissive consumer it validates what it is handed: buffer counts per type,
offsets, exact null counts, dictionary keys, the metadata encoding, and that every structure
is released exactly once and marks itself released.
"""

import ctypes
import struct

import numpy as np

__stand_in__ = True

RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class ArrowSchema(ctypes.Structure):
    pass


ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_void_p),
    ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
    ("dictionary", ctypes.POINTER(ArrowSchema)), ("release", ctypes.c_void_p),
    ("private_data", ctypes.c_void_p)]


class ArrowArray(ctypes.Structure):
    pass


ArrowArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
    ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))),
    ("dictionary", ctypes.POINTER(ArrowArray)), ("release", ctypes.c_void_p),
    ("private_data", ctypes.c_void_p)]


class ArrowArrayStream(ctypes.Structure):
    _fields_ = [("get_schema", ctypes.c_void_p), ("get_next", ctypes.c_void_p),
                ("get_last_error", ctypes.c_void_p), ("release", ctypes.c_void_p),
                ("private_data", ctypes.c_void_p)]


GET_SCHEMA = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.POINTER(ArrowSchema))
GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.POINTER(ArrowArray))

ArrowException = RuntimeError

TYPES = {b"b": "bool", b"c": "int8", b"s": "int16", b"i": "int32", b"l": "int64", b"C": "uint8",
         b"S": "uint16", b"I": "uint32", b"L": "uint64", b"f": "float", b"g": "double", b"u": "string"}
NUMPY = {"int8": "<i1", "int16": "<i2", "int32": "<i4", "int64": "<i8", "uint8": "<u1", "uint16": "<u2",
         "uint32": "<u4", "uint64": "<u8", "float": "<f4", "double": "<f8"}
DICTIONARY = "dictionary<values=string, indices=int32, ordered=0>"

releases = {"schema": 0, "array": 0, "stream": 0}


def _release(struct_, kind):
    assert struct_.release, f"{kind} already released"
    RELEASE(struct_.release)(ctypes.addressof(struct_))
    assert not struct_.release, f"{kind} release did not mark the structure released"
    releases[kind] += 1


def _moved(cls, address):
    """Moves the structure at address into one of ours, as the C interface's consumers do."""
    source = cls.from_address(address)
    assert source.release, "handed a released structure"
    ours = cls()
    ctypes.memmove(ctypes.addressof(ours), address, ctypes.sizeof(cls))
    source.release = None
    return ours


def _metadata(address):
    if not address:
        return None
    (count,) = struct.unpack("=i", ctypes.string_at(address, 4))
    at, out = address + 4, {}
    for _ in range(count):
        (n,) = struct.unpack("=i", ctypes.string_at(at, 4))
        key = ctypes.string_at(at + 4, n)
        at += 4 + n
        (n,) = struct.unpack("=i", ctypes.string_at(at, 4))
        value = ctypes.string_at(at + 4, n)
        at += 4 + n
        assert key not in out, f"metadata key {key!r} twice"
        out[key] = value
    return out


class Field:
    def __init__(self, name, type_, nullable, metadata):
        self.name, self.type, self.nullable, self.metadata = name, type_, nullable, metadata


class Schema:
    def __init__(self, fields, metadata):
        self._fields, self.metadata = fields, metadata
        self.names = [f.name for f in fields]

    def __len__(self):
        return len(self._fields)

    def field(self, key):
        return self._fields[key] if isinstance(key, int) else self._fields[self.names.index(key)]

    def equals(self, other):
        return (self.metadata == other.metadata and
                [(f.name, f.type, f.nullable, f.metadata) for f in self._fields] ==
                [(f.name, f.type, f.nullable, f.metadata) for f in other._fields])

    @staticmethod
    def _import_from_c(address):
        s = _moved(ArrowSchema, address)
        try:
            return _parse_schema(s)
        finally:
            _release(s, "schema")


def _parse_field(c):
    fmt = c.format
    if c.dictionary:
        assert fmt == b"i", "dictionary keys must be int32 here"
        assert c.dictionary.contents.format == b"u"
        type_ = DICTIONARY
    else:
        assert fmt in TYPES, f"unexpected format {fmt!r}"
        type_ = TYPES[fmt]
    assert c.n_children == 0
    return Field(c.name.decode(), type_, bool(c.flags & 2), _metadata(c.metadata))


def _parse_schema(s):
    assert s.format == b"+s", "a record batch schema is a struct"
    fields = [_parse_field(s.children[i].contents) for i in range(s.n_children)]
    return Schema(fields, _metadata(s.metadata))


def _bits(address, n):
    raw = np.frombuffer(ctypes.string_at(address, (n + 7) // 8), dtype=np.uint8)
    return np.unpackbits(raw, bitorder="little")[:n].astype(bool)


def _column(a, field):
    n = a.length
    assert a.offset == 0
    valid = None
    if a.buffers[0]:
        valid = _bits(a.buffers[0], n)
        assert a.null_count == int((~valid).sum()), "null_count is not the count of cleared bits"
    else:
        assert a.null_count == 0, "nulls without a validity bitmap"
    if field.type == "string":
        assert a.n_buffers == 3
        offsets = np.frombuffer(ctypes.string_at(a.buffers[1], 4 * (n + 1)), dtype="<i4")
        assert offsets[0] == 0 and (np.diff(offsets) >= 0).all(), "offsets must start at 0 and grow"
        data = ctypes.string_at(a.buffers[2], int(offsets[-1])) if offsets[-1] else b""
        values = [data[offsets[i]:offsets[i + 1]].decode() for i in range(n)]
    elif field.type == "bool":
        assert a.n_buffers == 2
        values = [bool(v) for v in _bits(a.buffers[1], n)] if n else []
    elif field.type == DICTIONARY:
        assert a.n_buffers == 2 and a.dictionary
        d = a.dictionary.contents
        texts = _column(d, Field("", "string", True, None))
        keys = np.frombuffer(ctypes.string_at(a.buffers[1], 4 * n), dtype="<i4") if n else []
        values = []
        for i in range(n):
            if valid is not None and not valid[i]:
                values.append(None)
            else:
                assert 0 <= keys[i] < len(texts), "dictionary key outside the dictionary"
                values.append(texts[keys[i]])
    else:
        assert a.n_buffers == 2
        dtype = np.dtype(NUMPY[field.type])
        values = np.frombuffer(ctypes.string_at(a.buffers[1], dtype.itemsize * n), dtype=dtype).tolist() if n else []
    if valid is not None:
        values = [v if ok else None for v, ok in zip(values, valid)]
    if not field.nullable:
        assert None not in values, f"null in the non-nullable field {field.name}"
    return values


class Column(list):
    def to_pylist(self):
        return list(self)


class RecordBatch:
    def __init__(self, schema, columns, num_rows):
        self.schema, self.columns, self.num_rows = schema, columns, num_rows


class RecordBatchReader:
    def __init__(self, stream):
        self._stream = stream
        self._schema = None

    @staticmethod
    def _import_from_c(address):
        return RecordBatchReader(_moved(ArrowArrayStream, address))

    @property
    def schema(self):
        if self._schema is None:
            out = ArrowSchema()
            assert GET_SCHEMA(self._stream.get_schema)(ctypes.pointer(self._stream), ctypes.pointer(out)) == 0
            try:
                self._schema = _parse_schema(out)
            finally:
                _release(out, "schema")
        return self._schema

    def read_next_batch(self):
        schema = self.schema
        out = ArrowArray()
        assert GET_NEXT(self._stream.get_next)(ctypes.pointer(self._stream), ctypes.pointer(out)) == 0
        if not out.release:
            raise StopIteration
        try:
            assert out.n_buffers == 1 and not out.buffers[0] and out.null_count == 0
            assert out.n_children == len(schema)
            columns = []
            for i in range(out.n_children):
                child = out.children[i].contents
                assert child.length == out.length, "a column's length differs from the batch's"
                columns.append(Column(_column(child, schema.field(i))))
            return RecordBatch(schema, columns, out.length)
        finally:
            _release(out, "array")

    def __del__(self):
        if self._stream.release:
            _release(self._stream, "stream")


class Table:
    def __init__(self, schema, batches):
        self.schema = schema
        self.num_rows = sum(b.num_rows for b in batches)
        self._columns = [Column(v for b in batches for v in b.columns[i]) for i in range(len(schema))]
        self.batches = batches

    @staticmethod
    def from_batches(batches, schema=None):
        for b in batches:
            assert b.schema.equals(schema), "a batch's schema differs from the table's"
        return Table(schema, list(batches))

    @property
    def column_names(self):
        return list(self.schema.names)

    def column(self, key):
        return self._columns[key] if isinstance(key, int) else self._columns[self.schema.names.index(key)]

    def to_pydict(self):
        return {n: list(c) for n, c in zip(self.schema.names, self._columns)}
