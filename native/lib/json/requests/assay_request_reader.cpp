#include "lib/json/requests/assay_request_reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/json/writer.hpp"
#include "core/text/quoted.hpp"
#include "lib/json/requests/assay_request_schema.hpp"
#include "lib/json/requests/option_names.hpp"
#include "lib/json/requests/option_values.hpp"

namespace tarnwhistle::native::json {

namespace {

namespace cj = core::json;
namespace rq = assay::request;
using option_values::Fault;
using option_values::invalid_type;
using option_values::read_bool;
using option_values::read_number;
using option_values::read_text;
using option_values::Step;

std::string choices(const rq::EnumSpec& spec) {
    if (spec.values.size() == 2)
        return fmt::format("`{}` or `{}`", spec.values[0].spelling, spec.values[1].spelling);
    std::string list;
    for (const rq::EnumValue& v : spec.values) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", v.spelling);
    }
    return "one of " + list;
}

Fault unknown_variant(const rq::EnumSpec& spec, std::string_view given) {
    return Fault(fmt::format("unknown variant `{}`, expected {}", given, choices(spec)));
}

// An enumeration value: a spelling, or an object whose one key is a spelling and whose value is
// null. With `nullable`, null is absent.
template <class E>
Step read_enum(const cj::Value& v, const rq::EnumSpec& spec, std::optional<E>& out, bool nullable) {
    if (nullable && v.is_null()) {
        out.reset();
        return {};
    }
    std::string_view given;
    if (const std::string* s = v.as_string()) {
        given = *s;
    } else if (const cj::Object* o = v.as_object()) {
        if (o->size() != 1) return Fault("invalid value: map, expected map with a single key");
        given = (*o)[0].key;
        auto index = rq::find_spelling(spec, given);
        if (!index) return unknown_variant(spec, given);
        if (!(*o)[0].value.is_null()) return invalid_type((*o)[0].value, "unit");
        out = static_cast<E>(*index);
        return {};
    } else {
        return invalid_type(v, "string or map");
    }
    auto index = rq::find_spelling(spec, given);
    if (!index) return unknown_variant(spec, given);
    out = static_cast<E>(*index);
    return {};
}

template <class E> Step read_required_enum(const cj::Value& v, const rq::EnumSpec& spec, E& out) {
    std::optional<E> value;
    auto r = read_enum(v, spec, value, false);
    if (!r) return r;
    out = *value;
    return {};
}

Step read_table(const cj::Value& v, std::uint32_t& out) {
    std::uint64_t u = 0;
    std::int64_t i = 0;
    if (v.get_u64(u)) {
        if (u > std::numeric_limits<std::uint32_t>::max())
            return Fault(fmt::format("invalid value: integer `{}`, expected u32", u));
        out = static_cast<std::uint32_t>(u);
        return {};
    }
    if (v.get_i64(i)) return Fault(fmt::format("invalid value: integer `{}`, expected u32", i));
    return invalid_type(v, "u32");
}

Step read_window(const cj::Value& v, std::optional<std::uint64_t>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    std::uint64_t u = 0;
    std::int64_t i = 0;
    if (v.get_u64(u)) {
        out = u;
        return {};
    }
    if (v.get_i64(i)) return Fault(fmt::format("invalid value: integer `{}`, expected usize", i));
    return invalid_type(v, "usize");
}

Step read_roles(const cj::Value& v, std::map<std::string, std::string>& out) {
    const cj::Object* o = v.as_object();
    if (o == nullptr) return invalid_type(v, "a map");
    std::map<std::string, std::string> roles;
    for (const cj::Member& m : *o) {
        const std::string* s = m.value.as_string();
        if (s == nullptr) return invalid_type(m.value, "a string");
        roles[m.key] = *s;
    }
    out = std::move(roles);
    return {};
}

Step read_member(rq::AssayRequest& r, std::string_view key, const cj::Value& v) {
    if (key == "analysis") return read_required_enum(v, rq::analysis_spec(), r.analysis);
    if (key == "table") return read_table(v, r.table);
    if (key == "read") return read_text(v, r.read);
    if (key == "wavelength_nm") return read_number(v, r.wavelength_nm, true);
    if (key == "reduce") return read_enum(v, rq::reduce_spec(), r.reduce, true);
    if (key == "layout") return read_text(v, r.layout);
    if (key == "layout_text") return read_text(v, r.layout_text);
    if (key == "embedded_layout") return read_bool(v, r.embedded_layout);
    if (key == "blank_wells") return read_text(v, r.blank_wells);
    if (key == "positive_wells") return read_text(v, r.positive_wells);
    if (key == "negative_wells") return read_text(v, r.negative_wells);
    if (key == "empty_wells") return read_text(v, r.empty_wells);
    if (key == "standards") return read_text(v, r.standards);
    if (key == "roles") return read_roles(v, r.roles);
    if (key == "blank_subtraction")
        return read_required_enum(v, rq::blank_mode_spec(), r.blank_subtraction);
    if (key == "outliers") return read_required_enum(v, rq::outlier_rule_spec(), r.outliers);
    if (key == "outlier_threshold") return read_number(v, r.outlier_threshold, true);
    if (key == "exclude_outliers") return read_bool(v, r.exclude_outliers);
    if (key == "model") return read_enum(v, rq::model_spec(), r.model, true);
    if (key == "weighting") return read_required_enum(v, rq::weighting_spec(), r.weighting);
    if (key == "fit_on") return read_required_enum(v, rq::fit_on_spec(), r.fit_on);
    if (key == "normalize") return read_required_enum(v, rq::normalize_spec(), r.normalize);
    if (key == "lloq") return read_number(v, r.lloq, true);
    if (key == "uloq") return read_number(v, r.uloq, true);
    if (key == "confidence") {
        std::optional<double> c;
        auto step = read_number(v, c, false);
        if (step) r.confidence = *c;
        return step;
    }
    if (key == "window") return read_window(v, r.window);
    if (key == "growth_threshold") return read_number(v, r.growth_threshold, true);
    if (key == "wells") return read_text(v, r.wells);
    return Fault(fmt::format("unknown field `{}`", key));
}

} // namespace

std::string describe_value(const cj::Value& v) {
    switch (v.kind()) {
    case cj::ValueKind::Null:
        return "null";
    case cj::ValueKind::Bool:
        return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case cj::ValueKind::Int:
        return fmt::format("integer `{}`", *v.as_int());
    case cj::ValueKind::UInt:
        return fmt::format("integer `{}`", *v.as_uint());
    case cj::ValueKind::Float: {
        std::string digits;
        cj::append_double(digits, *v.as_float());
        return fmt::format("floating point `{}`", digits);
    }
    case cj::ValueKind::String:
        return "string " + core::text::quoted(*v.as_string());
    case cj::ValueKind::Array:
        return "sequence";
    case cj::ValueKind::Object:
        return "map";
    }
    return "value";
}

tl::expected<rq::AssayRequest, std::string> read_assay_request(const cj::Object& options) {
    rq::AssayRequest request;
    for (const cj::Member& m : options) {
        auto step = read_member(request, m.key, m.value);
        if (!step) return tl::unexpected(std::move(step).error());
    }
    return request;
}

core::Result<rq::AssayRequest> read_assay_options(std::string_view kind,
                                                  const cj::Object& options) {
    const OptionNames names = option_names(assay_request_schema());
    TW_CHECK(check_option_names(kind, options, names));
    auto request = read_assay_request(options);
    if (!request)
        return core::fail(
            core::error::usage_error(fmt::format("`{}` options: {}", kind, request.error())));
    return std::move(*request);
}

} // namespace tarnwhistle::native::json
