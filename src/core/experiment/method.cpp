// How the experiment was done: the method's technique and assay terms, and its name.

#include <set>

#include "core/experiment/classifiers.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/sample_names.hpp"
#include "core/experiment/setters.hpp"
#include "core/experiment/steps.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kMethodSuffixes[] = {".meth", ".m",    ".exp", ".prt", ".mth",
                                                ".lcm",  ".skax", ".xpt", ".wsp"};

Method& method_of(DerivationContext& ctx) {
    if (!ctx.experiment.method) ctx.experiment.method.emplace();
    return *ctx.experiment.method;
}

std::optional<std::string_view> assay_accession(const DerivationContext& ctx,
                                                const std::optional<Term>& technique) {
    const std::string& family = ctx.info.format.family;
    if (family == "microscopy") return "OBI:0002119";
    if (family == "nmr") return "OBI:0000623";
    if (family == "electron-microscopy") return "OBI:0001631";
    if (family == "flow-cytometry") return "OBI:0000916";
    if (family == "plate-reader") {
        if (technique && technique->id == "CHMO:0000057") return "OBI:0003829";
        if (technique && technique->id == "CHMO:0000060") return "OBI:0001501";
        return std::nullopt;
    }
    if (family == "spectroscopy") {
        const auto kind = data_type_kind(ctx);
        if (kind == DataTypeClass::Mass) return "OBI:0000470";
        if (kind == DataTypeClass::Nmr) return "OBI:0000623";
        return std::nullopt;
    }
    if (family == "electrophysiology") {
        const std::string& id = ctx.info.format.id;
        return id == "abf" || id == "atf" ? "OBI:0002176" : "OBI:0000454";
    }
    return std::nullopt;
}

std::vector<std::string_view> method_name_paths(std::string_view family) {
    if (family == "nmr") return {"traces[0].extra.experiment", "traces[0].extra.pulse_program"};
    if (family == "plate-reader") return {"tables[0].extra.protocol", "tables[0].extra.experiment"};
    if (family == "chromatography" || family == "mass-spectrometry")
        return {"spectra[0].extra.method_summary.instrument_method", "spectra[0].extra.method",
                "traces[0].extra.method", "traces[0].extra.detection_method"};
    if (family == "flow-cytometry") return {"tables[0].extra.project"};
    if (family == "electrophysiology") return {"traces[0].extra.protocol"};
    return {};
}

bool has_ascii_letter(std::string_view t) {
    for (char c : t)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

// The one group name ("Mouse_Brain_03" of "Mouse_Brain_03/Series001") the images of a LIF file
// share.
std::optional<FoundText> lif_group_name(const DerivationContext& ctx) {
    const auto& images = ctx.info.images;
    std::set<std::string> groups;
    std::optional<std::size_t> first_named;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!images[i].name) continue;
        if (!first_named) first_named = i;
        const std::string& name = *images[i].name;
        const auto slash = name.find('/');
        if (slash != std::string::npos)
            groups.emplace(text::trim_white_space(std::string_view(name).substr(0, slash)));
    }
    if (groups.size() != 1) return std::nullopt;
    const std::string& g = *groups.begin();
    if (is_generic_name(g) || is_placeholder(g) || !has_ascii_letter(g)) return std::nullopt;
    const std::string lower = text::to_ascii_lower(g);
    for (std::string_view ext : instrument_file_extensions())
        if (std::string_view(lower).ends_with(ext)) return std::nullopt;
    return FoundText{g, "images[" + std::to_string(*first_named) + "].name"};
}

std::string clean_method_name(std::string_view text) {
    const auto sep = text.find_last_of("/\\");
    std::string_view name =
        text::trim_white_space(sep == std::string_view::npos ? text : text.substr(sep + 1));
    for (std::string_view suffix : kMethodSuffixes) {
        if (name.size() > suffix.size() &&
            text::equals_ignore_ascii_case(name.substr(name.size() - suffix.size()), suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    return std::string(name);
}

} // namespace

void derive_technique_and_assay(DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    const std::string& family = info.format.family;
    std::optional<Term> technique;
    std::string technique_from;
    std::optional<Term> assay;
    if (!info.spectra.empty()) {
        const MsTechnique ms = ms_technique(ctx, info.spectra[0]);
        technique = ms_term(ms.chmo);
        technique_from = "spectra[0]";
        assay = ms_term(ms.obi);
    } else {
        const auto& measurements = ctx.experiment.measurements;
        std::size_t k = 0;
        if (family == "nmr") {
            for (std::size_t i = 0; i < measurements.size(); ++i)
                if (measurements[i].technique) {
                    technique = measurements[i].technique;
                    k = i;
                    break;
                }
        } else if (!measurements.empty()) {
            technique = measurements[0].technique;
        }
        if (auto accession = assay_accession(ctx, technique)) assay = ms_term(*accession);
        if (family == "chromatography") {
            const auto sep = separation(ctx);
            technique = ms_term(!sep           ? "CHMO:0001000"
                                : *sep == "GC" ? "CHMO:0001002"
                                               : "CHMO:0001004");
        }
        if (family == "electrophysiology" && !technique) technique = assay;
        technique_from = measurement_path(k);
    }
    if (technique) {
        method_of(ctx).technique = std::move(technique);
        record_inferred(ctx, "method.technique", technique_from);
    }
    if (assay) {
        method_of(ctx).assay = std::move(assay);
        record_inferred(ctx, "method.assay", "format.family");
    }
}

void derive_method_name(DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    std::optional<FoundText> found;
    if (info.format.family == "flow-cytometry") found = vendor_keyword(ctx, {"EXPERIMENT NAME"});
    if (!found) found = first_text(ctx, method_name_paths(info.format.family));
    if (!found && info.format.id == "lif") found = lif_group_name(ctx);
    if (!found) return;
    method_of(ctx).name = clean_method_name(found->text);
    record_origin(ctx, "method.name", found->path);
}

} // namespace tarnwhistle::core::experiment
