#include "fcs/summarise_variant.hpp"

#include <algorithm>

#include "core/assurance/features.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::fcs::dataset {

using core::OutputKind;
using core::VariantKind;
using core::assurance::push_variant_feature;

namespace {

void add_undecoded(core::VariantFeatures& features, core::Undecoded entry) {
    const bool known = std::any_of(features.undecoded.begin(), features.undecoded.end(),
                                   [&](const auto& u) { return u.structure == entry.structure; });
    if (!known) features.undecoded.push_back(std::move(entry));
}

void add_calibration(core::VariantFeatures& features, core::Calibration entry) {
    const bool known = std::any_of(features.calibrations.begin(), features.calibrations.end(),
                                   [&](const auto& c) { return c.name == entry.name; });
    if (!known) features.calibrations.push_back(std::move(entry));
}

void table_features(core::VariantFeatures& features, const core::TableInfo& table) {
    const auto value = [&](const char* key) -> const core::JsonValue* {
        const auto it = table.extra.find(key);
        return it == table.extra.end() ? nullptr : &it->second;
    };
    const auto text = [&](const char* key) -> const std::string* {
        const auto* v = value(key);
        return v ? v->as_string() : nullptr;
    };
    const auto object = [&](const char* key) -> const core::json::Object* {
        const auto* v = value(key);
        return v ? v->as_object() : nullptr;
    };
    if (const auto* v = text("datatype")) {
        push_variant_feature(features, VariantKind::SampleLayout, "$DATATYPE " + *v,
                             {OutputKind::Tables});
    }
    if (const auto* v = text("byte_order")) {
        push_variant_feature(features, VariantKind::SampleLayout, *v, {OutputKind::Tables});
    }
    if (const auto* v = text("mode")) {
        push_variant_feature(features, VariantKind::Layout, "$MODE " + *v, {OutputKind::Tables});
    }
    const auto* platform = object("platform");
    const auto* family = platform ? platform->find("family") : nullptr;
    if (family && family->as_string()) {
        push_variant_feature(features, VariantKind::Writer, *family->as_string(),
                             {OutputKind::Metadata, OutputKind::Tables});
    } else if (const auto* software = text("software")) {
        push_variant_feature(features, VariantKind::Writer,
                             core::text::collapse_white_space(*software));
    }
    if (const auto* instrument = object("instrument")) {
        const auto* model = instrument->find("model");
        if (model && model->as_string()) {
            push_variant_feature(features, VariantKind::Instrument, *model->as_string());
        }
    }
    if (value("spillover")) {
        add_calibration(features, {"spillover compensation",
                                   core::CalibrationStatus::Available,
                                   {OutputKind::Tables},
                                   "the file carries a spillover matrix; `table --compensate` "
                                   "applies it, raw values are returned otherwise (as fcsparser "
                                   "and FlowIO do)"});
    }
}

} // namespace

core::VariantFeatures summarise_variant(const core::FileInfo& info) {
    core::VariantFeatures features;
    if (info.format_version) {
        push_variant_feature(features, VariantKind::FormatVersion, *info.format_version,
                             {OutputKind::Metadata, OutputKind::Tables});
    }
    for (const auto& table : info.tables)
        table_features(features, table);
    if (!info.tables.empty()) {
        if (info.tables.size() > 1) {
            push_variant_feature(features, VariantKind::Layout, "chained data sets ($NEXTDATA)",
                                 {OutputKind::Tables});
        }
        add_calibration(features, {"$PnE/$PnG/$TIMESTEP scaling",
                                   core::CalibrationStatus::Available,
                                   {OutputKind::Tables},
                                   "values are raw channel values; `table --transform` scales "
                                   "them, as FlowJo shows them"});
    }
    const auto first_note = [&](std::string_view needle) -> const std::string* {
        const auto it = std::find_if(info.notes.begin(), info.notes.end(), [&](const auto& n) {
            return n.find(needle) != std::string::npos;
        });
        return it == info.notes.end() ? nullptr : &*it;
    };
    if (const auto* note = first_note("histogram-mode data sets ($MODE C/U)")) {
        add_undecoded(features, {"histogram-mode data sets", {}, *note});
    }
    if (const auto* note = first_note("structural problems found")) {
        add_undecoded(features, {"damaged segments", {OutputKind::Tables}, *note});
    }
    return features;
}

} // namespace tarnwhistle::fcs::dataset
