#include "fcs/gating_parameters.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::gating {

std::optional<std::string_view> lookup_keyword(const file::FcsDataSet& data_set,
                                               std::string_view name) {
    if (auto v = data_set.keywords.get(name)) return v;
    if (data_set.supplemental && data_set.supplemental->keywords)
        return data_set.supplemental->keywords->get(name);
    return std::nullopt;
}

ParameterNames parameter_names(const file::FcsDataSet& data_set) {
    ParameterNames out;
    out.names.reserve(data_set.parameters.size());
    out.labels.reserve(data_set.parameters.size());
    for (const auto& p : data_set.parameters) {
        // The names as written: gating files sometimes carry the blanks the writer kept.
        const auto raw = lookup_keyword(data_set, fmt::format("$P{}N", p.index));
        out.names.emplace_back(raw ? std::string(*raw) : p.name);
        const auto label = lookup_keyword(data_set, fmt::format("$P{}S", p.index));
        out.labels.push_back(label ? std::optional<std::string>(std::string(*label))
                                   : std::nullopt);
    }
    return out;
}

namespace evaluate {

std::optional<std::size_t> find_parameter(std::string_view name, const ParameterNames& names) {
    const auto& n = names.names;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] == name) return i;
    const auto trimmed = trim_ws(name);
    for (std::size_t i = 0; i < n.size(); ++i)
        if (trim_ws(n[i]) == trimmed) return i;
    for (std::size_t i = 0; i < names.labels.size(); ++i)
        if (names.labels[i] && *names.labels[i] == name) return i;
    for (std::size_t i = 0; i < n.size(); ++i) {
        std::string underscored = n[i];
        for (char& c : underscored)
            if (c == '/') c = '_';
        if (underscored == name) return i;
    }
    return std::nullopt;
}

core::Result<std::size_t> detector_column(std::string_view matrix, const ParameterNames& names,
                                          std::string_view detector) {
    for (std::size_t i = 0; i < names.names.size(); ++i)
        if (names.names[i] == detector) return i;
    for (std::size_t i = 0; i < names.labels.size(); ++i)
        if (names.labels[i] && *names.labels[i] == detector) return i;
    return core::fail(core::error::unsupported_error(
        fmt::format("compensation matrix {} names {}, which is not a parameter of this file",
                    matrix, detector),
        "The matrix and the file's parameters do not match (some writers keep detectors in the "
        "matrix that the file does not store). Read the values without --compensate, or "
        "compensate with a FlowJo workspace or Gating-ML matrix that matches this file.",
        "fcs"));
}

} // namespace evaluate
} // namespace tarnwhistle::fcs::gating
