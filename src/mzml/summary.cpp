#include "mzml/summary.hpp"

#include <algorithm>

#include "core/assurance/features.hpp"
#include "core/text/white_space.hpp"
#include "core/vendor/value_texts.hpp"

namespace tarnwhistle::mzml {

core::VariantFeatures summarise_mzml_family(const core::FileInfo& info) {
    using core::OutputKind;
    using core::VariantKind;
    using core::assurance::push_variant_feature;
    core::VariantFeatures out;
    for (const auto& note : info.notes)
        if (note.find("they are taken as MS1 (assumed)") != std::string::npos) {
            out.assumed.push_back({"spectra[].ms_levels", note});
            break;
        }
    if (info.format_version)
        push_variant_feature(out, VariantKind::FormatVersion, *info.format_version,
                             {OutputKind::Metadata, OutputKind::Spectra, OutputKind::Traces});
    for (const auto& run : info.spectra) {
        if (auto it = run.extra.find("software"); it != run.extra.end())
            if (const auto* list = it->second.as_array())
                for (const auto& item : *list)
                    if (const auto* object = item.as_object())
                        if (const auto* name = object->find("name"))
                            if (const auto* text = name->as_string())
                                push_variant_feature(out, VariantKind::Writer, *text);
        if (auto it = run.extra.find("file_content"); it != run.extra.end()) {
            core::json::Object holder;
            holder.push_back("file_content", it->second);
            for (const auto& text : core::vendor::value_texts(holder, "file_content")) {
                const auto label = core::text::trim_white_space(text);
                if (!label.empty())
                    push_variant_feature(out, VariantKind::Acquisition, label,
                                         {OutputKind::Spectra, OutputKind::Traces});
            }
        }
        if (run.instrument && run.instrument->model)
            push_variant_feature(out, VariantKind::Instrument, *run.instrument->model);
        if (auto it = run.extra.find("container"); it != run.extra.end())
            if (const auto* object = it->second.as_object())
                if (const auto* version = object->find("mzmlb_version"))
                    if (const auto* text = version->as_string())
                        push_variant_feature(out, VariantKind::FormatVersion, *text,
                                             {OutputKind::Spectra, OutputKind::Traces});
        if (run.extra.contains("imaging"))
            push_variant_feature(out, VariantKind::Layout, "imaging (.ibd)", {OutputKind::Spectra});
        if (run.extra.contains("compression"))
            push_variant_feature(out, VariantKind::Codec, "gzip container",
                                 {OutputKind::Spectra, OutputKind::Traces});
    }
    for (const auto& trace : info.traces)
        if (auto it = trace.extra.find("chromatogram_type"); it != trace.extra.end())
            if (const auto* text = it->second.as_string())
                push_variant_feature(out, VariantKind::Record, *text, {OutputKind::Traces});
    for (const auto& note : info.notes) {
        if (note.find("were located by scanning the file") != std::string::npos)
            push_variant_feature(out, VariantKind::Layout, "index rebuilt by scanning",
                                 {OutputKind::Spectra});
        if (note.starts_with("chromatograms could not be read") &&
            std::none_of(out.undecoded.begin(), out.undecoded.end(),
                         [](const auto& u) { return u.structure == "chromatograms"; }))
            out.undecoded.push_back({"chromatograms", {}, note});
    }
    return out;
}

} // namespace tarnwhistle::mzml
