#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ops/explain.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::ops::explain {

namespace cj = core::json;

namespace {

std::optional<double> number(const cj::Value* v) {
    double x = 0;
    if (v && v->is_number() && v->get_f64(x)) return x;
    return std::nullopt;
}

} // namespace

std::optional<std::string> json_value_text(const cj::Value& v) {
    switch (v.kind()) {
    case cj::ValueKind::Null:
        return std::nullopt;
    case cj::ValueKind::Bool:
        return std::string(*v.as_bool() ? "yes" : "no");
    case cj::ValueKind::UInt:
        return group_thousands(*v.as_uint());
    case cj::ValueKind::Int:
        if (*v.as_int() >= 0) return group_thousands(static_cast<std::uint64_t>(*v.as_int()));
        return std::to_string(*v.as_int());
    case cj::ValueKind::Float:
        return format_number(*v.as_float());
    case cj::ValueKind::String:
        return *v.as_string();
    case cj::ValueKind::Array: {
        const cj::Array& a = *v.as_array();
        if (a.empty()) return std::nullopt;
        std::vector<std::string> parts;
        for (const cj::Value& e : a) {
            if (e.is_null() || e.as_array() || e.as_object()) return std::nullopt;
            auto t = json_value_text(e);
            if (!t) return std::nullopt;
            parts.push_back(std::move(*t));
        }
        return join(parts, ", ");
    }
    case cj::ValueKind::Object:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> quantity_text(const core::Quantity& q) {
    auto v = json_value_text(q.value);
    if (!v) return std::nullopt;
    if (q.unit) return *v + " " + *q.unit;
    return v;
}

std::vector<std::string> composition_phrases(const cj::Object& percent) {
    std::vector<std::string> out;
    for (const auto& m : percent) {
        const auto x = number(&m.value);
        if (!x) continue;
        if (*x != 0 || std::isnan(*x) || percent.size() == 1)
            out.push_back(fmt::format("{}% {}", format_two_decimals(*x), m.key));
    }
    return out;
}

std::vector<std::string> gradient_steps(const cj::Array& steps) {
    std::vector<std::string> out;
    for (const cj::Value& e : steps) {
        const cj::Object* o = e.as_object();
        if (!o) continue;
        const auto time = number(o->find("time_min"));
        if (!time) continue;
        std::string composition;
        if (const cj::Value* p = o->find("percent"); p && p->as_object())
            composition = join(composition_phrases(*p->as_object()), " / ");
        std::string flow;
        if (const auto f = number(o->find("flow_ul_min")))
            flow = " at " + format_two_decimals(*f) + " \u00b5L/min";
        out.push_back(fmt::format("{} min {}{}", format_two_decimals(*time), composition, flow));
    }
    return out;
}

std::vector<std::string> oven_segments(const cj::Array& segments) {
    std::vector<std::string> out;
    for (const cj::Value& e : segments) {
        const cj::Object* o = e.as_object();
        if (!o) continue;
        const auto temperature = number(o->find("temperature_c"));
        if (!temperature) continue;
        const double hold = number(o->find("hold_min")).value_or(0);
        if (const auto rate = number(o->find("rate_c_per_min")))
            out.push_back(fmt::format("then {} \u00b0C/min to {} \u00b0C, held {} min",
                                      format_two_decimals(*rate), format_two_decimals(*temperature),
                                      format_two_decimals(hold)));
        else
            out.push_back(fmt::format("{} \u00b0C for {} min", format_two_decimals(*temperature),
                                      format_two_decimals(hold)));
    }
    return out;
}

std::vector<std::string> parameter_phrases(const core::QuantityMap& parameters, std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& [name, q] : parameters) {
        if (out.size() >= limit) break;
        if (name == "channels") continue;
        const auto text = quantity_text(q);
        if (!text) continue;
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), '_', ' ');
        out.push_back(shown + " " + *text);
    }
    return out;
}

std::optional<std::string> sample_sentence(const core::Experiment& e) {
    if (!e.sample) return std::nullopt;
    const core::Sample& s = *e.sample;
    std::string t;
    if (s.id) {
        t = fmt::format("sample \u201c{}\u201d", *s.id);
        if (s.source_field) t += fmt::format(" (from `{}`)", *s.source_field);
    }
    if (s.name) {
        if (!t.empty())
            t += fmt::format(", named \u201c{}\u201d", *s.name);
        else
            t = fmt::format("sample \u201c{}\u201d", *s.name);
    }
    std::vector<std::string> details;
    if (s.well) details.push_back("well " + *s.well);
    if (s.barcode && !(s.id && *s.barcode == *s.id)) details.push_back("barcode " + *s.barcode);
    if (s.sequence_position)
        details.push_back("autosampler/sequence position " + *s.sequence_position);
    if (!details.empty()) {
        if (!t.empty())
            t += ", " + join(details, ", ");
        else
            t = "sample at " + join(details, ", ");
    }
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string> method_sentence(const core::Experiment& e) {
    if (!e.method) return std::nullopt;
    const core::Method& m = *e.method;
    std::string t;
    if (m.technique) t = fmt::format("measured by {} ({})", m.technique->label, m.technique->id);
    if (m.name) t += fmt::format("{}method \u201c{}\u201d", t.empty() ? "" : " with ", *m.name);
    const auto phrases = parameter_phrases(m.parameters, 12);
    if (!phrases.empty()) {
        if (t.empty()) t = "method settings";
        t += " (" + join(phrases, ", ") + ")";
    }
    if (t.empty()) return std::nullopt;
    return t;
}

} // namespace tarnwhistle::ops::explain
