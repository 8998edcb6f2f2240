#include "module/native_file.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/pixel_type.hpp"
#include "lib/flatten.hpp"
#include "lib/json/pixel_stats.hpp"
#include "lib/json/analysis_output.hpp"
#include "lib/json/records.hpp"
#include "lib/json/requests/scan_filter_reader.hpp"
#include "lib/json/scan_list.hpp"
#include "core/scans/scan_filter.hpp"
#include "core/scans/select_scans.hpp"
#include "core/assurance/withhold.hpp"
#include "core/plate/well_stats.hpp"
#include "core/region/plane_metadata.hpp"
#include "core/stats/pixel_stats.hpp"
#include "module/arguments.hpp"
#include "module/array.hpp"
#include "module/call.hpp"
#include "module/analyze.hpp"
#include "module/exceptions.hpp"
#include "module/export_arguments.hpp"
#include "lib/ome_export.hpp"
#include "lib/arrow_export.hpp"
#include "lib/explain_output.hpp"
#include "module/arrow_handover.hpp"
#include "lib/omezarr_export.hpp"

namespace tarnwhistle::native::nativefile {

namespace {

struct NativeFileObject {
    PyObject_HEAD
    pool::HandlePool* pool;
    std::shared_ptr<source::FileObject>* fileobj; // owned; the object's pool reads through it
    std::atomic<std::int64_t> borrows;
};

NativeFileObject* as_file(PyObject* self) { return reinterpret_cast<NativeFileObject*>(self); }

// A shared borrow of the object for the duration of a call.
class Borrow {
public:
    explicit Borrow(PyObject* self) : file_(as_file(self)) { ++file_->borrows; }
    ~Borrow() { --file_->borrows; }
    pool::HandlePool& pool() const { return *file_->pool; }

private:
    NativeFileObject* file_;
};

PyObject* lease_failed(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return nullptr;
}

// The outcome of a call's work without the interpreter lock: a value, a core error, or the
// message of a failed lease.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<core::Error> error;
    std::optional<std::string> lease_error;
};

// Leases a handle, runs work(dataset) without the interpreter lock, and returns the handle before
// the lock is taken back.
template <class T, class Work>
Outcome<T> run_on_handle(pool::HandlePool& pool, bool may_grow, Work&& work) {
    return py::without_gil([&]() -> Outcome<T> {
        Outcome<T> out;
        auto lease = pool.lease(may_grow);
        if (!lease) {
            out.lease_error = std::move(lease).error();
            return out;
        }
        core::Result<T> result = work(**lease);
        if (result) out.value = std::move(*result);
        else out.error = std::move(result).error();
        return out;
    });
}

template <class T, class Convert>
PyObject* finish(Outcome<T>& out, Convert&& convert) {
    if (out.lease_error) return lease_failed(*out.lease_error);
    if (out.error) return errors::raise_core_error(*out.error);
    return convert(*out.value);
}

PyObject* text_result(Outcome<std::string>& out) {
    return finish(out, [](const std::string& s) { return py::new_text(s); });
}

// ---- getters ----

PyObject* get_path(PyObject* self, void*) {
    return py::guarded([&] {
        Borrow b(self);
        return py::new_text(b.pool().path());
    });
}

PyObject* get_format(PyObject* self, void*) {
    return py::guarded([&] {
        Borrow b(self);
        return py::new_text(b.pool().format());
    });
}

PyObject* get_closed(PyObject* self, void*) {
    return PyBool_FromLong(as_file(self)->pool->closed() ? 1 : 0);
}

PyObject* get_handle_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(as_file(self)->pool->handle_count());
}

// ---- pool methods ----

PyObject* close(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        py::without_gil([&] { b.pool().close(); });
        Py_RETURN_NONE;
    });
}

constexpr const char* kSetTransientParams[] = {"on"};
PyObject* set_transient(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[1];
        if (!py::bind_arguments({"set_transient", kSetTransientParams, 1}, args, nargs, kw, bound))
            return nullptr;
        auto on = py::to_bool(bound[0], "on");
        if (!on) return nullptr;
        Borrow b(self);
        py::without_gil([&] { b.pool().set_transient(*on); });
        Py_RETURN_NONE;
    });
}

// ---- record methods ----

PyObject* info_json(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        auto out = run_on_handle<core::InfoOutput>(b.pool(), false, [](core::Dataset& d) {
            return d.info().map([&](const core::FileInfo& info) {
                return core::assurance::withhold_unconfirmed(d, info);
            });
        });
        return finish(out, [](const core::InfoOutput& info) {
            return py::new_text(json::info_output_text(info));
        });
    });
}

