#include "module/analyze.hpp"

#include "lib/json/analysis_output.hpp"
#include "module/arguments.hpp"
#include "module/call.hpp"
#include "module/exceptions.hpp"
#include "module/module_registry.hpp"

namespace tarnwhistle::native::analyze {

namespace {

constexpr const char* kParams[] = {"path", "kind", "options"};

} // namespace

std::optional<CheckedCall> check_call(const std::string& kind, const std::string& options) {
    auto parsed_kind = parse_kind(kind);
    if (!parsed_kind) {
        errors::raise_core_error(parsed_kind.error());
        return std::nullopt;
    }
    auto parsed = parse_options(options);
    if (!parsed) {
        const std::string message = "analysis options: " + parsed.error().text();
        PyErr_SetString(PyExc_ValueError, message.c_str());
        return std::nullopt;
    }
    return CheckedCall{*parsed_kind, std::move(*parsed)};
}

PyObject* analyze_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[3];
        if (!py::bind_arguments({"analyze_json", kParams, 3}, args, nargs, kw, bound))
            return nullptr;
        auto path = py::to_text(bound[0], "path");
        if (!path) return nullptr;
        auto kind = py::to_text(bound[1], "kind");
        if (!kind) return nullptr;
        auto options = py::to_text(bound[2], "options");
        if (!options) return nullptr;
        auto call = check_call(*kind, *options);
        if (!call) return nullptr;
        auto result = py::without_gil([&] {
            const core::FormatRegistry registry = module_registry();
            return analyze_file(registry, *path, call->kind, call->options);
        });
        if (!result) return errors::raise_core_error(result.error());
        std::string text;
        json::write_analysis(result->output, text);
        py::Ref json_text(py::new_text(text));
        if (!json_text) return nullptr;
        PyObject* image = Py_None;
        py::Ref bytes;
        if (result->plot) {
            bytes = py::Ref(
                PyBytes_FromStringAndSize(reinterpret_cast<const char*>(result->plot->data()),
                                          static_cast<Py_ssize_t>(result->plot->size())));
            if (!bytes) return nullptr;
            image = bytes.get();
        }
        return Py_BuildValue("(OO)", json_text.get(), image);
    });
}

} // namespace tarnwhistle::native::analyze
