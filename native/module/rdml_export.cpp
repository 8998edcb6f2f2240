#include "module/rdml_export.hpp"

#include "lib/rdml_export.hpp"
#include "module/arguments.hpp"
#include "module/call.hpp"
#include "module/exceptions.hpp"
#include "module/module_registry.hpp"

namespace tarnwhistle::native::rdml_export {

namespace {

constexpr const char* kParams[] = {"path", "output", "overwrite"};

} // namespace

PyObject* export_rdml_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[3];
        if (!py::bind_arguments({"export_rdml_json", kParams, 1}, args, nargs, kw, bound))
            return nullptr;
        auto path = py::to_path(bound[0], "path");
        if (!path) return nullptr;
        std::optional<std::string> output;
        if (bound[1] != nullptr) {
            auto text = py::to_path(bound[1], "output");
            if (!text) return nullptr;
            output = std::move(*text);
        }
        bool overwrite = false;
        if (bound[2] != nullptr) {
            auto flag = py::to_bool(bound[2], "overwrite");
            if (!flag) return nullptr;
            overwrite = *flag;
        }
        const core::FormatRegistry registry = module_registry();
        auto report =
            py::without_gil([&] { return export_path(registry, *path, output, overwrite); });
        if (!report) return errors::raise_core_error(report.error());
        return py::new_text(report_json(*report));
    });
}

} // namespace tarnwhistle::native::rdml_export