// The records of at most this many frames of each image go into full_json.
constexpr std::uint64_t kFrameRecordLimit = 100;

struct FullOutput {
    core::InfoOutput info;
    std::optional<core::JsonValue> vendor;
    core::ProvenanceMap provenance;
};

constexpr const char* kFullParams[] = {"vendor"};
PyObject* full_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[1];
        if (!py::bind_arguments({"full_json", kFullParams, 1}, args, nargs, kw, bound))
            return nullptr;
        auto with_vendor = py::to_bool(bound[0], "vendor");
        if (!with_vendor) return nullptr;
        Borrow b(self);
        auto out = run_on_handle<FullOutput>(b.pool(), false, [&](core::Dataset& d)
                                                                  -> core::Result<FullOutput> {
            TW_TRY(info, d.info());
            TW_CHECK(core::region::attach_plane_metadata(info.images, d, kFrameRecordLimit));
            FullOutput full{core::assurance::withhold_unconfirmed(d, info), std::nullopt, {}};
            if (*with_vendor) {
                TW_TRY(vendor, d.vendor());
                full.vendor = std::move(vendor);
            }
            full.provenance = d.provenance();
            return full;
        });
        return finish(out, [](const FullOutput& full) {
            return py::new_text(json::full_text(full.info, full.vendor ? &*full.vendor : nullptr,
                                                full.provenance));
        });
    });
}

PyObject* entries_json(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        auto out = run_on_handle<std::string>(b.pool(), false, [](core::Dataset& d) {
            return d.entries().map([](const std::vector<core::LsEntry>& entries) {
                return json::entries_text(entries);
            });
        });
        return text_result(out);
    });
}

PyObject* check_json(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        auto out = run_on_handle<std::string>(b.pool(), false, [](core::Dataset& d) {
            return d.check().map([](const core::CheckReport& r) { return json::check_report_text(r); });
        });
        return text_result(out);
    });
}

PyObject* provenance_json(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        auto out = run_on_handle<std::string>(b.pool(), false, [](core::Dataset& d) {
            return core::Result<std::string>(json::provenance_text(d.provenance()));
        });
        return text_result(out);
    });
}

PyObject* vendor_json(PyObject* self, PyObject*) {
    return py::guarded([&] {
        Borrow b(self);
        auto out = run_on_handle<std::string>(b.pool(), false, [](core::Dataset& d) {
            return d.vendor().map([](const core::JsonValue& v) { return json::value_text(v); });
        });
        return text_result(out);
    });
}

// ---- data reads ----

constexpr const char* kReadPlaneParams[] = {"image", "c", "z", "t", "level", "region"};
PyObject* read_plane(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[6];
        if (!py::bind_arguments({"read_plane", kReadPlaneParams, 4}, args, nargs, kw, bound))
            return nullptr;
        std::uint32_t v[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 5; ++i) {
            if (bound[i] == nullptr) continue; // only level may be omitted
            auto n = py::to_u32(bound[i], kReadPlaneParams[i]);
            if (!n) return nullptr;
            v[i] = *n;
        }
        std::optional<core::Region> region;
        if (!py::to_region(bound[5], "region", region)) return nullptr;
        Borrow b(self);
        const core::PlaneIndex index{v[1], v[2], v[3]};
        auto out = run_on_handle<core::Plane>(b.pool(), true, [&](core::Dataset& d) {
            return region ? d.read_region_level(v[0], index, v[4], *region)
                          : d.read_plane_level(v[0], index, v[4]);
        });
        return finish(out, [](core::Plane& plane) -> PyObject* {
            const std::uint64_t expected = std::uint64_t{plane.width} * plane.height *
                                           plane.samples_per_pixel *
                                           core::pixel_type_size(plane.pixel_type);
            if (plane.data.size() != expected) {
                const std::string message = fmt::format("plane has {} bytes, expected {}",
                                                        plane.data.size(), expected);
                PyErr_SetString(PyExc_RuntimeError, message.c_str());
                return nullptr;
            }
            const auto dtype = core::pixel_type_numpy(plane.pixel_type);
            py::Ref array(py::bytes_to_numpy(std::move(plane.data)));
            if (!array) return nullptr;
            py::Ref dtype_text(py::new_text(dtype));
            if (!dtype_text) return nullptr;
            return Py_BuildValue("(IIINN)", plane.width, plane.height, plane.samples_per_pixel,
                                 dtype_text.release(), array.release());
        });
    });
}

// ---- OME-TIFF export and OME-XML ----

