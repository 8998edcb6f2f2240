#include "module/array.hpp"

#include <memory>
#include <new>

#include "module/panic.hpp"

namespace tarnwhistle::native::py {

namespace {

// Whatever owns the memory the array views.
struct Storage {
    virtual ~Storage() = default;
    virtual void* data() = 0;
    virtual std::size_t byte_size() const = 0;
};

struct BytesStorage final : Storage {
    explicit BytesStorage(core::Bytes b) : bytes(std::move(b)) {}
    void* data() override { return bytes.data(); }
    std::size_t byte_size() const override { return bytes.size(); }
    core::Bytes bytes;
};

template <class T>
struct VectorStorage final : Storage {
    explicit VectorStorage(std::vector<T> v) : values(std::move(v)) {}
    void* data() override { return values.data(); }
    std::size_t byte_size() const override { return values.size() * sizeof(T); }
    std::vector<T> values;
};

struct ContainerObject {
    PyObject_HEAD
    Storage* storage;
    const char* typestr;
    std::size_t length;
};

void container_dealloc(PyObject* self) {
    auto* c = reinterpret_cast<ContainerObject*>(self);
    delete c->storage;
    c->storage = nullptr;
    PyTypeObject* type = Py_TYPE(self);
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

PyObject* container_array_interface(PyObject* self, void*) {
    auto* c = reinterpret_cast<ContainerObject*>(self);
    void* data = c->storage->data();
    // NumPy refuses a null data pointer even for an empty array; any aligned non-null address
    // serves when there are no elements.
    static std::uint64_t empty_anchor = 0;
    if (data == nullptr) data = &empty_anchor;
    return Py_BuildValue("{s:(n),s:s,s:(N,O),s:i}", "shape", static_cast<Py_ssize_t>(c->length),
                         "typestr", c->typestr, "data", PyLong_FromVoidPtr(data), Py_False,
                         "version", 3);
}

PyGetSetDef container_getset[] = {
    {"__array_interface__", container_array_interface, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot container_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(container_dealloc)},
    {Py_tp_getset, container_getset},
    {Py_tp_doc, const_cast<char*>("Owns a decoded buffer viewed by a NumPy array.")},
    {0, nullptr},
};

PyType_Spec container_spec = {
    "tarnwhistle._native.BufferContainer",
    static_cast<int>(sizeof(ContainerObject)),
    0,
    Py_TPFLAGS_DEFAULT,
    container_slots,
};

// Process-wide objects made on first use. They are guarded by the interpreter lock, not by a C++
// static guard: making them calls Python, which may switch threads, and a thread blocked on a
// static guard while holding the interpreter lock would deadlock. A race only makes one twice.
PyObject* container_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) type = PyType_FromSpec(&container_spec);
    return type;
}

PyObject* numpy_asarray() {
    static PyObject* asarray = nullptr;
    if (asarray == nullptr) {
        Ref numpy(PyImport_ImportModule("numpy"));
        PyObject* f = numpy ? PyObject_GetAttrString(numpy.get(), "asarray") : nullptr;
        if (asarray == nullptr) asarray = f;
        else Py_XDECREF(f);
    }
    return asarray;
}

PyObject* hand_over(std::unique_ptr<Storage> storage, const char* typestr, std::size_t length) {
    PyObject* type = container_type();
    if (type == nullptr) {
        PyErr_Clear();
        return raise_panic("Failed to create slice container");
    }
    Ref container(PyType_GenericNew(reinterpret_cast<PyTypeObject*>(type), nullptr, nullptr));
    if (!container) {
        PyErr_Clear();
        return raise_panic("Failed to create slice container");
    }
    auto* c = reinterpret_cast<ContainerObject*>(container.get());
    c->storage = storage.release();
    c->typestr = typestr;
    c->length = length;
    PyObject* asarray = numpy_asarray();
    if (asarray == nullptr) {
        PyErr_Clear();
        return raise_panic("Failed to access NumPy array API capsule");
    }
    return PyObject_CallFunctionObjArgs(asarray, container.get(), nullptr);
}

} // namespace

PyObject* bytes_to_numpy(core::Bytes bytes) {
    const std::size_t n = bytes.size();
    return hand_over(std::make_unique<BytesStorage>(std::move(bytes)), "|u1", n);
}

PyObject* f64_bytes_to_numpy(core::Bytes bytes) {
    const std::size_t n = bytes.size() / sizeof(double);
    return hand_over(std::make_unique<BytesStorage>(std::move(bytes)), "<f8", n);
}

PyObject* f64_to_numpy(std::vector<double> values) {
    const std::size_t n = values.size();
    return hand_over(std::make_unique<VectorStorage<double>>(std::move(values)), "<f8", n);
}

PyObject* f32_to_numpy(std::vector<float> values) {
    const std::size_t n = values.size();
    return hand_over(std::make_unique<VectorStorage<float>>(std::move(values)), "<f4", n);
}

} // namespace tarnwhistle::native::py
