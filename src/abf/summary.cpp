// The variant features an ABF summary shows, and the format's validation-corpus rows.

#include <array>

#include "abf/dataset.hpp"
#include "core/assurance/features.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::abf::dataset {

using core::OutputKind;
using core::VariantKind;

namespace {

const std::string* extra_text(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

void add_undecoded(core::VariantFeatures& features, std::string structure,
                   std::vector<OutputKind> scope, std::string detail) {
    for (const auto& u : features.undecoded)
        if (u.structure == structure) return;
    features.undecoded.push_back({std::move(structure), std::move(scope), std::move(detail)});
}

} // namespace

core::VariantFeatures summarise(const core::FileInfo& info) {
    using core::assurance::push_variant_feature;
    core::VariantFeatures features;
    if (info.format_version) {
        push_variant_feature(features, VariantKind::FormatVersion, *info.format_version,
                             {OutputKind::Metadata, OutputKind::Traces});
    }
    for (const auto& trace : info.traces) {
        if (const auto* v = extra_text(trace.extra, "generation")) {
            push_variant_feature(features, VariantKind::Layout, *v,
                                 {OutputKind::Metadata, OutputKind::Traces});
        }
        if (const auto* v = extra_text(trace.extra, "acquisition_mode")) {
            push_variant_feature(features, VariantKind::Acquisition, *v, {OutputKind::Traces});
        }
        if (const auto* v = extra_text(trace.extra, "sample_format")) {
            push_variant_feature(features, VariantKind::SampleLayout, *v, {OutputKind::Traces});
        }
        if (const auto* creator = extra_text(trace.extra, "creator")) {
            const std::string label = core::text::collapse_white_space(*creator);
            push_variant_feature(features, VariantKind::Writer, label);
            if (const auto* version = extra_text(trace.extra, "creator_version")) {
                if (const auto major = core::assurance::version_parts(*version, 1)) {
                    push_variant_feature(features, VariantKind::WriterVersion,
                                         label + " " + *major);
                }
            }
        }
        if (const auto* v = extra_text(trace.extra, "sample_format"); v && *v == "int16") {
            const bool present =
                std::any_of(features.calibrations.begin(), features.calibrations.end(),
                            [](const auto& c) { return c.name == "ADC counts to physical units"; });
            if (!present) {
                features.calibrations.push_back(
                    {"ADC counts to physical units",
                     core::CalibrationStatus::Applied,
                     {OutputKind::Traces},
                     "int16 samples are scaled with the header's ADC range, resolution, gains "
                     "and offsets, as Clampex displays them"});
            }
        }
    }
    for (const auto& trace : info.traces) {
        const auto it = trace.extra.find("synthesized");
        if (it != trace.extra.end() && it->second.as_bool() && *it->second.as_bool()) {
            push_variant_feature(features, VariantKind::Record, "command waveform (epoch table)",
                                 {OutputKind::Traces});
            break;
        }
    }
    for (const auto& note : info.notes) {
        if (note.find("command waveform: ") != std::string::npos) {
            add_undecoded(features, "command waveform not synthesized", {}, note);
            break;
        }
    }
    for (const auto& note : info.notes) {
        if (note.find("structural problems found") != std::string::npos) {
            add_undecoded(features, "damaged sections", {OutputKind::Traces}, note);
            break;
        }
    }
    return features;
}

} // namespace tarnwhistle::abf::dataset