PyObject* export_ome_tiff(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[11];
        if (!py::bind_arguments({"export_ome_tiff", py::kExportOmeTiffParams, 1}, args, nargs, kw,
                                bound))
            return nullptr;
        std::string output;
        ometiff::ExportOptions options;
        if (!py::convert_export_arguments(bound, output, options)) return nullptr;
        Borrow b(self);
        const std::string input = b.pool().path();
        auto out = run_on_handle<std::string>(b.pool(), false, [&](core::Dataset& d) {
            return ome_export::export_text(d, input, output, options);
        });
        return text_result(out);
    });
}

PyObject* export_ome_zarr(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[11];
        if (!py::bind_arguments({"export_ome_zarr", py::kExportOmeZarrParams, 1}, args, nargs, kw,
                                bound))
            return nullptr;
        std::string output;
        omezarr::ExportOptions options;
        if (!py::convert_export_zarr_arguments(bound, output, options)) return nullptr;
        Borrow b(self);
        const std::string input = b.pool().path();
        auto out = run_on_handle<std::string>(b.pool(), false, [&](core::Dataset& d) {
            return omezarr_export::export_text(d, input, output, options);
        });
        return text_result(out);
    });
}

PyObject* ome_xml(PyObject* self, PyObject*) {
    return py::guarded([&]() -> PyObject* {
        Borrow b(self);
        auto out = run_on_handle<core::FileInfo>(b.pool(), false,
                                                 [](core::Dataset& d) { return d.info(); });
        return finish(out, [](const core::FileInfo& info) -> PyObject* {
            auto doc = ome_export::ome_xml_text(info);
            if (!doc) {
                const std::string message = core::error::display_error(doc.error());
                PyErr_SetString(PyExc_RuntimeError, message.c_str());
                return nullptr;
            }
            return py::new_text(*doc);
        });
    });
}

struct FlatRead {
    std::size_t parts = 0;
    std::size_t length = 0;
    std::vector<double> values;
    core::Bytes block{}; // the values, when the reader decoded them as one block
    bool is_block = false;
};

// Binds (index, sub_index or nothing, first, max) for read_table and read_trace.
PyObject* read_flat(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw,
                    bool table) {
    static constexpr const char* kTableParams[] = {"table", "first_row", "max_rows"};
    static constexpr const char* kTraceParams[] = {"trace", "sweep", "first_sample", "max_samples"};
    const std::span<const char* const> params =
        table ? std::span<const char* const>(kTableParams) : std::span<const char* const>(kTraceParams);
    PyObject* bound[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!py::bind_arguments({table ? "read_table" : "read_trace", params, 0}, args, nargs, kw,
                            std::span<PyObject*>(bound, params.size())))
        return nullptr;
    const std::size_t count = params.size();
    std::uint32_t index = 0, sweep = 0;
    std::uint64_t first = 0, max = core::kNoLimit;
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* arg = bound[i];
        const bool is_max = i + 1 == count;
        if (arg == nullptr || (is_max && py::is_none(arg))) continue;
        const bool is_first = i + 2 == count;
        if (is_max || is_first) {
            auto n = py::to_u64(arg, params[i]);
            if (!n) return nullptr;
            (is_max ? max : first) = *n;
        } else {
            auto n = py::to_u32(arg, params[i]);
            if (!n) return nullptr;
            (i == 0 ? index : sweep) = *n;
        }
    }
    Borrow b(self);
    auto out = run_on_handle<FlatRead>(b.pool(), false, [&](core::Dataset& d) -> core::Result<FlatRead> {
        std::vector<std::vector<double>> parts;
        if (table) {
            if (auto block = d.read_table_block(index, first, max)) {
                TW_TRY(b, std::move(*block));
                FlatRead r;
                r.parts = static_cast<std::size_t>(b.columns);
                r.length = static_cast<std::size_t>(b.rows);
                r.block = std::move(b.values);
                r.is_block = true;
                return r;
            }
            TW_TRY(slice, d.read_table(index, first, max));
            parts = std::move(slice.columns);
        } else {
            TW_TRY(slice, d.read_trace(index, sweep, first, max));
            parts = std::move(slice.channels);
        }
        FlatRead r;
        r.parts = parts.size();
        r.length = parts.empty() ? 0 : parts[0].size();
        TW_TRY(flat, flatten_parts(std::move(parts), table ? "columns" : "channels"));
        r.values = std::move(flat);
        return r;
    });
    return finish(out, [&](FlatRead& r) -> PyObject* {
        py::Ref array(r.is_block ? py::f64_bytes_to_numpy(std::move(r.block))
                                 : py::f64_to_numpy(std::move(r.values)));
        if (!array) return nullptr;
        if (table) return Py_BuildValue("(nnN)", static_cast<Py_ssize_t>(r.length),
                                        static_cast<Py_ssize_t>(r.parts), array.release());
        return Py_BuildValue("(nnN)", static_cast<Py_ssize_t>(r.parts),
                             static_cast<Py_ssize_t>(r.length), array.release());
    });
}

