// The role map of a request, the resolved role of every measured well, and the role warnings.

#include <fmt/format.h>

#include <unordered_map>

#include "assay/layout.hpp"
#include "assay/roles.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::roles {

namespace {

bool is_index_char(char c) {
    return (c >= '0' && c <= '9') || c == ':';
}

std::string_view without_index(std::string_view text) {
    while (!text.empty() && is_index_char(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

RoleMapOutcome apply_role_map(PlateLayout& layout, const std::vector<RoleMapEntry>& entries) {
    // The first entry of each key: the entries are compared in order.
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < entries.size(); ++i)
        first.emplace(entries[i].key, i);
    const auto lookup = [&](std::string_view key) -> std::optional<std::size_t> {
        auto it = first.find(key);
        if (it == first.end()) return std::nullopt;
        return it->second;
    };
    std::vector<std::size_t> counts(entries.size(), 0);
    for (auto& [key, well] : layout.wells) {
        std::optional<std::size_t> match;
        for (const std::optional<std::string>* name : {&well.role_text, &well.sample}) {
            if (!*name) continue;
            const std::string k = layout::normalize_key(**name);
            match = lookup(k);
            if (!match) {
                const std::string_view stripped = without_index(k);
                if (!stripped.empty()) match = lookup(stripped);
            }
            if (match) break;
        }
        if (!match) continue;
        well.role = entries[*match].role;
        well.role_from_role_map = true;
        ++counts[*match];
    }
    RoleMapOutcome out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (counts[i] > 0)
            out.notes.push_back(fmt::format("role map: {} well(s) named `{}` are {}", counts[i],
                                            entries[i].key, role_name(entries[i].role)));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (counts[i] == 0)
            out.warnings.push_back(
                fmt::format("role map: no well of the layout is named `{}`", entries[i].key));
    }
    return out;
}

std::vector<AssayWell> resolve_well_roles(const std::vector<WellKey>& data_wells,
                                          const PlateLayout& layout) {
    std::vector<AssayWell> wells;
    wells.reserve(data_wells.size());
    for (const WellKey& key : data_wells) {
        AssayWell w;
        if (auto it = layout.wells.find(key); it != layout.wells.end()) w.layout = it->second;
        w.name = layout::well_name(key.first, key.second);
        w.row = key.first;
        w.col = key.second;
        if (w.layout.role)
            w.role = w.layout.role;
        else if (w.layout.sample)
            w.role = role_from_name(*w.layout.sample);
        else if (w.layout.compound)
            w.role = Role::Sample;
        wells.push_back(std::move(w));
    }
    return wells;
}

std::vector<std::string> role_warnings(const std::vector<AssayWell>& wells) {
    std::map<std::string, std::vector<WellKey>> not_roles;
    std::map<std::string, std::vector<WellKey>> controls;
    for (const AssayWell& w : wells) {
        if (w.layout.role_from_role_map) continue;
        const WellKey key{w.row, w.col};
        if (w.layout.role_text && !role_word(*w.layout.role_text) && w.role == Role::Sample)
            not_roles[*w.layout.role_text].push_back(key);
        if (w.role == Role::Control) {
            const std::string& source = w.layout.role_text ? *w.layout.role_text
                                        : w.layout.sample  ? *w.layout.sample
                                                           : std::string("control");
            const std::string_view trimmed = core::text::trim_white_space(source);
            std::string_view name = without_index(trimmed);
            if (name.empty()) name = trimmed;
            controls[std::string(name)].push_back(key);
        }
    }
    std::vector<std::string> out;
    for (const auto& [text, keys] : not_roles)
        out.push_back(fmt::format(
            "layout role `{}` is not a role name ({} well(s): {}); read as sample. Name its role "
            "with --role {} (ROLE: blank, standard, sample, positive, negative, control, empty)",
            text, keys.size(), short_well_list(keys), role_option(text, "ROLE")));
    for (const auto& [name, keys] : controls)
        out.push_back(fmt::format(
            "`{}` wells ({}: {}) are controls of unspecified sign: left out of normalisation and "
            "Z′. If they are the no-effect (vehicle) or full-effect control, say so with --role {} "
            "or --role {}",
            name, keys.size(), short_well_list(keys), role_option(name, "negative"),
            role_option(name, "positive")));
    return out;
}

} // namespace tarnwhistle::assay::roles
