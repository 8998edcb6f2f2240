#include <fmt/format.h>

#include "arrow/source.hpp"

namespace tarnwhistle::arrow::source {

namespace cj = core::json;

namespace {

// A copy of the value under the first of the keys the map holds.
std::optional<cj::Value> extra_instrument(const core::ExtraMap& extra) {
    for (const std::string_view key : {"instrument", "cytometer", "spectrometer"}) {
        if (auto it = extra.find(key); it != extra.end()) return it->second;
    }
    return std::nullopt;
}

cj::Value experiment_instrument(const core::ExperimentInstrument& in) {
    cj::Object o;
    auto put = [&](std::string_view key, const std::optional<std::string>& v) {
        if (v) o.push_back(std::string(key), cj::Value(*v));
    };
    put("vendor", in.vendor);
    put("model", in.model);
    put("serial", in.serial);
    put("software", in.software);
    put("software_version", in.software_version);
    if (in.kind) {
        cj::Object kind;
        kind.push_back("id", cj::Value(in.kind->id));
        kind.push_back("label", cj::Value(in.kind->label));
        o.push_back("kind", cj::Value(std::move(kind)));
    }
    return cj::Value(std::move(o));
}

// The instrument an export names: the experiment's, else the selected record's, else the first
// image's.
std::optional<cj::Value> instrument_description(const core::InfoOutput& info,
                                                const meta::ProvenanceSelector& selected) {
    if (info.experiment && info.experiment->instrument)
        return experiment_instrument(*info.experiment->instrument);
    const auto by_index = [&](const auto& list) -> decltype(&list.front()) {
        for (const auto& r : list) {
            if (r.index == selected.index) return &r;
        }
        return nullptr;
    };
    if (selected.collection == "tables") {
        if (const auto* t = by_index(info.tables)) {
            if (auto v = extra_instrument(t->extra)) return v;
        }
    } else if (selected.collection == "traces") {
        if (const auto* t = by_index(info.traces)) {
            if (auto v = extra_instrument(t->extra)) return v;
        }
    } else if (selected.collection == "spectra") {
        if (const auto* r = by_index(info.spectra)) {
            if (r->instrument) return cj::Value(meta::instrument_value(*r->instrument));
            if (auto v = extra_instrument(r->extra)) return v;
        }
    }
    for (const core::ImageInfo& image : info.images) {
        if (image.instrument) return cj::Value(meta::instrument_value(*image.instrument));
    }
    return std::nullopt;
}

} // namespace

std::string export_file_name(std::string_view path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::string(path);
    return std::string(last);
}

col::Metadata schema_metadata(const ExportFacts& facts, const meta::ProvenanceSelector& selected,
                              std::string_view kind, const cj::Object& object) {
    col::Metadata m;
    col::set_metadata(m, "tarnwhistle.version", facts.version);
    col::set_metadata(m, "tarnwhistle.kind", std::string(kind));
    col::set_metadata(m, "tarnwhistle.source_format", facts.info.format.id);
    col::set_metadata(m, "tarnwhistle.source_file", facts.file_name);
    if (auto instrument = instrument_description(facts.info, selected))
        col::set_metadata(m, "tarnwhistle.instrument", meta::compact(*instrument));
    col::set_metadata(m, "tarnwhistle.object", meta::compact(cj::Value(object)));
    col::set_metadata(m, "tarnwhistle.info", facts.info_text);
    if (facts.experiment_text)
        col::set_metadata(m, "tarnwhistle.experiment", *facts.experiment_text);
    if (!facts.provenance.empty()) {
        cj::Object p;
        for (const auto& [path, evidence] : facts.provenance)
            p.push_back(path, cj::Value(core::evidence_kind_name(evidence)));
        col::set_metadata(m, "tarnwhistle.provenance", meta::compact(cj::Value(std::move(p))));
    }
    return m;
}

core::Error batch_error(std::string_view detail) {
    return core::error::other_error(fmt::format("building an Arrow batch: {}", detail));
}

} // namespace tarnwhistle::arrow::source
