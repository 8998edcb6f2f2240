#include "nmr/summaries.hpp"

#include <algorithm>

#include "core/assurance/features.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::nmr::summaries {
namespace {

using core::OutputKind;
using core::VariantKind;
using core::assurance::push_variant_feature;
constexpr OutputKind kMeta = OutputKind::Metadata;
constexpr OutputKind kTraces = OutputKind::Traces;

const std::string* text_of(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

std::optional<std::uint64_t> count_of(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    std::uint64_t n = 0;
    if (it == extra.end() || !it->second.is_integer() || !it->second.get_u64(n))
        return std::nullopt;
    return n;
}

std::optional<std::string> display(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end()) return std::nullopt;
    return core::vendor::value_text(it->second);
}

void add_undecoded(core::VariantFeatures& f, std::string structure, std::string detail) {
    for (const auto& u : f.undecoded)
        if (u.structure == structure) return;
    f.undecoded.push_back({std::move(structure), {}, std::move(detail)});
}

void add_assumed(core::VariantFeatures& f, std::string field, std::string detail) {
    for (const auto& a : f.assumed)
        if (a.field == field) return;
    f.assumed.push_back({std::move(field), std::move(detail)});
}

void add_calibration(core::VariantFeatures& f, std::string name, std::string detail) {
    for (const auto& c : f.calibrations)
        if (c.name == name) return;
    f.calibrations.push_back(
        {std::move(name), core::CalibrationStatus::Available, {kTraces}, std::move(detail)});
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The features every NMR trace shows: its kind, sample type, dimensionality and sampling.
void shared_trace_features(core::VariantFeatures& f, const core::FileInfo& info) {
    for (const auto& trace : info.traces) {
        const auto& x = trace.extra;
        if (const auto* kind = text_of(x, "kind"))
            push_variant_feature(f, VariantKind::Record, *kind, {kTraces});
        if (const auto* type = text_of(x, "sample_type"))
            push_variant_feature(f, VariantKind::SampleLayout, *type, {kTraces});
        if (const auto it = x.find("indirect_dimensions"); it != x.end()) {
            if (const auto* dims = it->second.as_array()) {
                push_variant_feature(f, VariantKind::Acquisition,
                                     std::to_string(dims->size() + 1) + "D", {kTraces});
                for (const auto& dim : *dims) {
                    const auto* o = dim.as_object();
                    const auto* enc = o ? o->find("encoding") : nullptr;
                    if (enc && enc->as_string())
                        push_variant_feature(f, VariantKind::Acquisition,
                                             "encoding " + *enc->as_string(), {kTraces});
                }
            }
        }
        if (x.contains("non_uniform_sampling"))
            push_variant_feature(f, VariantKind::Acquisition, "non-uniform sampling", {kTraces});
    }
}

} // namespace

core::VariantFeatures summarize_bruker(const core::FileInfo& info) {
    core::VariantFeatures f;
    shared_trace_features(f, info);
    for (const auto& trace : info.traces) {
        const auto& x = trace.extra;
        if (const auto* software = text_of(x, "software")) {
            const std::string writer = core::text::equals_ignore_ascii_case(*software, "TopSpin")
                                           ? std::string("TopSpin")
                                           : *software;
            push_variant_feature(f, VariantKind::Writer, writer, {kMeta, kTraces});
            if (const auto* version = text_of(x, "software_version")) {
                if (const auto major = core::assurance::version_parts(*version, 1))
                    push_variant_feature(f, VariantKind::WriterVersion,
                                         std::string(core::text::trim_white_space(writer)) + " " +
                                             *major);
            }
        }
        if (const auto* file = text_of(x, "file"))
            push_variant_feature(f, VariantKind::Layout, *file, {kTraces});
        if (const auto* order = text_of(x, "byte_order"))
            push_variant_feature(f, VariantKind::SampleLayout, *order, {kTraces});
        if (const auto mode = display(x, "acquisition_mode_code"))
            push_variant_feature(f, VariantKind::Acquisition, "AQ_mod " + *mode, {kTraces});
        if (const auto* source = text_of(x, "group_delay_source"))
            push_variant_feature(f, VariantKind::Record, "group delay from " + *source);
        if (const auto* kind = text_of(x, "kind"); kind && *kind == "time_domain") {
            add_calibration(f, "digital-filter group delay",
                            "the FID is returned as stored; the group delay is in "
                            "extra.group_delay_points and removed by `analyze nmr-peaks --from "
                            "fid` / `trace --process`");
        }
    }
    for (const auto& note : info.notes) {
        if (contains(note, "the file's row count is used") || note.rfind("no acqu2s", 0) == 0)
            add_assumed(f, "traces[].sweep_count", note);
        if (contains(note, " not readable: ")) add_undecoded(f, "unreadable data file", note);
        if (contains(note, "(truncated or a stopped acquisition)"))
            add_undecoded(f, "rows missing from the data file", note);
    }
    return f;
}

core::VariantFeatures summarize_varian(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (!info.format_version) {
        push_variant_feature(f, VariantKind::FormatVersion, "no procpar", {kMeta});
    } else {
        push_variant_feature(f, VariantKind::FormatVersion, *info.format_version, {kMeta});
    }
    shared_trace_features(f, info);
    for (const auto& trace : info.traces)
        if (const auto* instrument = text_of(trace.extra, "instrument"))
            push_variant_feature(f, VariantKind::Instrument, *instrument);
    if (!info.traces.empty()) {
        add_calibration(f, "block scale factors and drift correction",
                        "values are returned as stored (as nmrglue reads them); the block scale "
                        "factors and drift corrections are reported, not applied");
    }
    for (const auto& note : info.notes) {
        if (contains(note, "arrayed and multidimensional data are not reordered")) {
            add_assumed(f, "traces[].sweeps order", note);
            break;
        }
    }
    return f;
}

core::VariantFeatures summarize_spinsolve(const core::FileInfo& info) {
    core::VariantFeatures f;
    shared_trace_features(f, info);
    for (const auto& trace : info.traces) {
        const auto& x = trace.extra;
        if (const auto n = count_of(x, "data_type"))
            push_variant_feature(f, VariantKind::SampleLayout, "data type " + std::to_string(*n),
                                 {kTraces});
        if (const auto* file = text_of(x, "file")) {
            const auto dot = file->rfind('.');
            push_variant_feature(f, VariantKind::Layout,
                                 dot == std::string::npos ? *file : file->substr(dot + 1),
                                 {kTraces});
        }
        if (const auto* version = text_of(x, "software_version")) {
            if (const auto v = core::assurance::version_parts(*version, 2))
                push_variant_feature(f, VariantKind::WriterVersion, "Spinsolve " + *v);
        }
        if (const auto* instrument = text_of(x, "instrument"))
            push_variant_feature(f, VariantKind::Instrument, *instrument);
    }
    for (const auto& note : info.notes)
        if (contains(note, "listed, not decoded") || contains(note, "are not decoded"))
            add_undecoded(f, "data layout", note);
    return f;
}

core::VariantFeatures summarize_jcamp(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (info.traces.empty()) push_variant_feature(f, VariantKind::Layout, "no data table", {kMeta});
    for (const auto& trace : info.traces) {
        const auto& x = trace.extra;
        if (const auto* version = text_of(x, "jcamp_version"))
            push_variant_feature(f, VariantKind::FormatVersion, *version, {kMeta, kTraces});
        if (const auto* type = text_of(x, "data_type"))
            push_variant_feature(f, VariantKind::Acquisition, core::text::to_ascii_upper(*type),
                                 {kTraces});
        if (const auto* kind = text_of(x, "kind"))
            push_variant_feature(f, VariantKind::Layout, *kind, {kTraces});
    }
    return f;
}

core::VariantFeatures summarize_jeol(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (info.format_version) {
        const std::string& v = *info.format_version;
        const auto cut = v.find(", ");
        push_variant_feature(f, VariantKind::FormatVersion, v.substr(0, cut), {kMeta, kTraces});
        if (cut != std::string::npos) {
            if (const auto major = core::assurance::version_parts(v.substr(cut + 2), 1))
                push_variant_feature(f, VariantKind::WriterVersion, "Delta " + *major);
        }
    }
    shared_trace_features(f, info);
    for (const auto& trace : info.traces) {
        const auto& x = trace.extra;
        if (const auto* layout = text_of(x, "data_format"))
            push_variant_feature(f, VariantKind::Layout, *layout, {kTraces});
        if (const auto it = x.find("axis_types"); it != x.end()) {
            std::vector<core::JsonValue> values;
            if (const auto* a = it->second.as_array()) {
                values.assign(a->begin(), a->end());
            } else {
                values.push_back(it->second);
            }
            for (const auto& v : values)
                if (const auto t = core::vendor::value_text(v))
                    push_variant_feature(f, VariantKind::SampleLayout, "axis " + *t, {kTraces});
        }
        if (const auto* instrument = text_of(x, "instrument"))
            push_variant_feature(f, VariantKind::Instrument, *instrument);
        if (const auto it = x.find("sample_id_truncated");
            it != x.end() && it->second.as_bool() && *it->second.as_bool()) {
            add_assumed(f, "traces[].extra.sample_id",
                        "the sample_id parameter fills its 16 bytes and the file's context "
                        "section holds no longer value: the id may be cut");
        }
    }
    for (const auto& note : info.notes)
        if (note.rfind("data not decoded: unsupported", 0) == 0)
            add_undecoded(f, "unsupported data layout", note);
    return f;
}

} // namespace tarnwhistle::nmr::summaries
