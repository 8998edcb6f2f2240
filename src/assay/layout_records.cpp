// Layout records: the field a header names, storing one cell into a well, dilutions, and the
// merge of one layout over another.

#include <algorithm>
#include <array>
#include <cmath>

#include "assay/layout.hpp"
#include "assay/roles.hpp"
#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::layout {

namespace {

using Kind = LayoutField::Kind;

struct HeaderWords {
    Kind kind;
    std::initializer_list<std::string_view> keys;
};

const std::array<HeaderWords, 6>& header_words() {
    static const std::array<HeaderWords, 6> table = {{
        {Kind::Role, {"role", "type", "kind", "welltype", "wellrole", "welltypes", "contenttype"}},
        {Kind::Sample,
         {"id", "name", "label", "sample", "wellid", "content", "samples", "sampleid", "contents",
          "samplename"}},
        {Kind::Compound,
         {"drug", "ligand", "agonist", "compound", "treatment", "inhibitor", "compoundid",
          "antagonist", "compoundname"}},
        {Kind::Concentration,
         {"conc", "dose", "amount", "stdconc", "concentration", "standardvalue", "concentrations"}},
        {Kind::Dilution, {"df", "dil", "dilution", "dilutionfactor"}},
        {Kind::Group, {"group", "replicate", "replicateof", "replicategroup"}},
    }};
    return table;
}

std::optional<double> decimal(std::string_view text) {
    return core::parse_double(core::text::trim_white_space(text));
}

// The longest leading run that can spell a number: digits, points, and an exponent whose sign
// stands right after its letter.
std::size_t number_run(std::string_view t) {
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if ((c >= '0' && c <= '9') || c == '.') continue;
        if ((c == 'e' || c == 'E') && i > 0) continue;
        if ((c == '+' || c == '-') && (i == 0 || t[i - 1] == 'e' || t[i - 1] == 'E')) continue;
        break;
    }
    return i;
}

void set_concentration(WellLayout& well, std::string_view t, std::optional<std::string>& unit) {
    const std::size_t run = number_run(t);
    std::optional<double> value;
    if (run > 0) value = core::parse_double(t.substr(0, run));
    if (!value || !std::isfinite(*value)) {
        well.extra["concentration_text"] = std::string(t);
        return;
    }
    well.concentration = *value;
    const std::string_view rest = core::text::trim_white_space(t.substr(run));
    if (!rest.empty() && !unit) unit = std::string(rest);
}

} // namespace

WellLayout& well_entry(PlateLayout& layout, std::uint32_t row, std::uint32_t column) {
    return layout.wells[WellKey{row, column}];
}

LayoutField field_for_header(std::string_view header) {
    const std::string k = normalize_key(header);
    for (const HeaderWords& words : header_words())
        if (std::find(words.keys.begin(), words.keys.end(), k) != words.keys.end())
            return LayoutField{words.kind, {}};
    if (k.starts_with("concentration") || k.starts_with("conc(") || k.starts_with("conc["))
        return LayoutField{Kind::Concentration, {}};
    return LayoutField{Kind::Other, std::string(core::text::trim_white_space(header))};
}

std::optional<std::string> bracket_unit(std::string_view text) {
    const std::size_t open = text.find_first_of("([");
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find_first_of(")]", open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inside =
        core::text::trim_white_space(text.substr(open + 1, close - open - 1));
    if (inside.empty()) return std::nullopt;
    return std::string(inside);
}

void set_well_field(WellLayout& well, const LayoutField& field, std::string_view text,
                    std::optional<std::string>& unit) {
    const std::string_view t = core::text::trim_white_space(text);
    if (t.empty()) return;
    switch (field.kind) {
    case Kind::Role: {
        auto word = roles::role_word(t);
        well.role = word ? *word : roles::role_from_name(t);
        well.role_text = std::string(t);
        return;
    }
    case Kind::Sample:
        well.sample = std::string(t);
        return;
    case Kind::Compound:
        well.compound = std::string(t);
        return;
    case Kind::Group:
        well.group = std::string(t);
        return;
    case Kind::Concentration:
        set_concentration(well, t, unit);
        return;
    case Kind::Dilution:
        if (auto factor = parse_dilution(t))
            well.dilution = *factor;
        else
            well.extra["dilution_text"] = std::string(t);
        return;
    case Kind::Other:
        well.extra[field.name] = std::string(t);
        return;
    }
}

std::optional<double> parse_dilution(std::string_view text) {
    const std::string_view t = core::text::trim_white_space(text);
    if (t.empty()) return std::nullopt;
    const std::size_t cut = t.find_first_of(":/");
    if (cut != std::string_view::npos) {
        auto a = decimal(t.substr(0, cut));
        auto b = decimal(t.substr(cut + 1));
        if (!a || !b || !(*a > 0) || !(*b > 0)) return std::nullopt;
        const double factor = *b / *a;
        if (!std::isfinite(factor)) return std::nullopt;
        return factor;
    }
    std::string_view v = t;
    while (!v.empty() && (v.back() == 'x' || v.back() == 'X'))
        v.remove_suffix(1);
    auto value = decimal(v);
    if (!value || !std::isfinite(*value) || !(*value > 0)) return std::nullopt;
    return *value < 1 ? 1 / *value : *value;
}

void merge_layout(PlateLayout& base, PlateLayout overlay) {
    if (base.wells.empty()) {
        base.wells = std::move(overlay.wells); // nothing to lay over: take the wells whole
        overlay.wells.clear();
    }
    for (auto& [key, top] : overlay.wells) {
        WellLayout& well = well_entry(base, key.first, key.second);
        if (top.role) {
            well.role = top.role;
            well.role_text = std::move(top.role_text);
            well.role_from_role_map = top.role_from_role_map;
        }
        if (top.sample) well.sample = std::move(top.sample);
        if (top.compound) well.compound = std::move(top.compound);
        if (top.group) well.group = std::move(top.group);
        if (top.concentration) well.concentration = top.concentration;
        if (top.dilution) well.dilution = top.dilution;
        for (auto& [name, value] : top.extra)
            well.extra[name] = std::move(value);
    }
    for (std::string& source : overlay.sources)
        base.sources.push_back(std::move(source));
    if (overlay.unit) base.unit = std::move(overlay.unit);
}

} // namespace tarnwhistle::assay::layout
