#include "module/arrow_handover.hpp"

#include <memory>
#include <string>

#include "arrow/c_export.hpp"

namespace tarnwhistle::native::py {

namespace {

// Imported on first use and kept for the life of the interpreter.
PyObject* pyarrow_module() {
    static PyObject* module = nullptr;
    if (module == nullptr) module = PyImport_ImportModule("pyarrow");
    return module;
}

PyObject* address_of(const void* p) {
    return PyLong_FromVoidPtr(const_cast<void*>(p));
}

// Whatever the consumer did not take over is released here, exactly once.
struct StreamShell {
    ArrowArrayStream stream{};
    ~StreamShell() {
        if (stream.release != nullptr) stream.release(&stream);
    }
};
struct SchemaShell {
    ArrowSchema schema{};
    ~SchemaShell() {
        if (schema.release != nullptr) schema.release(&schema);
    }
};

PyObject* import_batch(PyObject* pa, arrow::col::RecordBatch batch) {
    auto shell = std::make_unique<StreamShell>();
    arrow::c_export::export_stream(std::move(batch), &shell->stream);
    Ref reader_type(PyObject_GetAttrString(pa, "RecordBatchReader"));
    if (!reader_type) return nullptr;
    Ref address(address_of(&shell->stream));
    if (!address) return nullptr;
    Ref reader(PyObject_CallMethod(reader_type.get(), "_import_from_c", "O", address.get()));
    if (!reader) return nullptr;
    return PyObject_CallMethod(reader.get(), "read_next_batch", nullptr);
}

} // namespace

PyObject* to_pyarrow_table(const arrow::col::SchemaPtr& schema,
                           std::vector<arrow::col::RecordBatch> batches) {
    for (const auto& b : batches) {
        if (b.schema != schema) {
            PyErr_SetString(PyExc_RuntimeError,
                            "a record batch does not carry the table's schema");
            return nullptr;
        }
    }
    PyObject* pa = pyarrow_module();
    if (pa == nullptr) return nullptr;
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    for (auto& b : batches) {
        Ref imported(import_batch(pa, std::move(b)));
        if (!imported || PyList_Append(list.get(), imported.get()) != 0) return nullptr;
    }
    SchemaShell shell;
    arrow::c_export::export_schema(*schema, &shell.schema);
    Ref schema_type(PyObject_GetAttrString(pa, "Schema"));
    if (!schema_type) return nullptr;
    Ref address(address_of(&shell.schema));
    if (!address) return nullptr;
    Ref py_schema(PyObject_CallMethod(schema_type.get(), "_import_from_c", "O", address.get()));
    if (!py_schema) return nullptr;
    Ref table_type(PyObject_GetAttrString(pa, "Table"));
    if (!table_type) return nullptr;
    Ref from_batches(PyObject_GetAttrString(table_type.get(), "from_batches"));
    if (!from_batches) return nullptr;
    Ref args(PyTuple_Pack(1, list.get()));
    Ref kwargs(PyDict_New());
    if (!args || !kwargs || PyDict_SetItemString(kwargs.get(), "schema", py_schema.get()) != 0)
        return nullptr;
    return PyObject_Call(from_batches.get(), args.get(), kwargs.get());
}

} // namespace tarnwhistle::native::py
