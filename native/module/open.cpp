// The module functions that reach an input: open, open_bytes, open_fileobj, the detect functions
// and formats_json.

#include "module/open.hpp"

#include <memory>
#include <string>

#include "core/session/detect.hpp"
#include "core/session/open.hpp"
#include "core/source/cached_source.hpp"
#include "core/source/callback_source.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "lib/json/records.hpp"
#include "lib/same_file_fs.hpp"
#include "module/arguments.hpp"
#include "module/call.hpp"
#include "module/exceptions.hpp"
#include "module/module_registry.hpp"
#include "module/native_file.hpp"
#include "module/py_source.hpp"

namespace tarnwhistle::native::open {

namespace {

// The bytes of a Python bytes object, kept alive by a reference to it (no copy). The reference is
// released with the interpreter lock taken, whichever thread drops the last holder.
class PyBytesOwner final : public core::ByteOwner {
public:
    explicit PyBytesOwner(PyObject* bytes) : bytes_(bytes) {
        Py_INCREF(bytes_);
        data_ = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(bytes_));
        size_ = static_cast<std::size_t>(PyBytes_Size(bytes_));
    }
    ~PyBytesOwner() override {
        const PyGILState_STATE state = PyGILState_Ensure();
        Py_DECREF(bytes_);
        PyGILState_Release(state);
    }
    std::span<const std::uint8_t> bytes() const override { return {data_, size_}; }

private:
    PyObject* bytes_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The request over bytes or a bytearray (copied); nothing with a TypeError set for other types.
std::optional<core::OpenRequest> bytes_request(PyObject* data, const std::string& name) {
    std::shared_ptr<const core::ByteOwner> owner;
    if (PyBytes_Check(data)) {
        owner = std::make_shared<PyBytesOwner>(data);
    } else if (PyByteArray_Check(data)) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AsString(data));
        const auto n = static_cast<std::size_t>(PyByteArray_Size(data));
        auto copy = core::Bytes::copy_of({p, n});
        if (!copy) {
            PyErr_NoMemory();
            return std::nullopt;
        }
        owner = std::make_shared<core::OwnedBytes>(std::move(*copy));
    } else {
        return std::nullopt;
    }
    auto source = std::make_shared<core::MemSource>(name, std::move(owner));
    return core::source::single_file_request(name, std::move(source));
}

// Converts `data` of open_bytes / detect_bytes_json: bytes kept by reference, bytearray copied.
bool check_bytes_argument(PyObject* data) {
    if (PyBytes_Check(data) || PyByteArray_Check(data)) return true;
    py::set_type_error(data, "bytes", "data");
    return false;
}

struct FileObjectRequest {
    core::OpenRequest request;
    std::shared_ptr<source::FileObject> fileobj;
};

constexpr std::uint64_t kFileObjectBlock = 65536;
constexpr std::size_t kFileObjectBlocks = 256;

std::optional<FileObjectRequest> fileobj_request(PyObject* fileobj, const std::string& name,
                                                 std::optional<std::uint64_t> size) {
    if (!size) {
        size = source::fileobj_length(fileobj);
        // The object's own exception stays raised, unchanged: the caller handed us the object
        // and knows its failures best.
        if (!size) return std::nullopt;
    }
    auto object = std::make_shared<source::FileObject>(fileobj);
    auto read = std::make_shared<const core::CallbackSource::ReadFn>(
        [object](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            return object->read(offset, buffer);
        });
    auto callback = std::make_shared<core::CallbackSource>(name, std::move(read), *size);
    auto cached = std::make_shared<core::CachedSource>(std::move(callback), kFileObjectBlock,
                                                       kFileObjectBlocks);
    core::OpenRequest request = core::source::single_file_request(name, std::move(cached));
    object->set_input(request.fs.get());
    return FileObjectRequest{std::move(request), std::move(object)};
}

// Opens a request without the interpreter lock and wraps the data set in a NativeFile.
PyObject* open_request(core::OpenRequest request, std::string path,
                       std::shared_ptr<source::FileObject> fileobj) {
    auto opened = py::without_gil([&] {
        const core::FormatRegistry registry = module_registry();
        return core::session::open(registry, request);
    });
    if (!opened) return errors::raise_core_error(opened.error());
    const std::string format(opened->match.format);
    auto pool = std::make_unique<pool::HandlePool>(std::move(path), format, std::move(request),
                                                   std::move(opened->dataset), &module_registry);
    return nativefile::create(std::move(pool), std::move(fileobj));
}