PyObject* read_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&] { return read_flat(self, args, nargs, kw, true); });
}

PyObject* read_trace(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&] { return read_flat(self, args, nargs, kw, false); });
}

// ---- explain ----

constexpr const char* kExplainParams[] = {"ask"};
PyObject* explain_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[1];
        if (!py::bind_arguments({"explain_json", kExplainParams, 0}, args, nargs, kw, bound))
            return nullptr;
        std::optional<std::string> ask;
        if (bound[0] != nullptr) {
            ask = py::to_text(bound[0], "ask");
            if (!ask) return nullptr;
        }
        Borrow b(self);
        auto out = run_on_handle<std::string>(
            b.pool(), false, [&](core::Dataset& d) -> core::Result<std::string> {
                TW_TRY(report, explain_output::explain_dataset(d, ask));
                return explain_output::report_text(report);
            });
        return text_result(out);
    });
}

// ---- Arrow ----

constexpr const char* kToArrowParams[] = {"table",   "trace", "sweep",    "first_row",
                                          "last_row", "spectra", "run",   "centroid",
                                          "per_scan", "max_rows"};
PyObject* to_arrow(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[10];
        if (!py::bind_arguments({"to_arrow", kToArrowParams, 0}, args, nargs, kw, bound))
            return nullptr;
        std::optional<std::uint32_t> table, trace, sweep;
        std::optional<std::uint64_t> first_row, last_row, max_rows;
        bool spectra = false, centroid = false, per_scan = false;
        std::uint32_t run = 0;
        const auto u32 = [&](int i, std::optional<std::uint32_t>& out) {
            if (bound[i] == nullptr) return true;
            out = py::to_u32(bound[i], kToArrowParams[i]);
            return out.has_value();
        };
        const auto u64 = [&](int i, std::optional<std::uint64_t>& out) {
            if (bound[i] == nullptr) return true;
            out = py::to_u64(bound[i], kToArrowParams[i]);
            return out.has_value();
        };
        const auto flag = [&](int i, bool& out) {
            if (bound[i] == nullptr) return true;
            auto v = py::to_bool(bound[i], kToArrowParams[i]);
            if (v) out = *v;
            return v.has_value();
        };
        std::optional<std::uint32_t> run_arg;
        if (!u32(0, table) || !u32(1, trace) || !u32(2, sweep) || !u64(3, first_row) ||
            !u64(4, last_row) || !flag(5, spectra) || !u32(6, run_arg) || !flag(7, centroid) ||
            !flag(8, per_scan) || !u64(9, max_rows))
            return nullptr;
        if (run_arg) run = *run_arg;
        if (int{table.has_value()} + int{trace.has_value()} + int{spectra} > 1)
            return errors::raise_core_error(
                core::error::usage_error("give at most one of table, trace and spectra"));
        arrow_export::ArrowCall call;
        using Kind = arrow::source::ExportRequest::Kind;
        using Rows = arrow::source::ExportRequest::Rows;
        auto& r = call.request;
        if (table) {
            r.kind = Kind::Table;
            r.index = *table;
        } else if (trace) {
            r.kind = Kind::Trace;
            r.index = *trace;
        } else if (spectra) {
            r.kind = Kind::Spectra;
            r.index = run;
        }
        if (first_row || last_row) {
            r.rows = last_row ? Rows::FirstAndLast : Rows::FirstOnly;
            r.first_row = first_row.value_or(0);
            r.last_row = last_row.value_or(0);
        }
        r.sweep = sweep;
        r.centroid = centroid;
        call.max_rows = max_rows;
        call.per_scan = per_scan;
        Borrow b(self);
        const std::string path = b.pool().path();
        auto out = run_on_handle<arrow_export::ArrowAnswer>(
            b.pool(), false, [&](core::Dataset& d) { return arrow_export::run(d, path, call); });
        return finish(out, [](arrow_export::ArrowAnswer& answer) {
            return py::to_pyarrow_table(answer.schema, std::move(answer.batches));
        });
    });
}

// ---- statistics ----

constexpr const char* kStatsParams[] = {"image", "select",   "level",     "region",
                                        "bins",  "log_bins", "per_plane", "mip"};
