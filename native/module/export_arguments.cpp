#include "module/export_arguments.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "module/arguments.hpp"
#include "module/exceptions.hpp"

namespace tarnwhistle::native::py {
namespace {

bool optional_u32(PyObject* value, const char* name, std::optional<std::uint32_t>& out) {
    if (value == nullptr || is_none(value)) return true;
    auto v = to_u32(value, name);
    if (!v) return false;
    out = *v;
    return true;
}

bool texts(PyObject* value, const char* name, std::vector<std::string>& out) {
    if (value == nullptr || is_none(value)) return true;
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        set_type_error(value, "Sequence", name);
        return false;
    }
    const Py_ssize_t n = PySequence_Size(value);
    if (n < 0) {
        add_parameter_note(name);
        return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(value, i);
        if (!item) {
            add_parameter_note(name);
            return false;
        }
        auto text = to_text(item, name);
        Py_DECREF(item);
        if (!text) return false;
        out.push_back(std::move(*text));
    }
    return true;
}

bool region_of(PyObject* r, std::optional<core::Region>& out) {
    if (r == nullptr || is_none(r)) return true;
    if (!PyTuple_Check(r)) {
        set_type_error(r, "tuple", "region");
        return false;
    }
    const Py_ssize_t len = PyTuple_Size(r);
    if (len != 4) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length 4, but got tuple of length %zd",
                     len);
        add_parameter_note("region");
        return false;
    }
    std::uint32_t parts[4];
    for (Py_ssize_t i = 0; i < 4; ++i) {
        auto n = to_u32(PyTuple_GetItem(r, i), "region");
        if (!n) return false;
        parts[i] = *n;
    }
    out = core::Region{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

bool flag(PyObject* value, const char* name, bool& out) {
    if (value == nullptr) return true;
    auto v = to_bool(value, name);
    if (!v) return false;
    out = *v;
    return true;
}

bool raise_usage(const core::Error& error) {
    errors::raise_core_error(error);
    return false;
}

} // namespace

namespace {

// The arguments both image exports share, in their common positions; the last one is the block
// edge, named `size_name` ("tile" or "chunk").
template <class Options>
bool shared_arguments(std::span<PyObject* const> b, std::string& output, Options& o,
                      std::string& compression, const char* size_name, std::uint32_t& size) {
    auto out = to_text(b[0], "output");
    if (!out) return false;
    output = std::move(*out);
    if (!optional_u32(b[1], "image", o.image) || !texts(b[2], "select", o.select)) return false;
    compression = "deflate";
    if (b[3] != nullptr) {
        auto t = to_text(b[3], "compression");
        if (!t) return false;
        compression = std::move(*t);
    }
    if (!flag(b[4], "overwrite", o.overwrite) || !flag(b[5], "embed_vendor", o.embed_vendor)) {
        return false;
    }
    if (b[6] != nullptr) {
        auto v = to_u32(b[6], "level");
        if (!v) return false;
        o.level = *v;
    }
    if (!region_of(b[7], o.region)) return false;
    std::string pyramid = "auto";
    if (b[8] != nullptr) {
        auto t = to_text(b[8], "pyramid");
        if (!t) return false;
        pyramid = std::move(*t);
    }
    if (!optional_u32(b[9], "levels", o.levels)) return false;
    if (b[10] != nullptr) {
        auto v = to_u32(b[10], size_name);
        if (!v) return false;
        size = *v;
    }
    auto mode = ometiff::parse_pyramid_mode(pyramid);
    if (!mode) return raise_usage(mode.error());
    o.pyramid = *mode;
    return true;
}

} // namespace

bool convert_export_arguments(std::span<PyObject* const> b, std::string& output,
                              ometiff::ExportOptions& o) {
    std::string compression;
    if (!shared_arguments(b, output, o, compression, "tile", o.tile)) return false;
    auto codec = ometiff::parse_compression(compression);
    if (!codec) return raise_usage(codec.error());
    o.compression = *codec;
    return true;
}

bool convert_export_zarr_arguments(std::span<PyObject* const> b, std::string& output,
                                   omezarr::ExportOptions& o) {
    std::string compression;
    if (!shared_arguments(b, output, o, compression, "chunk", o.chunk)) return false;
    if (compression == "none") {
        o.compression = omezarr::Compression::None;
    } else if (compression == "deflate" || compression == "gzip") {
        o.compression = omezarr::Compression::Deflate;
    } else {
        return raise_usage(core::error::usage_error(
            fmt::format("unknown compression '{}' (expected none or deflate)", compression)));
    }
    return true;
}

} // namespace tarnwhistle::native::py