// The DetectOutput text of a detection, or the raised error.
PyObject* detect_result(const core::Result<core::session::Detected>& detected,
                        const std::string& path) {
    if (!detected) return errors::raise_core_error(detected.error());
    const auto descriptor = detected->format->info();
    return py::new_text(json::detect_output_text(path, detected->match, descriptor.name));
}

PyObject* detect_request(const core::OpenRequest& request) {
    const core::FormatRegistry registry = module_registry();
    auto detected =
        py::without_gil([&] { return core::session::detect(registry.formats(), request); });
    return detect_result(detected, core::source::lossy_utf8(request.path));
}

constexpr const char* kPathParams[] = {"path"};
constexpr const char* kBytesParams[] = {"data", "name"};
constexpr const char* kFileObjParams[] = {"fileobj", "name", "size"};

// Binds (fileobj, name, size) and builds the request.
std::optional<FileObjectRequest> bind_fileobj(const char* function, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kw) {
    PyObject* bound[3];
    if (!py::bind_arguments({function, kFileObjParams, 2}, args, nargs, kw, bound))
        return std::nullopt;
    auto name = py::to_text(bound[1], "name");
    if (!name) return std::nullopt;
    std::optional<std::uint64_t> size;
    if (bound[2] != nullptr && !py::is_none(bound[2])) {
        size = py::to_u64(bound[2], "size");
        if (!size) return std::nullopt;
    }
    return fileobj_request(bound[0], *name, size);
}

std::optional<core::OpenRequest> bind_bytes(const char* function, PyObject* const* args,
                                            Py_ssize_t nargs, PyObject* kw) {
    PyObject* bound[2];
    if (!py::bind_arguments({function, kBytesParams, 2}, args, nargs, kw, bound))
        return std::nullopt;
    if (!check_bytes_argument(bound[0])) return std::nullopt;
    auto name = py::to_text(bound[1], "name");
    if (!name) return std::nullopt;
    auto request = bytes_request(bound[0], *name);
    if (!request && !PyErr_Occurred()) PyErr_NoMemory();
    return request;
}

} // namespace

PyObject* open(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[1];
        if (!py::bind_arguments({"open", kPathParams, 1}, args, nargs, kw, bound)) return nullptr;
        auto path = py::to_path(bound[0], "path");
        if (!path) return nullptr;
        // Every handle of the NativeFile reads the file this open reaches, even when the path is
        // replaced or rewritten later.
        core::OpenRequest request{*path, std::make_shared<pool::SameFileFs>(*path)};
        return open_request(std::move(request), *path, nullptr);
    });
}

PyObject* open_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        auto request = bind_bytes("open_bytes", args, nargs, kw);
        if (!request) return nullptr;
        std::string path = core::source::lossy_utf8(request->path);
        return open_request(std::move(*request), std::move(path), nullptr);
    });
}

PyObject* open_fileobj(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        auto r = bind_fileobj("open_fileobj", args, nargs, kw);
        if (!r) return nullptr;
        std::string path = core::source::lossy_utf8(r->request.path);
        return open_request(std::move(r->request), std::move(path), std::move(r->fileobj));
    });
}

PyObject* detect_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[1];
        if (!py::bind_arguments({"detect_json", kPathParams, 1}, args, nargs, kw, bound))
            return nullptr;
        auto path = py::to_path(bound[0], "path");
        if (!path) return nullptr;
        const core::FormatRegistry registry = module_registry();
        auto detected =
            py::without_gil([&] { return core::session::detect_path(registry.formats(), *path); });
        return detect_result(detected, *path);
    });
}

PyObject* detect_bytes_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        auto request = bind_bytes("detect_bytes_json", args, nargs, kw);
        if (!request) return nullptr;
        return detect_request(*request);
    });
}

PyObject* detect_fileobj_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        auto r = bind_fileobj("detect_fileobj_json", args, nargs, kw);
        if (!r) return nullptr;
        return detect_request(r->request);
    });
}

PyObject* formats_json(PyObject*, PyObject*) {
    return py::guarded([&] {
        const core::FormatRegistry registry = module_registry();
        return py::new_text(json::formats_text(registry));
    });
}

} // namespace tarnwhistle::native::open