PyObject* stats_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[8];
        if (!py::bind_arguments({"stats_json", kStatsParams, 0}, args, nargs, kw, bound))
            return nullptr;
        core::stats::PixelStatsRequest request;
        if (bound[0] != nullptr && !py::is_none(bound[0])) {
            auto n = py::to_u32(bound[0], "image");
            if (!n) return nullptr;
            request.image = *n;
        }
        if (bound[1] != nullptr) {
            auto texts = py::to_text_list(bound[1], "select");
            if (!texts) return nullptr;
            request.select = std::move(*texts);
        }
        std::uint32_t* numbers[] = {&request.level, nullptr, &request.bins};
        for (int i = 2; i <= 4; ++i) {
            if (i == 3) {
                if (!py::to_region(bound[3], "region", request.region)) return nullptr;
                continue;
            }
            if (bound[i] == nullptr) continue;
            auto n = py::to_u32(bound[i], kStatsParams[i]);
            if (!n) return nullptr;
            *numbers[i - 2] = *n;
        }
        bool* flags[] = {&request.log_bins, &request.per_plane};
        for (int i = 5; i <= 6; ++i) {
            if (bound[i] == nullptr) continue;
            auto f = py::to_bool(bound[i], kStatsParams[i]);
            if (!f) return nullptr;
            *flags[i - 5] = *f;
        }
        if (bound[7] != nullptr && !py::is_none(bound[7])) {
            auto mip = py::to_text(bound[7], "mip");
            if (!mip) return nullptr;
            request.mip = core::stats::mip_axis(*mip);
            if (!request.mip) {
                PyErr_SetString(PyExc_ValueError, core::stats::mip_refusal(*mip).c_str());
                return nullptr;
            }
        }
        Borrow b(self);
        auto out = run_on_handle<std::string>(
            b.pool(), false, [&](core::Dataset& d) -> core::Result<std::string> {
                TW_TRY(info, d.info());
                TW_TRY(report, core::stats::pixel_stats(d, info, request, {}));
                return json::pixel_stats_text(report);
            });
        return text_result(out);
    });
}

constexpr const char* kWellStatsParams[] = {"select", "wells", "per_field"};
PyObject* well_stats_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[3];
        if (!py::bind_arguments({"well_stats_json", kWellStatsParams, 0}, args, nargs, kw, bound))
            return nullptr;
        core::plate::WellStatsQuery query;
        std::vector<std::string>* lists[] = {&query.select, &query.wells};
        for (int i = 0; i < 2; ++i) {
            if (bound[i] == nullptr) continue;
            auto texts = py::to_text_list(bound[i], kWellStatsParams[i]);
            if (!texts) return nullptr;
            *lists[i] = std::move(*texts);
        }
        if (bound[2] != nullptr) {
            auto f = py::to_bool(bound[2], "per_field");
            if (!f) return nullptr;
            query.per_field = *f;
        }
        Borrow b(self);
        auto out = run_on_handle<std::string>(
            b.pool(), false, [&](core::Dataset& d) -> core::Result<std::string> {
                TW_TRY(info, d.info());
                TW_TRY(answer, core::plate::well_stats(d, info, query, {}));
                return json::well_stats_text(answer);
            });
        return text_result(out);
    });
}

// ---- analyses ----

constexpr const char* kAnalyzeParams[] = {"kind", "options"};
PyObject* analyze_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[2];
        if (!py::bind_arguments({"analyze_json", kAnalyzeParams, 2}, args, nargs, kw, bound))
            return nullptr;
        Borrow b(self);
        auto kind = py::to_text(bound[0], "kind");
        if (!kind) return nullptr;
        auto options = py::to_text(bound[1], "options");
        if (!options) return nullptr;
        auto call = analyze::check_call(*kind, *options);
        if (!call) return nullptr;
        auto out = run_on_handle<std::string>(b.pool(), false, [&](core::Dataset& d)
                                                                  -> core::Result<std::string> {
            TW_TRY(info, d.info());
            TW_TRY(output, analyze::analyze_dataset(call->kind, call->options, d, info));
            std::string text;
            json::write_analysis(output, text);
            return text;
        });
        return text_result(out);
    });
}

// ---- spectra ----

