#include "lib/json/requests/quant_query_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/option_names.hpp"
#include "lib/json/requests/option_values.hpp"
#include "lib/json/requests/quant_query_schema.hpp"

namespace tarnwhistle::native::json {

namespace {

namespace cj = core::json;
namespace api = quant::api;
using option_values::Fault;
using option_values::invalid_type;
using option_values::read_unsigned;
using option_values::Step;

Step read(const cj::Value& v, bool& out) {
    return option_values::read_bool(v, out);
}

Step read_f64(const cj::Value& v, double& out) {
    if (v.get_f64(out)) return {};
    return invalid_type(v, "f64");
}

Step read(const cj::Value& v, std::optional<double>& out) {
    return option_values::read_number(v, out, true);
}

Step read(const cj::Value& v, std::uint32_t& out) {
    return read_unsigned(v, out, "u32");
}

Step read(const cj::Value& v, std::optional<std::uint32_t>& out) {
    return read_unsigned(v, out, "u32");
}

Step read(const cj::Value& v, std::optional<std::uint64_t>& out) {
    return read_unsigned(v, out, "usize");
}

Step read(const cj::Value& v, std::string& out) {
    if (const std::string* s = v.as_string()) {
        out = *s;
        return {};
    }
    return invalid_type(v, "a string");
}

Step read(const cj::Value& v, std::optional<std::string>& out) {
    return option_values::read_text(v, out);
}

Step read(const cj::Value& v, api::Pair& out) {
    const cj::Array* a = v.as_array();
    if (a == nullptr) return invalid_type(v, "an array of length 2");
    if (a->size() < 2)
        return Fault(fmt::format("invalid length {}, expected an array of length 2", a->size()));
    if (a->size() > 2)
        return Fault(fmt::format("invalid length {}, expected fewer elements in array", a->size()));
    auto r = read_f64((*a)[0], out.first);
    if (!r) return r;
    return read_f64((*a)[1], out.second);
}

Step read(const cj::Value& v, std::optional<api::Pair>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    api::Pair p;
    auto r = read(v, p);
    if (r) out = p;
    return r;
}

Step read(const cj::Value& v, double& out) {
    return read_f64(v, out);
}

Step read(const cj::Value& v, quant::targets::Compound& out) {
    auto c = read_compound(v);
    if (!c) return Fault(std::move(c).error());
    out = std::move(*c);
    return {};
}

template <class T> Step read(const cj::Value& v, std::vector<T>& out) {
    const cj::Array* a = v.as_array();
    if (a == nullptr) return invalid_type(v, "a sequence");
    std::vector<T> list;
    list.reserve(a->size());
    for (const cj::Value& item : *a) {
        T x{};
        auto r = read(item, x);
        if (!r) return r;
        list.push_back(std::move(x));
    }
    out = std::move(list);
    return {};
}

// A selection field by name; false when the name is none.
std::optional<Step> read_selection_field(api::ChromatogramSelection& s, std::string_view key,
                                         const cj::Value& v) {
    if (key == "tic") return read(v, s.tic);
    if (key == "bpc") return read(v, s.bpc);
    if (key == "mz") return read(v, s.mz);
    if (key == "ppm") return read(v, s.ppm);
    if (key == "da") return read(v, s.da);
    if (key == "transitions") return read(v, s.transitions);
    if (key == "transition_tol") return read(v, s.transition_tol);
    if (key == "traces") return read(v, s.traces);
    if (key == "channel") return read(v, s.channel);
    if (key == "sweep") return read(v, s.sweep);
    if (key == "run") return read(v, s.run);
    if (key == "ms_level") return read(v, s.ms_level);
    if (key == "polarity") return read(v, s.polarity);
    if (key == "scan_filter") return read(v, s.scan_filter);
    if (key == "precursor") return read(v, s.precursor);
    if (key == "precursor_tol") return read(v, s.precursor_tol);
    if (key == "rt_range") return read(v, s.rt_range);
    if (key == "mz_range") return read(v, s.mz_range);
    if (key == "profile") return read(v, s.profile);
    if (key == "aggregate") return read(v, s.aggregate);
    return std::nullopt;
}

std::optional<Step> read_peaks_field(api::PeaksQuery& q, std::string_view key, const cj::Value& v) {
    if (key == "smooth") return read(v, q.smooth);
    if (key == "min_snr") return read(v, q.min_snr);
    if (key == "min_height") return read(v, q.min_height);
    if (key == "min_width") return read(v, q.min_width);
    if (key == "baseline") return read(v, q.baseline);
    if (key == "area_seconds") return read(v, q.area_seconds);
    if (key == "rt") return read(v, q.rt);
    if (key == "window") return read(v, q.window);
    if (key == "pick") return read(v, q.pick);
    if (key == "integrate") return read(v, q.integrate);
    if (key == "x_range") return read(v, q.x_range);
    if (key == "compounds") return read(v, q.compounds);
    if (key == "summary_only") return read(v, q.summary_only);
    return std::nullopt;
}

std::optional<Step> read_chromatogram_field(api::ChromatogramQuery& q, std::string_view key,
                                            const cj::Value& v) {
    if (key == "max_points") return read(v, q.max_points);
    return std::nullopt;
}

// The walk shared by both queries: own fields at once, selection fields after the walk, a key
// given twice refused.
template <class Query, class Own>
core::Result<Query> read_query(std::string_view kind, const cj::Value& schema,
                               const cj::Object& options, Own own) {
    TW_CHECK(check_option_names(kind, options, option_names(schema)));
    Query q;
    std::vector<const cj::Member*> rest;
    std::vector<std::string_view> seen;
    const auto fail = [&](std::string reason) {
        return core::fail(core::error::usage_error(fmt::format("`{}` options: {}", kind, reason)));
    };
    for (const cj::Member& m : options) {
        if (std::find(seen.begin(), seen.end(), m.key) != seen.end())
            return fail(fmt::format("duplicate field `{}`", m.key));
        seen.push_back(m.key);
        if (auto step = own(q, m.key, m.value)) {
            if (!*step) return fail(std::move(*step).error());
        } else {
            rest.push_back(&m);
        }
    }
    for (const cj::Member* m : rest)
        if (auto step = read_selection_field(q.selection, m->key, m->value); step && !*step)
            return fail(std::move(*step).error());
    return q;
}

struct CompoundKey {
    std::string_view key;
    std::size_t field;
};

constexpr std::array<std::string_view, 13> kCompoundFields = {
    "name", "mz",       "q1",       "q3",           "rt_min", "rt_window_min", "ppm",
    "da",   "polarity", "ms_level", "precursor_mz", "trace",  "channel"};

constexpr CompoundKey kCompoundKeys[] = {
    {"name", 0},
    {"mz", 1},
    {"q1", 2},
    {"q3", 3},
    {"rt_min", 4},
    {"rt", 4},
    {"rt_window_min", 5},
    {"window", 5},
    {"ppm", 6},
    {"da", 7},
    {"polarity", 8},
    {"ms_level", 9},
    {"precursor_mz", 10},
    {"precursor", 10},
    {"trace", 11},
    {"channel", 12},
};

Step read_polarity(const cj::Value& v, std::optional<quant::extract::Polarity>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    std::string_view given;
    if (const std::string* s = v.as_string()) {
        given = *s;
    } else if (const cj::Object* o = v.as_object()) {
        if (o->size() != 1) return Fault("invalid value: map, expected map with a single key");
        given = (*o)[0].key;
        if (given == "positive" || given == "negative") {
            if (!(*o)[0].value.is_null()) return invalid_type((*o)[0].value, "unit");
        }
    } else {
        return invalid_type(v, "string or map");
    }
    if (given == "positive")
        out = quant::extract::Polarity::Positive;
    else if (given == "negative")
        out = quant::extract::Polarity::Negative;
    else
        return Fault(fmt::format("unknown variant `{}`, expected `positive` or `negative`", given));
    return {};
}

Step read_compound_field(quant::targets::Compound& c, std::size_t field, const cj::Value& v) {
    switch (field) {
    case 0:
        return read(v, c.name);
    case 1:
        return read(v, c.mz);
    case 2:
        return read(v, c.q1);
    case 3:
        return read(v, c.q3);
    case 4:
        return read(v, c.rt_min);
    case 5:
        return read(v, c.rt_window_min);
    case 6:
        return read(v, c.ppm);
    case 7:
        return read(v, c.da);
    case 8:
        return read_polarity(v, c.polarity);
    case 9:
        return read(v, c.ms_level);
    case 10:
        return read(v, c.precursor_mz);
    case 11:
        return read(v, c.trace);
    default:
        return read(v, c.channel);
    }
}

} // namespace

tl::expected<quant::targets::Compound, std::string> read_compound(const cj::Value& value) {
    quant::targets::Compound c;
    if (const cj::Object* o = value.as_object()) {
        std::array<bool, 13> seen{};
        for (const cj::Member& m : *o) {
            std::optional<std::size_t> field;
            for (const CompoundKey& k : kCompoundKeys)
                if (k.key == m.key) field = k.field;
            if (!field) continue;
            if (seen[*field])
                return Fault(fmt::format("duplicate field `{}`", kCompoundFields[*field]));
            seen[*field] = true;
            auto r = read_compound_field(c, *field, m.value);
            if (!r) return Fault(std::move(r).error());
        }
        if (!seen[0]) return Fault("missing field `name`");
        return c;
    }
    if (const cj::Array* a = value.as_array()) {
        if (a->empty()) return Fault("invalid length 0, expected struct Compound with 13 elements");
        if (a->size() > kCompoundFields.size())
            return Fault(
                fmt::format("invalid length {}, expected fewer elements in array", a->size()));
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto r = read_compound_field(c, i, (*a)[i]);
            if (!r) return Fault(std::move(r).error());
        }
        return c;
    }
    return Fault(fmt::format("invalid type: {}, expected struct Compound", describe_value(value)));
}

core::Result<api::ChromatogramQuery> read_chromatogram_query(const cj::Object& options) {
    return read_query<api::ChromatogramQuery>("chromatogram", chromatogram_query_schema(), options,
                                              read_chromatogram_field);
}

core::Result<api::PeaksQuery> read_peaks_query(const cj::Object& options) {
    return read_query<api::PeaksQuery>("peaks", peaks_query_schema(), options, read_peaks_field);
}

} // namespace tarnwhistle::native::json
