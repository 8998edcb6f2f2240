#include "lib/analyze_gate.hpp"

#include <fmt/format.h>

#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/option_names.hpp"

namespace tarnwhistle::native::analyze {

namespace {

namespace cj = core::json;

core::Error bad_value(const std::string& message) {
    return core::error::usage_error(fmt::format("`gate` options: {}", message));
}

core::Error invalid_type(const cj::Value& v, std::string_view expected) {
    return bad_value(
        fmt::format("invalid type: {}, expected {}", json::describe_value(v), expected));
}

core::Result<std::optional<std::string>> read_text(const cj::Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    if (const auto* s = v.as_string()) return std::optional<std::string>(*s);
    return core::fail(invalid_type(v, "a string"));
}

core::Result<std::vector<std::string>> read_texts(const cj::Value& v) {
    const auto* a = v.as_array();
    if (!a) return core::fail(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : *a) {
        const auto* s = item.as_string();
        if (!s) return core::fail(invalid_type(item, "a string"));
        out.push_back(*s);
    }
    return out;
}

core::Result<std::uint32_t> read_u32(const cj::Value& v) {
    if (const auto* u = v.as_uint()) {
        if (*u <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(*u);
        return core::fail(
            bad_value(fmt::format("invalid value: {}, expected u32", json::describe_value(v))));
    }
    if (const auto* i = v.as_int()) {
        if (*i >= 0 && *i <= 0xFFFFFFFF) return static_cast<std::uint32_t>(*i);
        return core::fail(
            bad_value(fmt::format("invalid value: {}, expected u32", json::describe_value(v))));
    }
    return core::fail(invalid_type(v, "u32"));
}

} // namespace

core::Result<fcs::analysis::GateRequest> read_gate_options(const std::string& path,
                                                           const cj::Value& options) {
    const cj::Object* object = options.as_object();
    if (object == nullptr) return core::fail(invalid_type(options, "a map"));
    static const json::OptionNames names = {"gatingml", "medians", "populations",
                                            "sample",   "table",   "workspace"};
    TW_CHECK(json::check_option_names("gate", *object, names));
    std::optional<std::string> workspace, gatingml;
    fcs::analysis::GateRequest request;
    for (const cj::Member& m : *object) {
        if (m.key == "workspace") {
            TW_TRY(v, read_text(m.value));
            workspace = std::move(v);
        } else if (m.key == "gatingml") {
            TW_TRY(v, read_text(m.value));
            gatingml = std::move(v);
        } else if (m.key == "sample") {
            TW_TRY(v, read_text(m.value));
            request.sample = std::move(v);
        } else if (m.key == "populations") {
            TW_TRY(v, read_texts(m.value));
            request.populations = std::move(v);
        } else if (m.key == "medians") {
            TW_TRY(v, read_texts(m.value));
            request.medians = std::move(v);
        } else if (m.key == "table") {
            TW_TRY(v, read_u32(m.value));
            request.table = v;
        }
    }
    if (workspace || gatingml) {
        request.gating_file = workspace ? *workspace : *gatingml;
        request.fcs_file = path;
    } else {
        request.gating_file = path;
    }
    return request;
}

core::Result<fcs::analysis::GateReport> run_gate_kind(const std::string& path,
                                                      const cj::Value& options) {
    TW_TRY(request, read_gate_options(path, options));
    return fcs::analysis::gate_report(request);
}

} // namespace tarnwhistle::native::analyze
