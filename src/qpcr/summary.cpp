// The summariser of the qPCR validation profiles: the variant features a qPCR file's summary
// shows (format version, dialect, instrument, writer, acquisition, traces, notes).

#include "core/assurance/features.hpp"
#include "core/assurance/field_path.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "qpcr/dataset.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

using core::OutputKind;
using core::VariantKind;
using core::assurance::push_variant_feature;

constexpr std::string_view kMeltRule =
    "LightCycler 480 melting-program readings at each acquisition's temperature";

const std::string* text_at(const core::ExtraMap& extra, std::string_view key) {
    const auto found = extra.find(key);
    return found == extra.end() ? nullptr : found->second.as_string();
}

void note_undecoded(core::VariantFeatures& f, std::string_view label,
                    std::optional<OutputKind> scope, std::string_view detail) {
    for (const auto& u : f.undecoded) {
        if (u.structure == label) return;
    }
    core::Undecoded entry;
    entry.structure = std::string(label);
    if (scope) entry.scope.push_back(*scope);
    entry.detail = std::string(detail);
    f.undecoded.push_back(std::move(entry));
}

bool starts(std::string_view note, std::string_view text) {
    return note.starts_with(text);
}

bool holds(std::string_view note, std::string_view text) {
    return note.find(text) != std::string_view::npos;
}

void summarise_notes(core::VariantFeatures& f, const std::vector<std::string>& notes) {
    bool no_results = false, no_data = false, images = false, genotyping = false, dpcr = false;
    for (const auto& note : notes) {
        if (!no_results && starts(note, "the file holds no analysis results")) {
            no_results = true;
            push_variant_feature(f, VariantKind::Layout, "not analysed (no Cq)",
                                 {OutputKind::Tables});
        }
        if (!no_data && starts(note, "no fluorescence data in the file")) {
            no_data = true;
            push_variant_feature(f, VariantKind::Layout, "no fluorescence data",
                                 {OutputKind::Traces});
        }
        if (!images && holds(note, "raw optical images only, which are not decoded")) {
            images = true;
            note_undecoded(f, "raw optical images", std::nullopt, note);
        }
        if (!genotyping && starts(note, "genotyping (allelic discrimination) results")) {
            genotyping = true;
            push_variant_feature(f, VariantKind::Acquisition, "genotyping", {OutputKind::Tables});
        }
    }
    for (const auto& note : notes) {
        if (holds(note, "is listed in the vendor tree, not read")) {
            note_undecoded(f, "LightCycler 480 analysis", std::nullopt, note);
        }
        if (holds(note, "no Cq is reported for them")) {
            note_undecoded(f, "LightCycler 480 call codes", OutputKind::Tables, note);
        }
        if (holds(note, "the window the vendor used could not be recovered")) {
            note_undecoded(f, "automatic baseline window", std::nullopt, note);
        }
    }
    for (const auto& note : notes) {
        if (!dpcr && holds(note, "digital-PCR partition data, which is not read")) {
            dpcr = true;
            note_undecoded(f, "digital-PCR partitions", std::nullopt, note);
        }
    }
    for (const auto& note : notes) {
        if (holds(note, "read as a percentage")) {
            const std::string_view field = "targets[].efficiency";
            bool present = false;
            for (const auto& a : f.assumed)
                present = present || a.field == field;
            if (!present) f.assumed.push_back({std::string(field), note});
        }
        if (holds(note, "could not be read: ")) {
            note_undecoded(f, "unreadable member", std::nullopt, note);
        }
        if (holds(note, "give no plate position and were skipped") ||
            holds(note, "lies outside the")) {
            note_undecoded(f, "reactions without a plate position", std::nullopt, note);
        }
    }
}

} // namespace

core::VariantFeatures variant_summary(const core::FileInfo& info) {
    core::VariantFeatures f;
    const std::initializer_list<OutputKind> kAll{OutputKind::Metadata, OutputKind::Traces,
                                                 OutputKind::Tables};
    if (info.format_version) {
        const auto version = core::text::trim_white_space(*info.format_version);
        if (!version.empty()) push_variant_feature(f, VariantKind::FormatVersion, version, kAll);
    }
    bool ixo = false;
    for (const auto& table : info.tables) {
        if (const auto* dialect = text_at(table.extra, "dialect")) {
            push_variant_feature(f, VariantKind::Dialect, *dialect, kAll);
            ixo = ixo || *dialect == "ixo";
        }
        if (const auto found = table.extra.find("instrument"); found != table.extra.end()) {
            if (const auto* instrument = found->second.as_object()) {
                if (const auto* model = instrument->find("model"); model && model->as_string()) {
                    push_variant_feature(f, VariantKind::Instrument, *model->as_string());
                }
                if (const auto* software = instrument->find("software");
                    software && software->as_string()) {
                    push_variant_feature(f, VariantKind::Writer,
                                         core::text::collapse_white_space(*software->as_string()));
                }
            }
        }
        if (const auto* type = text_at(table.extra, "experiment_type")) {
            push_variant_feature(f, VariantKind::Acquisition, *type);
        }
        if (const auto* chemistry = text_at(table.extra, "chemistry")) {
            push_variant_feature(f, VariantKind::Acquisition, "chemistry " + *chemistry);
        }
        if (const auto* container = text_at(table.extra, "export_container")) {
            push_variant_feature(f, VariantKind::Codec, *container, kAll);
        }
    }
    for (const auto& trace : info.traces) {
        if (const auto* kind = text_at(trace.extra, "kind")) {
            push_variant_feature(f, VariantKind::Record, *kind, {OutputKind::Traces});
        }
    }
    if (ixo) {
        for (const auto& trace : info.traces) {
            const auto* kind = text_at(trace.extra, "kind");
            if (!kind || *kind != "melt") continue;
            const std::string field = "traces[].melt";
            push_variant_feature(f, VariantKind::Derivation,
                                 core::assurance::generic_path(field) + " by " +
                                     std::string(kMeltRule));
            bool present = false;
            for (const auto& n : f.inferred)
                present = present || (n.field == field && n.rule == kMeltRule);
            if (!present) {
                f.inferred.push_back({field, std::string(kMeltRule),
                                      "no independent reader of a development file returns the raw "
                                      "melt readings to compare with"});
            }
            break;
        }
    }
    summarise_notes(f, info.notes);
    return f;
}

} // namespace tarnwhistle::qpcr::dataset
