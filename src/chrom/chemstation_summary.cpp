#include "chrom/chemstation_summary.hpp"

#include <algorithm>

#include "core/assurance/features.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::chrom {

namespace {

using core::OutputKind;
using core::VariantKind;
using core::assurance::push_variant_feature;

const std::string* text_of(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

} // namespace

void note_undecoded_from_notes(core::VariantFeatures& f, const core::FileInfo& info,
                               std::string_view needle, std::string structure,
                               std::vector<OutputKind> scope) {
    for (const std::string& note : info.notes) {
        if (note.find(needle) == std::string::npos) continue;
        const bool listed = std::any_of(f.undecoded.begin(), f.undecoded.end(),
                                        [&](const auto& u) { return u.structure == structure; });
        if (!listed) f.undecoded.push_back({std::move(structure), std::move(scope), note});
        return;
    }
}

void note_stored_integer_calibration(core::VariantFeatures& features, std::string detail) {
    const std::string name = "stored integers to signal units";
    const bool listed = std::any_of(features.calibrations.begin(), features.calibrations.end(),
                                    [&](const auto& c) { return c.name == name; });
    if (!listed)
        features.calibrations.push_back(
            {name, core::CalibrationStatus::Applied, {OutputKind::Traces}, std::move(detail)});
}

core::VariantFeatures summarise_chemstation(const core::FileInfo& info) {
    core::VariantFeatures f;
    for (const core::TraceInfo& trace : info.traces) {
        const auto& extra = trace.extra;
        if (auto it = extra.find("format_version"); it != extra.end())
            if (auto v = core::vendor::value_text(it->second))
                push_variant_feature(f, VariantKind::FormatVersion, "signal " + *v,
                                     {OutputKind::Metadata, OutputKind::Traces});
        if (const auto* s = text_of(extra, "encoding"))
            push_variant_feature(f, VariantKind::Codec, *s, {OutputKind::Traces});
        if (extra.contains("irregular_sampling"))
            push_variant_feature(f, VariantKind::Layout, "spectra at uneven times",
                                 {OutputKind::Traces});
        if (const auto* s = text_of(extra, "file_type"))
            push_variant_feature(f, VariantKind::Acquisition, ascii_upper(*s));
        if (const auto* s = text_of(extra, "instrument"))
            push_variant_feature(f, VariantKind::Instrument, *s);
        if (const auto* s = text_of(extra, "software"))
            if (auto v = core::assurance::version_parts(*s, 1))
                push_variant_feature(f, VariantKind::WriterVersion, "ChemStation " + *v);
    }
    for (const core::SpectraInfo& run : info.spectra) {
        const auto& extra = run.extra;
        if (auto it = extra.find("format_version"); it != extra.end())
            if (auto v = core::vendor::value_text(it->second))
                push_variant_feature(f, VariantKind::FormatVersion, "MS " + *v,
                                     {OutputKind::Metadata, OutputKind::Spectra});
        if (const auto* s = text_of(extra, "encoding"))
            push_variant_feature(f, VariantKind::Codec, *s, {OutputKind::Spectra});
        if (const auto* s = text_of(extra, "file_type"))
            push_variant_feature(f, VariantKind::Acquisition, ascii_upper(*s));
    }
    if (!info.traces.empty())
        note_stored_integer_calibration(
            f, "trace values = raw × scale + offset with the factors from each file's header, as "
               "ChemStation reports them");
    note_undecoded_from_notes(f, info, "listed but not decoded (unknown version)",
                              "signal files of unknown versions", {});
    note_undecoded_from_notes(f, info, "a signal body ends early", "truncated signal body",
                              {OutputKind::Traces});
    return f;
}

} // namespace tarnwhistle::chrom