constexpr const char* kScansParams[] = {"run", "filter", "offset", "limit"};
PyObject* scans_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        PyObject* bound[4];
        if (!py::bind_arguments({"scans_json", kScansParams, 2}, args, nargs, kw, bound))
            return nullptr;
        auto run = py::to_u32(bound[0], "run");
        if (!run) return nullptr;
        auto filter_text = py::to_text(bound[1], "filter");
        if (!filter_text) return nullptr;
        std::uint64_t offset = 0, limit = core::kNoLimit;
        if (bound[2] != nullptr) {
            auto v = py::to_u64(bound[2], "offset");
            if (!v) return nullptr;
            offset = *v;
        }
        if (bound[3] != nullptr) {
            auto v = py::to_u64(bound[3], "limit");
            if (!v) return nullptr;
            limit = *v;
        }
        Borrow b(self);
        auto filter = json::read_scan_filter(*filter_text);
        if (!filter) {
            const std::string message = json::scan_filter_fault_message(filter.error());
            PyErr_SetString(PyExc_ValueError, message.c_str());
            return nullptr;
        }
        core::scans::ScanSelection selection;
        auto out = run_on_handle<std::string_view>(b.pool(), false, [&](core::Dataset& d)
                                                                        -> core::Result<std::string_view> {
            TW_CHECK(core::scans::validate_filter(*filter));
            return core::scans::select_scans(
                d, *run, core::scans::list_visitor(selection, *filter, offset, limit));
        });
        return finish(out, [&](std::string_view source) {
            json::ScanListAnswer answer{b.pool().path(), b.pool().format(), *run, source,
                                        &*filter, offset, &selection};
            return py::new_text(json::scan_list_text(answer));
        });
    });
}

PyObject* spectrum_result(core::Spectrum& spectrum) {
    std::vector<double> mz = std::move(spectrum.mz);
    std::vector<float> intensity = std::move(spectrum.intensity);
    spectrum.mz.clear();
    spectrum.intensity.clear();
    py::Ref meta(py::new_text(json::spectrum_meta_text(spectrum)));
    if (!meta) return nullptr;
    py::Ref mz_array(py::f64_to_numpy(std::move(mz)));
    if (!mz_array) return nullptr;
    py::Ref intensity_array(py::f32_to_numpy(std::move(intensity)));
    if (!intensity_array) return nullptr;
    return Py_BuildValue("(NNN)", meta.release(), mz_array.release(), intensity_array.release());
}

// Binds (run, index-or-scan, centroid).
bool bind_spectrum_args(const char* function, const char* second, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kw, std::uint32_t& run, std::uint64_t& n,
                        bool& centroid) {
    const char* params[] = {"run", second, "centroid"};
    PyObject* bound[3];
    if (!py::bind_arguments({function, params, 2}, args, nargs, kw, bound)) return false;
    auto r = py::to_u32(bound[0], "run");
    if (!r) return false;
    auto v = py::to_u64(bound[1], second);
    if (!v) return false;
    run = *r;
    n = *v;
    centroid = false;
    if (bound[2] != nullptr) {
        auto c = py::to_bool(bound[2], "centroid");
        if (!c) return false;
        centroid = *c;
    }
    return true;
}

PyObject* read_spectrum(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        std::uint32_t run = 0;
        std::uint64_t index = 0;
        bool centroid = false;
        if (!bind_spectrum_args("read_spectrum", "index", args, nargs, kw, run, index, centroid))
            return nullptr;
        Borrow b(self);
        auto out = run_on_handle<core::Spectrum>(b.pool(), false, [&](core::Dataset& d) {
            return d.read_spectrum(run, index, centroid);
        });
        return finish(out, spectrum_result);
    });
}

// The spectrum of an instrument scan number: through the reader's map, else by counting from the
// first scan of the run, which must then be contiguous.
core::Result<core::Spectrum> spectrum_of_scan(const core::Dataset& d, std::uint32_t run,
                                              std::uint64_t scan, bool centroid) {
    TW_TRY(mapped, d.scan_index_for_number(run, scan));
    if (mapped) return d.read_spectrum(run, *mapped, centroid);
    TW_TRY(first, d.read_spectrum(run, 0, centroid));
    const std::uint64_t f = first.scan_number;
    if (scan < f)
        return core::fail(core::error::usage_error(
            fmt::format("scan {} precedes the first scan ({})", scan, f)));
    const std::uint64_t i = scan - f;
    if (i == 0) return first;
    TW_TRY(spectrum, d.read_spectrum(run, i, centroid));
    if (spectrum.scan_number != scan)
        return core::fail(core::error::usage_error(fmt::format(
            "scan numbers are not contiguous; spectrum {} is scan {}. Use --spectrum (the "
            "zero-based index)",
            i, spectrum.scan_number)));
    return spectrum;
}

PyObject* read_spectrum_scan(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kw) {
    return py::guarded([&]() -> PyObject* {
        std::uint32_t run = 0;
        std::uint64_t scan = 0;
        bool centroid = false;
        if (!bind_spectrum_args("read_spectrum_scan", "scan", args, nargs, kw, run, scan, centroid))
            return nullptr;
        Borrow b(self);
        auto out = run_on_handle<core::Spectrum>(b.pool(), false, [&](core::Dataset& d) {
            return spectrum_of_scan(d, run, scan, centroid);
        });
        return finish(out, spectrum_result);
    });
}

