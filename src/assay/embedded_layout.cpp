// The layouts that plate exports embed in their table's extra: field name → well name → value.

#include <algorithm>

#include "assay/layout.hpp"
#include "assay/roles.hpp"
#include "core/json/writer.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::layout {

namespace {

namespace json = core::json;

std::string cell_text(const json::Value& value) {
    if (const std::string* s = value.as_string()) return *s;
    std::string out;
    json::Writer w(out);
    w.value(value);
    return out;
}

struct Combined {
    WellKey well;
    std::string text;
};

// The field of an outer key; none for the combined concentration-or-dilution field.
std::optional<LayoutField> embedded_field(std::string_view key) {
    const std::string k = normalize_key(key);
    if (k == "group") return LayoutField{LayoutField::Kind::Other, "assay_group"};
    if (k == "concdil" || k == "conc/dil") return std::nullopt;
    LayoutField field = field_for_header(key);
    if (field.kind != LayoutField::Kind::Other) return field;
    if (k.find("layout") != std::string::npos || k.find("content") != std::string::npos)
        return LayoutField{LayoutField::Kind::Sample, {}};
    if (k.find("concentration") != std::string::npos)
        return LayoutField{LayoutField::Kind::Concentration, {}};
    if (k.find("dilution") != std::string::npos)
        return LayoutField{LayoutField::Kind::Dilution, {}};
    return field;
}

void store_combined(PlateLayout& layout, const Combined& c) {
    WellLayout& well = well_entry(layout, c.well.first, c.well.second);
    std::optional<Role> role = well.role;
    if (!role && well.sample) role = roles::role_from_name(*well.sample);
    if (role == Role::Standard) {
        set_well_field(well, LayoutField{LayoutField::Kind::Concentration, {}}, c.text,
                       layout.unit);
        return;
    }
    if (c.text.find(':') != std::string::npos) {
        if (auto factor = parse_dilution(c.text)) {
            well.dilution = *factor;
            return;
        }
    }
    const std::string_view t = core::text::trim_white_space(c.text);
    if (!t.empty()) well.extra["conc_dil"] = std::string(t);
}

std::optional<PlateLayout> read_fields(const json::Object& outer) {
    PlateLayout layout;
    std::vector<Combined> combined;
    for (const json::Member& member : outer) {
        const json::Object* inner = member.value.as_object();
        if (inner == nullptr) continue;
        const std::optional<LayoutField> field = embedded_field(member.key);
        for (const json::Member& entry : *inner) {
            auto well = parse_well_name(entry.key);
            if (!well) continue;
            std::string text = cell_text(entry.value);
            if (!field) {
                combined.push_back({*well, std::move(text)});
                continue;
            }
            set_well_field(well_entry(layout, well->first, well->second), *field, text,
                           layout.unit);
        }
        layout.sources.push_back("embedded:" + member.key);
    }
    for (const Combined& c : combined)
        store_combined(layout, c);
    if (layout.wells.empty()) return std::nullopt;
    return layout;
}

} // namespace

std::optional<PlateLayout> embedded_layout(const json::Value& value) {
    const json::Object* outer = value.as_object();
    if (outer == nullptr) return std::nullopt;
    const bool flat =
        !outer->empty() && std::all_of(outer->begin(), outer->end(), [](const json::Member& m) {
            return m.value.as_string() != nullptr;
        });
    if (!flat) return read_fields(*outer);
    json::Object wrapped;
    wrapped.push_back("Sample", json::Value(*outer));
    return read_fields(wrapped);
}

} // namespace tarnwhistle::assay::layout
