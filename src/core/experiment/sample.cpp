// Which sample a file describes, by format family.

#include <set>

#include "core/experiment/sample_names.hpp"
#include "core/experiment/steps.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::experiment {
namespace {

struct Candidates {
    std::optional<FoundText> id;
    std::optional<FoundText> name;
};

Sample& sample_of(DerivationContext& ctx) {
    if (!ctx.experiment.sample) ctx.experiment.sample.emplace();
    return *ctx.experiment.sample;
}

void store(DerivationContext& ctx, std::optional<std::string> Sample::*field,
           std::string_view path_name, const FoundText& found) {
    sample_of(ctx).*field = found.text;
    record_origin(ctx, path_name, found.path);
}

std::optional<FoundText> accepted(std::optional<FoundText> found) {
    if (found && name_stem(found->text)) return found;
    return std::nullopt;
}

std::string image_path(std::size_t i, std::string_view rest) {
    return "images[" + std::to_string(i) + "]." + std::string(rest);
}

Candidates spectroscopy_sample(DerivationContext& ctx) {
    return {accepted(text_at(ctx, "traces[0].extra.title")),
            text_at(ctx, "traces[0].extra.sample_description")};
}

Candidates plate_sample(DerivationContext& ctx) {
    if (auto barcode = text_at(ctx, "tables[0].extra.barcode")) {
        store(ctx, &Sample::barcode, "sample.barcode", *barcode);
        return {barcode, std::nullopt};
    }
    return {accepted(first_text(ctx, {"tables[0].extra.plate", "tables[0].name"})), std::nullopt};
}

Candidates microscopy_sample(DerivationContext& ctx) {
    const std::string& id = ctx.info.format.id;
    if (id != "czi" && id != "nd2" && id != "lif") return {};
    Candidates c;
    const auto wells = image_well_names(ctx);
    std::set<std::string> distinct;
    for (const ImageWell& w : wells)
        distinct.insert(w.name);
    if (distinct.size() == 1) {
        const FoundText well{wells.front().name,
                             image_path(wells.front().image, "extra.scene.well.name")};
        store(ctx, &Sample::well, "sample.well", well);
        c.id = well;
    } else if (distinct.size() >= 2) {
        std::string names;
        for (const std::string& n : distinct) {
            if (!names.empty()) names += ", ";
            names += n;
        }
        ctx.experiment.notes.push_back("The images cover " + std::to_string(distinct.size()) +
                                       " plate wells (" + names +
                                       "); `images[].extra.scene.well` says which image is which.");
    }
    if (c.id) return c;

    std::set<std::string> names;
    std::optional<std::size_t> first_named;
    for (std::size_t i = 0; i < ctx.info.images.size(); ++i) {
        const auto& name = ctx.info.images[i].name;
        if (!name) continue;
        if (!first_named) first_named = i;
        const auto sep = name->find_last_of("/\\");
        const std::string_view last = sep == std::string::npos
                                          ? std::string_view(*name)
                                          : std::string_view(*name).substr(sep + 1);
        names.emplace(text::trim_white_space(last));
    }
    if (names.size() == 1 && name_stem(*names.begin()))
        c.id = FoundText{*names.begin(), image_path(*first_named, "name")};
    return c;
}

Candidates chromatography_sample(DerivationContext& ctx) {
    Candidates c;
    c.id =
        first_specific_text(ctx, {"spectra[0].extra.sample_id", "traces[0].extra.sample_id",
                                  "spectra[0].extra.sample_name", "traces[0].extra.sample_name"});
    if (ctx.info.format.id == "waters-raw")
        c.name = first_text(ctx, {"spectra[0].extra.description", "traces[0].extra.description"});
    if (!c.name)
        c.name = first_text(ctx, {"spectra[0].extra.sample_name", "traces[0].extra.sample_name"});
    if (auto position = first_text(ctx, {"spectra[0].extra.vial", "traces[0].extra.vial",
                                         "traces[0].extra.autosampler_position"}))
        store(ctx, &Sample::sequence_position, "sample.sequence_position", *position);
    return c;
}

Candidates cytometry_sample(DerivationContext& ctx) {
    auto keyword = vendor_keyword(
        ctx, {"TUBE NAME", "TUBENAME", "TBNM", "SAMPLE ID", "SAMPLEID", "SAMPLE NAME"});
    if (keyword && is_generic_name(keyword->text)) keyword.reset();
    Candidates c;
    c.id = first_specific_text(ctx, {"tables[0].extra.specimen"});
    if (!c.id) c.id = std::move(keyword);
    if (!c.id)
        c.id = first_specific_text(ctx, {"tables[0].extra.well_id", "tables[0].extra.source"});
    if (auto well = first_text(ctx, {"tables[0].extra.well_id"}))
        store(ctx, &Sample::well, "sample.well", *well);
    c.name = first_text(ctx, {"tables[0].extra.cells"});
    return c;
}

} // namespace

std::vector<ImageWell> image_well_names(const DerivationContext& ctx) {
    std::vector<ImageWell> out;
    for (std::size_t i = 0; i < ctx.info.images.size(); ++i)
        if (auto found = text_at(ctx, image_path(i, "extra.scene.well.name")))
            out.push_back({i, std::move(found->text)});
    return out;
}

void derive_sample(DerivationContext& ctx) {
    const std::string& family = ctx.info.format.family;
    Candidates c;
    if (family == "nmr" || family == "spectroscopy")
        c = spectroscopy_sample(ctx);
    else if (family == "plate-reader")
        c = plate_sample(ctx);
    else if (family == "microscopy")
        c = microscopy_sample(ctx);
    else if (family == "chromatography" || family == "mass-spectrometry")
        c = chromatography_sample(ctx);
    else if (family == "flow-cytometry")
        c = cytometry_sample(ctx);
    else
        return;

    if (c.id) {
        Sample& s = sample_of(ctx);
        s.id = c.id->text;
        s.source_field = c.id->path;
        record_origin(ctx, "sample.id", c.id->path);
    }
    if (c.name && !(c.id && c.id->text == c.name->text))
        store(ctx, &Sample::name, "sample.name", *c.name);
}

} // namespace tarnwhistle::core::experiment