// ---- slots ----

// Debug-style quoting of the repr: backslash escapes for \\ \" \t \r \n \0, \u{..} for other
// control characters, everything else as it is.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0: out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
            else if (c == 0xC2 && i + 1 < text.size() &&
                     static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                     static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
                ++i;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

PyObject* repr(PyObject* self) {
    return py::guarded([&] {
        Borrow b(self);
        const std::string text = fmt::format("NativeFile({}, format={})", quoted(b.pool().path()),
                                             quoted(b.pool().format()));
        return py::new_text(text);
    });
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    auto* file = as_file(self);
    if (file->fileobj != nullptr && *file->fileobj) Py_VISIT((*file->fileobj)->object());
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    return 0;
}

int clear(PyObject* self) {
    // Breaks a cycle through the file object: the handles close and the sources let go of it.
    auto* file = as_file(self);
    if (file->pool != nullptr) file->pool->close();
    if (file->fileobj != nullptr && *file->fileobj) (*file->fileobj)->detach();
    return 0;
}

void dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    auto* file = as_file(self);
    PyTypeObject* type = Py_TYPE(self);
    delete file->pool;
    delete file->fileobj;
    file->pool = nullptr;
    file->fileobj = nullptr;
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

#define TW_DOC(sig, text) sig "\n--\n\n" text

PyGetSetDef getset[] = {
    {"path", get_path, nullptr, nullptr, nullptr},
    {"format", get_format, nullptr, nullptr, nullptr},
    {"closed", get_closed, nullptr, "True after `close()`.", nullptr},
    {"handle_count", get_handle_count, nullptr, "Dataset handles open right now (idle or reading).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyCFunction fast(PyObject* (*f)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef methods[] = {
    {"close", close, METH_NOARGS,
     TW_DOC("close($self)", "Release the file handles. Idempotent; a read in flight on another "
                            "thread finishes and\nits handle is released when it returns.")},
    {"set_transient", fast(set_transient), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("set_transient($self, on)",
            "Transient mode: keep no handle open between calls (each call reopens the input). "
            "Setting\nit closes the idle handles now.")},
    {"info_json", info_json, METH_NOARGS,
     TW_DOC("info_json($self)",
            "`info --json` data (`FileInfo` plus the derived `experiment`) as a JSON string.")},
    {"full_json", fast(full_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("full_json($self, vendor)",
            "`info --view full --json` data: the summary with per-frame records, the vendor "
            "metadata\ntree (with `vendor`) and the provenance map, as a JSON string.")},
    {"vendor_json", vendor_json, METH_NOARGS,
     TW_DOC("vendor_json($self)", "Vendor metadata tree as a JSON string.")},
    {"provenance_json", provenance_json, METH_NOARGS,
     TW_DOC("provenance_json($self)", "Provenance map as a JSON string.")},
    {"entries_json", entries_json, METH_NOARGS,
     TW_DOC("entries_json($self)", "`LsEntry` list as a JSON string.")},
    {"check_json", check_json, METH_NOARGS,
     TW_DOC("check_json($self)", "`CheckReport` as a JSON string.")},
    {"read_plane", fast(read_plane), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("read_plane($self, image, c, z, t, level=0, region=None)",
            "One plane, or the rectangle `region = (x, y, width, height)` of it, at pyramid "
            "`level`:\n`(width, height, samples_per_pixel, numpy_dtype, data)` where `data` is a "
            "1-D uint8\narray owning the decoded buffer (no copy): little-endian samples, "
            "contiguous rows,\ninterleaved RGB.")},
    {"read_table", fast(read_table), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("read_table($self, table=0, first_row=0, max_rows=None)",
            "Rows of a table (FCS data set): `(rows, columns, values)` where `values` is a "
            "float64\narray, column-major (all of column 0, then column 1, ...).")},
    {"explain_json", fast(explain_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("explain_json($self, ask=None)",
            "`info --view explain` data: what the file is, in sentences, answering `ask` when "
            "given.")},
    {"to_arrow", fast(to_arrow), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("to_arrow($self, table=None, trace=None, sweep=None, first_row=None, last_row=None, "
            "spectra=False, run=0, centroid=False, per_scan=False, max_rows=None)",
            "A table, a trace (every sweep, or one) or the spectra of a run as a "
            "`pyarrow.Table`,\nwith the same columns and field/schema metadata as `export "
            "--format parquet`. The record\nbatches are handed over through the Arrow C data "
            "interface (no copy). `per_scan=True`\n(with `spectra=True`) returns the per-scan "
            "summary instead of the points. `max_rows`\ncaps the rows read (an error beyond "
            "it).")},
    {"read_trace", fast(read_trace), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("read_trace($self, trace=0, sweep=0, first_sample=0, max_samples=None)",
            "Samples of one sweep of a trace: `(channels, samples, values)` where `values` is a "
            "float64\narray of the scaled values, channel-major (all of channel 0, then channel "
            "1, ...).")},
    {"stats_json", fast(stats_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("stats_json($self, image=None, select=..., level=0, region=None, bins=0, "
            "log_bins=False, per_plane=True, mip=None)",
            "`stats --json` data as a JSON string: per plane, per image × channel and per image, "
            "with\nimage and channel names; `mip` (\"z\" or \"t\") projects first.")},
    {"well_stats_json", fast(well_stats_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("well_stats_json($self, select=..., wells=..., per_field=False)",
            "Per-well statistics of a multi-well plate (`stats --per well --json` data) as a "
            "JSON string.")},
    {"analyze_json", fast(analyze_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("analyze_json($self, kind, options)",
            "`analyze KIND` on this file (`options`: the JSON object of the arguments of that "
            "kind's\nMCP tool) for the kinds that read one data set (peaks, chromatogram,\n"
            "nmr-peaks, ephys-features, spikes) → the analysis output as JSON.")},
    {"scans_json", fast(scans_json), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("scans_json($self, run, filter, offset=0, limit=...)",
            "Scan headers of run `run` without decoding peaks: `filter` is a `ScanFilter` as "
            "JSON\n(`{}` for every scan) → `ScanList` JSON (every match counted, `limit` listed "
            "from the\n`offset`-th).")},
    {"read_spectrum_scan", fast(read_spectrum_scan), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("read_spectrum_scan($self, run, scan, centroid=False)",
            "Like `read_spectrum`, addressed by the instrument's scan number (through the "
            "reader's\nscan-number map when it has one: mzML/mzXML native ids, timsTOF spectrum "
            "numbers).")},
    {"read_spectrum", fast(read_spectrum), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("read_spectrum($self, run, index, centroid=False)",
            "One mass spectrum: `(metadata_json, mz, intensity)` where the arrays are float64 "
            "(m/z)\nand float32 (intensity), handed over without a copy; `metadata_json` is the "
            "`Spectrum`\nwithout its arrays.")},
    {"export_ome_tiff", fast(export_ome_tiff), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("export_ome_tiff($self, output, image=None, select=None, compression=\"deflate\", "
            "overwrite=False, embed_vendor=False, level=0, region=None, pyramid=\"auto\", "
            "levels=None, tile=512)",
            "Export to OME-TIFF (pyramidal and tiled when asked for or when the source has a "
            "pyramid);\nreturns the `ExportReport` as JSON.")},
    {"export_ome_zarr", fast(export_ome_zarr), METH_FASTCALL | METH_KEYWORDS,
     TW_DOC("export_ome_zarr($self, output, image=None, select=None, compression=\"deflate\", "
            "overwrite=False, embed_vendor=False, level=0, region=None, pyramid=\"auto\", "
            "levels=None, chunk=512)",
            "Export to an OME-Zarr store (NGFF 0.5, Zarr v3) with a pyramid; returns the\n"
            "`ExportReport` as JSON.")},
    {"ome_xml", ome_xml, METH_NOARGS,
     TW_DOC("ome_xml($self)", "OME-XML (2016-06) describing every image, with `MetadataOnly` pixels.")},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("An opened instrument file.")},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_getset, getset},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "tarnwhistle._native.NativeFile",
    static_cast<int>(sizeof(NativeFileObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

} // namespace

PyObject* type_object() {
    // Guarded by the interpreter lock rather than a C++ static guard (see array.cpp).
    static PyObject* type = nullptr;
    if (type == nullptr) type = PyType_FromSpec(&spec);
    return type;
}

PyObject* create(std::unique_ptr<pool::HandlePool> pool, std::shared_ptr<source::FileObject> fileobj) {
    PyObject* type = type_object();
    if (type == nullptr) {
        PyErr_WriteUnraisable(nullptr);
        return py::raise_panic("failed to create type object for `NativeFile`");
    }
    auto* alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
    PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (self == nullptr) return nullptr; // the pool closes its handle as it goes out of scope
    auto* file = as_file(self);
    file->pool = pool.release();
    file->fileobj = fileobj ? new std::shared_ptr<source::FileObject>(std::move(fileobj)) : nullptr;
    new (&file->borrows) std::atomic<std::int64_t>(0);
    return self;
}

} // namespace tarnwhistle::native::nativefile
