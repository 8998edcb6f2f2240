#include "module/py_source.hpp"

#include <cstring>
#include <string>

#include "lib/handle_pool.hpp"

namespace tarnwhistle::native::source {

namespace {

// "TypeName: message" of the current exception, which is cleared.
std::string consume_exception_text() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string out = exception_text(type, value);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return out;
}

core::IoError read_failure() {
    return core::IoError::with_message(
        core::IoErrorKind::Other, "reading the file object failed: " + consume_exception_text());
}

} // namespace

std::string exception_text(PyObject* type, PyObject* value) {
    std::string out = "unknown error";
    if (type != nullptr) {
        py::Ref name(PyObject_GetAttrString(type, "__name__"));
        const char* n = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
        out = n != nullptr ? n : "Exception";
        py::Ref text(value != nullptr ? PyObject_Str(value) : nullptr);
        const char* t = text ? PyUnicode_AsUTF8AndSize(text.get(), nullptr) : nullptr;
        if (t != nullptr) {
            out += ": ";
            out += t;
        }
    }
    PyErr_Clear();
    return out;
}

PyObject* call_method(PyObject* object, const char* method, PyObject* args) {
    py::Ref callable(PyObject_GetAttrString(object, method));
    if (!callable) return nullptr;
    return PyObject_CallObject(callable.get(), args);
}

FileObject::FileObject(PyObject* fileobj) : object_(fileobj) {
    Py_INCREF(object_);
}

FileObject::~FileObject() {
    const PyGILState_STATE state = PyGILState_Ensure();
    detach();
    PyGILState_Release(state);
}

void FileObject::detach() {
    PyObject* object = object_;
    object_ = nullptr;
    Py_XDECREF(object);
}

core::IoResult<std::size_t> FileObject::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // The mutex first, the interpreter lock second: nothing holding the interpreter lock waits
    // for this mutex, so the order cannot deadlock.
    std::lock_guard lock(mutex_);
    const PyGILState_STATE state = PyGILState_Ensure();
    const pool::HostCallScope scope(input_);
    core::IoResult<std::size_t> result = read_locked(offset, buffer);
    PyGILState_Release(state);
    return result;
}

core::IoResult<std::size_t> FileObject::read_locked(std::uint64_t offset,
                                                    std::span<std::uint8_t> buffer) {
    if (object_ == nullptr)
        return core::io_fail(core::IoError::with_message(
            core::IoErrorKind::Other, "reading the file object failed: the file was closed"));
    py::Ref seek_args(Py_BuildValue("(K)", static_cast<unsigned long long>(offset)));
    py::Ref seeked(seek_args ? call_method(object_, "seek", seek_args.get()) : nullptr);
    if (!seeked) return core::io_fail(read_failure());
    py::Ref read_args(Py_BuildValue("(n)", static_cast<Py_ssize_t>(buffer.size())));
    py::Ref data(read_args ? call_method(object_, "read", read_args.get()) : nullptr);
    if (!data) return core::io_fail(read_failure());
    const bool is_bytes = PyBytes_Check(data.get());
    if (!is_bytes && !PyByteArray_Check(data.get())) {
        PyErr_Format(PyExc_TypeError, "read() returned %s, expected bytes",
                     PyUnicode_Check(data.get()) ? "str" : "a non-bytes object");
        return core::io_fail(read_failure());
    }
    const char* p = is_bytes ? PyBytes_AsString(data.get()) : PyByteArray_AsString(data.get());
    const Py_ssize_t n = is_bytes ? PyBytes_Size(data.get()) : PyByteArray_Size(data.get());
    const std::size_t count = std::min(buffer.size(), static_cast<std::size_t>(n < 0 ? 0 : n));
    if (count > 0) std::memcpy(buffer.data(), p, count);
    return count;
}

std::optional<std::uint64_t> fileobj_length(PyObject* fileobj) {
    py::Ref end_args(Py_BuildValue("(ii)", 0, 2));
    py::Ref end(end_args ? call_method(fileobj, "seek", end_args.get()) : nullptr);
    if (!end) return std::nullopt;
    py::Ref index(PyNumber_Index(end.get()));
    if (!index) return std::nullopt;
    const unsigned long long length = PyLong_AsUnsignedLongLong(index.get());
    if (length == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    py::Ref start_args(Py_BuildValue("(i)", 0));
    py::Ref start(start_args ? call_method(fileobj, "seek", start_args.get()) : nullptr);
    if (!start) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

} // namespace tarnwhistle::native::source
