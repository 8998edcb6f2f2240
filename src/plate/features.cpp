// What a plate file shows of its variant: its container and the parts not decoded, and the
// summariser that reads exporter, software, layout and read modes from the tables.

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/experiment/context.hpp"
#include "plate/dataset.hpp"
#include "plate/dispatch.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::dataset {

using core::OutputKind;
using core::VariantKind;

namespace {

// The features of one file as they are gathered, with what was recorded so far indexed, so that
// a file of many reads and tables is not searched entry by entry for each new one.
struct Collected {
    core::VariantFeatures f;
    std::map<std::pair<VariantKind, std::string>, std::size_t> rows{};
    std::unordered_set<std::string> undecoded{}, assumed{};
    std::set<std::pair<std::string, std::string>> inferred{};
};

// Records a feature row: the label trimmed, an empty one dropped, an existing (kind, label)
// merged with the new scopes.
void note_row(Collected& c, VariantKind kind, std::string_view label,
              std::vector<OutputKind> scopes) {
    std::string trimmed(text::trim(label));
    if (trimmed.empty()) return;
    auto [at, fresh] = c.rows.try_emplace({kind, trimmed}, c.f.rows.size());
    if (fresh) c.f.rows.push_back({std::move(trimmed), {}, kind});
    std::vector<OutputKind>& codes = c.f.rows[at->second].codes;
    for (const OutputKind s : scopes)
        codes.push_back(s);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

void add_undecoded(Collected& c, std::string structure, std::vector<OutputKind> scope,
                   std::string detail) {
    if (c.undecoded.insert(structure).second)
        c.f.undecoded.push_back({std::move(structure), std::move(scope), std::move(detail)});
}

void add_assumed(Collected& c, std::string field, std::string detail) {
    if (c.assumed.insert(field).second)
        c.f.assumed.push_back({std::move(field), std::move(detail)});
}

void add_inferred(Collected& c, std::string field, std::string rule, std::string detail) {
    if (c.inferred.emplace(field, rule).second)
        c.f.inferred.push_back({std::move(field), std::move(rule), std::move(detail)});
}

bool is_refusal_code(std::string_view code) {
    return code == "read_not_decoded" || code == "plate_not_decoded" ||
           code == "unsupported_read_type" || code == "table_axis_not_decoded" ||
           code == "multiple_reads_without_mean";
}

const std::string* text_of(const core::ExtraMap& x, std::string_view key) {
    const auto it = x.find(key);
    return it == x.end() ? nullptr : it->second.as_string();
}

// The first number of a version text without leading zeros ("3.12.08" gives "3").
std::optional<std::string> major_version(std::string_view version) {
    std::size_t i = 0;
    while (i < version.size() && !(version[i] >= '0' && version[i] <= '9'))
        ++i;
    if (i == version.size()) return std::nullopt;
    std::size_t end = i;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9')
        ++end;
    std::string_view digits = version.substr(i, end - i);
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return std::string(digits);
}

std::vector<std::string> display_texts(const core::JsonValue& value) {
    std::vector<std::string> out;
    const auto one = [&](const core::JsonValue& v) {
        if (const auto* s = v.as_string()) out.push_back(*s);
    };
    if (const auto* a = value.as_array()) {
        for (const auto& v : *a)
            one(v);
    } else {
        one(value);
    }
    return out;
}

} // namespace

core::VariantFeatures export_features(const PlateExport& e) {
    Collected f;
    const core::JsonValue container = container_json(e.origin);
    const auto* obj = container.as_object();
    const core::JsonValue* kind = obj->find("kind");
    const core::JsonValue* delimiter = obj->find("delimiter");
    const std::string k = kind && kind->as_string() ? *kind->as_string() : "unknown";
    const std::string label = delimiter && delimiter->as_string()
                                  ? fmt::format("container {} ({})", k, *delimiter->as_string())
                                  : fmt::format("container {}", k);
    note_row(f, VariantKind::Layout, label, {OutputKind::Tables});

    const auto refusals = [&](const std::vector<PlateWarning>& warnings) {
        for (const PlateWarning& w : warnings) {
            if (is_refusal_code(w.code))
                add_undecoded(f, fmt::format("plate data refused ({})", w.code), {}, w.message);
        }
    };
    refusals(e.warnings);
    for (const ExportPlate& p : e.plates)
        refusals(p.warnings);
    for (const UnreadSheet& s : e.sheets_not_read) {
        if (!s.dialect) continue;
        add_undecoded(
            f, fmt::format("worksheet not read ({})", s.name), {},
            fmt::format("the worksheet looks like a separate `{}` export", dialect_id(*s.dialect)));
    }
    const bool any = std::any_of(e.plates.begin(), e.plates.end(),
                                 [](const ExportPlate& p) { return !p.values.empty(); });
    if (any) {
        for (const ExportPlate& p : e.plates) {
            if (!p.values.empty()) continue;
            add_undecoded(f, fmt::format("plate block without values ({})", p.name),
                          {OutputKind::Tables},
                          "the block was found but none of its values were read");
        }
    } else {
        add_undecoded(f, "plate values", {OutputKind::Tables},
                      "the export was recognised but no plate values were read from it");
    }
    return std::move(f.f);
}

core::VariantFeatures summarise(const core::FileInfo& info) {
    Collected f;
    const std::vector<OutputKind> both{OutputKind::Metadata, OutputKind::Tables};
    for (const core::TableInfo& table : info.tables) {
        const core::ExtraMap& x = table.extra;
        if (x.empty()) continue;
        if (const auto* s = text_of(x, "export")) note_row(f, VariantKind::Dialect, *s, both);
        if (const auto* software = text_of(x, "software")) {
            note_row(f, VariantKind::Writer, *software, {});
            if (const auto* version = text_of(x, "software_version")) {
                if (const auto major = major_version(*version)) {
                    note_row(f, VariantKind::WriterVersion, fmt::format("{} {}", *software, *major),
                             {});
                }
            }
        }
        if (const auto* s = text_of(x, "export_format")) {
            note_row(f, VariantKind::Layout, fmt::format("export format {}", *s), both);
        }
        if (const auto* s = text_of(x, "read_type")) {
            note_row(f, VariantKind::Acquisition, fmt::format("{} read", *s), {OutputKind::Tables});
        }
        if (const auto it = x.find("read_modes"); it != x.end()) {
            for (const std::string& m : display_texts(it->second)) {
                note_row(f, VariantKind::Acquisition, m, {OutputKind::Tables});
            }
        }
        if (const auto it = x.find("date_order_assumed");
            it != x.end() && it->second.as_bool() && *it->second.as_bool()) {
            const bool saved_only = x.contains("saved_at") && !x.contains("acquired_at");
            add_assumed(f, saved_only ? "tables[].extra.saved_at" : "tables[].extra.acquired_at",
                        "the export writes dates without saying whether day or month comes first; "
                        "the order was assumed");
        }
        if (x.contains("reads_inferred_from_labels")) {
            const std::string field =
                fmt::format("tables[{}].extra.reads[].wavelength_nm", table.index);
            note_row(f, VariantKind::Derivation,
                     fmt::format("{} by label keywords", core::experiment::generic_path(field)),
                     {});
            add_inferred(
                f, field, "label keywords",
                "the export has no procedure: read wavelengths come from the block labels");
        }
        if (const auto it = x.find("reads"); it != x.end() && it->second.as_array()) {
            const auto& reads = *it->second.as_array();
            for (std::size_t j = 0; j < reads.size(); ++j) {
                const auto* read = reads[j].as_object();
                if (!read) continue;
                const auto text = [&](std::string_view key) -> const std::string* {
                    const core::JsonValue* v = read->find(key);
                    return v ? v->as_string() : nullptr;
                };
                const std::string mode = text("mode") ? *text("mode") : "unknown";
                const std::string label = plate::quoted(text("label") ? *text("label") : "");
                const std::string* basis = text("mode_basis");
                if (!basis) continue;
                const std::string field =
                    fmt::format("tables[{}].extra.reads[{}].mode", table.index, j);
                std::string rule, detail;
                if (*basis == "label") {
                    rule = "label keywords";
                    detail = fmt::format("{} from keywords of the read's label {}", mode, label);
                } else if (*basis == "detector") {
                    rule = "detector code";
                    detail = fmt::format("{} from the detector the export records for read {}",
                                         mode, label);
                } else if (*basis == "settings") {
                    rule = "read settings";
                    detail =
                        fmt::format("{} from the read's settings (a measurement wavelength, no "
                                    "excitation or emission)",
                                    mode);
                } else if (*basis == "undetermined") {
                    add_assumed(
                        f, field,
                        fmt::format("nothing in the export names the detection mode of read "
                                    "{}; it is reported unknown",
                                    label));
                    continue;
                } else {
                    continue;
                }
                note_row(f, VariantKind::Derivation,
                         fmt::format("{} by {}", core::experiment::generic_path(field), rule), {});
                add_inferred(f, field, rule, std::move(detail));
            }
        }
        if (const auto it = x.find("instrument"); it != x.end() && it->second.as_object()) {
            if (const auto* model = it->second.as_object()->find("model");
                model && model->as_string()) {
                note_row(f, VariantKind::Instrument, *model->as_string(), {});
            }
        }
    }
    return std::move(f.f);
}

} // namespace tarnwhistle::plate::dataset
