"""The cheapest consumer of the Arrow C interfaces, for timing to_arrow where pyarrow is absent:
it takes the structures over as pyarrow does (no copy of any buffer) and releases them when the
table is dropped, so what is timed is the export itself and the hand-over."""

import ctypes

RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class _Stream(ctypes.Structure):
    _fields_ = [("get_schema", ctypes.c_void_p), ("get_next", ctypes.c_void_p),
                ("get_last_error", ctypes.c_void_p), ("release", ctypes.c_void_p),
                ("private_data", ctypes.c_void_p)]


class _Array(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
                ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64), ("buffers", ctypes.c_void_p),
                ("children", ctypes.c_void_p), ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p),
                ("private_data", ctypes.c_void_p)]


class _Schema(ctypes.Structure):
    _fields_ = [("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_void_p),
                ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64), ("children", ctypes.c_void_p),
                ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p), ("private_data", ctypes.c_void_p)]


GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_Stream), ctypes.POINTER(_Array))


def _take(cls, address):
    source = cls.from_address(address)
    ours = cls()
    ctypes.memmove(ctypes.addressof(ours), address, ctypes.sizeof(cls))
    source.release = None
    return ours


class _Owned:
    def __init__(self, struct_):
        self.struct_ = struct_

    def __del__(self):
        if self.struct_.release:
            RELEASE(self.struct_.release)(ctypes.addressof(self.struct_))


class RecordBatch(_Owned):
    @property
    def num_rows(self):
        return self.struct_.length


class RecordBatchReader(_Owned):
    @staticmethod
    def _import_from_c(address):
        return RecordBatchReader(_take(_Stream, address))

    def read_next_batch(self):
        out = _Array()
        GET_NEXT(self.struct_.get_next)(ctypes.pointer(self.struct_), ctypes.pointer(out))
        return RecordBatch(out)


class Schema(_Owned):
    @staticmethod
    def _import_from_c(address):
        return Schema(_take(_Schema, address))


class Table:
    def __init__(self, batches, schema):
        self.batches, self.schema = batches, schema
        self.num_rows = sum(b.num_rows for b in batches)

    @staticmethod
    def from_batches(batches, schema=None):
        return Table(list(batches), schema)
