#include "mzml/dataset.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/assurance/inputs.hpp"
#include "core/error.hpp"
#include "core/text/white_space.hpp"
#include "mzml/format.hpp"
#include "mzml/run_header.hpp"

namespace tarnwhistle::mzml {
namespace {

constexpr std::size_t kListedSpectra = 1000;

core::Error run_range(std::uint32_t run) {
    return core::error::usage_error(
        fmt::format("run {} out of range (mzML files hold one run)", run));
}

core::Error plane_refusal() {
    return core::error::unsupported_error(
        "image planes",
        "mzML holds mass spectra, not images: use `tarnwhistle scans` or `export --format mzml`.",
        "mzml");
}

core::Error level_refusal() {
    return core::error::unsupported_error(
        "pyramid level reads",
        "This format does not expose downsampled pyramid levels; read level 0.", "core");
}

bool has_time_zone(std::string_view text) {
    const auto t = text.find('T');
    if (t == std::string_view::npos || t + 1 >= text.size()) return false;
    if (text.ends_with('Z')) return true;
    return text.find_first_of("+-", t) != std::string_view::npos;
}

// "_xHHHH_" escapes of names, as some writers store them.
std::string decode_escapes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, 2) == "_x" && i + 7 <= text.size() && text[i + 6] == '_') {
            unsigned value = 0;
            bool ok = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const char c = text[k];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else if (c == '+' && k == i + 2)
                    d = 0;
                if (d < 0) {
                    ok = false;
                    break;
                }
                value = value * 16 + static_cast<unsigned>(d);
            }
            if (ok && !(value >= 0xD800 && value <= 0xDFFF)) {
                if (value < 0x80) {
                    out.push_back(static_cast<char>(value));
                } else if (value < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
                    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                }
                i += 7;
                continue;
            }
            out.append("_x");
            i += 2;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

} // namespace

std::pair<std::uint32_t, bool> MzmlDataset::default_ms_level() const {
    std::call_once(level_once_, [&] {
        if (!doc_.storage.companion_fs) return;
        const auto* description = doc_.header("fileDescription");
        const auto* content = description ? description->child("fileContent") : nullptr;
        if (!content) {
            default_level_ = {1, true};
            return;
        }
        const ParamList params = collect_params(content->children, doc_.param_groups);
        std::size_t kinds = 0;
        for (const auto& p : params)
            if (p.name.size() >= 8 && p.name.ends_with("spectrum") && p.name != "mass spectrum" &&
                p.name != "profile spectrum" && p.name != "centroid spectrum")
                ++kinds;
        if (kinds == 0)
            default_level_ = {1, true};
        else if (kinds == 1 && has_param(params, "MS:1000579"))
            default_level_ = {1, false};
    });
    return default_level_;
}

const core::Result<std::vector<SpectrumSummary>>& MzmlDataset::summaries() const {
    std::call_once(summaries_once_, [&] {
        summaries_ = build_spectrum_summaries(doc_, default_ms_level().first);
        summaries_ready_.store(true);
    });
    return *summaries_;
}

const core::Result<ChromatogramCatalogue>& MzmlDataset::catalogue() const {
    std::call_once(catalogue_once_, [&] { catalogue_ = build_chromatogram_catalogue(doc_); });
    return *catalogue_;
}

core::Result<core::SpectraInfo> MzmlDataset::run_info() const {
    const auto& all = summaries();
    if (!all) return core::fail(all.error());
    const ChromatogramCatalogue* chromatograms = catalogue() ? &*catalogue() : nullptr;
    return run_header::run_info(doc_, *all, chromatograms);
}

core::Result<core::FileInfo> MzmlDataset::info() const {
    core::FileInfo info;
    info.path = doc_.name;
    info.size_bytes = doc_.size;
    info.format = doc_.storage.companion_fs ? imzml_descriptor() : mzml_descriptor();
    info.format_version = doc_.version;
    info.notes = doc_.notes;
    TW_TRY(run, run_info());
    if (default_ms_level().second)
        info.notes.push_back("the imzML names no spectrum kind and its spectra state no MS level: "
                             "they are taken as MS1 (assumed)");
    if (auto it = run.extra.find("acquired_at"); it != run.extra.end())
        if (const auto* text = it->second.as_string(); text && !has_time_zone(*text))
            info.notes.push_back("run startTimeStamp has no time zone designator: acquired_at is "
                                 "local wall-clock time");
    info.spectra.push_back(std::move(run));
    const auto& cat = catalogue();
    if (!cat) {
        info.notes.push_back(fmt::format("chromatograms could not be read: {}",
                                         core::error::display_error(core::error::corrupt_error(
                                             "mzml", core::error::display_error(cat.error())))));
    } else {
        for (std::size_t i = 0; i < cat->size(); ++i) {
            const auto& entry = (*cat)[i];
            core::TraceInfo trace;
            trace.index = static_cast<std::uint32_t>(i);
            trace.name = entry.id;
            trace.sample_count = entry.default_array_length;
            trace.sweep_count = 1;
            for (std::size_t c = 0; c < entry.channels.size(); ++c) {
                core::SignalChannelInfo channel;
                channel.index = static_cast<std::uint32_t>(c);
                channel.name = entry.channels[c].name;
                channel.unit = entry.channels[c].unit;
                channel.dtype = "float64";
                trace.channels.push_back(std::move(channel));
            }
            trace.extra = entry.extra;
            if (entry.kind) {
                trace.extra["chromatogram_type"] = entry.kind->name;
                trace.extra["chromatogram_type_accession"] = entry.kind->accession;
            }
            trace.extra["irregular_sampling"] =
                "sample_rate_hz is 0: channel `time` holds each sample's time in seconds";
            info.traces.push_back(std::move(trace));
        }
    }
    return info;
}

core::Result<core::JsonValue> MzmlDataset::vendor() const {
    core::json::Object body;
    for (const auto& [k, v] : doc_.root_attributes)
        body.set("@" + k, v);
    for (const auto& h : doc_.headers)
        body.set(h.name, run_header::element_to_json(h));
    body.set("run", run_header::element_to_json(doc_.run));
    for (const auto& l : doc_.lists)
        body.set(l.name, run_header::element_to_json(l));
    core::json::Object root;
    root.push_back("mzML", std::move(body));
    return core::JsonValue(std::move(root));
}

core::ProvenanceMap MzmlDataset::provenance() const {
    core::ProvenanceMap out;
    for (const char* path :
         {"spectra[0].scan_count", "spectra[0].ms_levels", "spectra[0].instrument.model",
          "spectra[0].instrument.software", "spectra[0].extra.ms_level_counts",
          "spectra[0].extra.instrument_configurations", "spectra[0].extra.data_processing"})
        out.emplace(path, core::EvidenceKind::Spec);
    bool rt = !doc_.storage.companion_fs;
    if (summaries_ready_.load()) {
        const auto& s = *summaries_;
        if (s)
            rt =
                std::any_of(s->begin(), s->end(), [](const auto& x) { return x.rt_s.has_value(); });
    }
    if (rt) out.emplace("spectra[0].rt_range_s", core::EvidenceKind::Spec);
    if (!doc_.chromatograms.empty()) {
        out.emplace("traces[].name", core::EvidenceKind::Spec);
        out.emplace("traces[].channels", core::EvidenceKind::Spec);
    }
    return out;
}

core::Result<std::vector<core::LsEntry>> MzmlDataset::entries() const {
    std::vector<core::LsEntry> out;
    for (const auto& h : doc_.headers)
        out.push_back({"metadata", h.name, {}, {}, {}, nullptr});
    const auto* run_id = doc_.run.attribute("id");
    core::json::Object run;
    run.push_back("spectra", static_cast<std::uint64_t>(doc_.spectra.size()));
    run.push_back("chromatograms", static_cast<std::uint64_t>(doc_.chromatograms.size()));
    run.push_back("located_by", doc_.scan_reason ? fmt::format("scan ({})", *doc_.scan_reason)
                                                 : std::string("index"));
    out.push_back({"run", run_id ? *run_id : std::string("run"), {}, {}, {}, core::JsonValue(run)});
    const std::size_t listed = std::min(doc_.spectra.size(), kListedSpectra);
    for (std::size_t i = 0; i < listed; ++i) {
        const auto& e = doc_.spectra[i];
        std::optional<std::uint64_t> size;
        if (i + 1 < doc_.spectra.size()) {
            const auto next = doc_.spectra[i + 1].offset;
            size = next > e.offset ? next - e.offset : 0;
        }
        core::json::Object details;
        details.push_back("index", static_cast<std::uint64_t>(i));
        out.push_back({"spectrum", e.id, e.offset, size, {}, core::JsonValue(details)});
    }
    if (doc_.spectra.size() > kListedSpectra) {
        core::json::Object details;
        details.push_back("listed", static_cast<std::uint64_t>(kListedSpectra));
        details.push_back("total", static_cast<std::uint64_t>(doc_.spectra.size()));
        out.push_back({"spectrum",
                       fmt::format("… {} more spectra", doc_.spectra.size() - kListedSpectra),
                       {},
                       {},
                       {},
                       core::JsonValue(details)});
    }
    for (std::size_t i = 0; i < doc_.chromatograms.size(); ++i) {
        core::json::Object details;
        details.push_back("trace", static_cast<std::uint64_t>(i));
        out.push_back({"chromatogram",
                       doc_.chromatograms[i].id,
                       doc_.chromatograms[i].offset,
                       {},
                       {},
                       core::JsonValue(details)});
    }
    if (doc_.offset_index) {
        core::json::Array groups;
        for (const auto& g : doc_.offset_index->groups) {
            core::json::Object o;
            o.push_back("name", g.name);
            o.push_back("entries", static_cast<std::uint64_t>(g.entries.size()));
            groups.emplace_back(std::move(o));
        }
        const auto at = doc_.offset_index->index_offset;
        out.push_back({"index",
                       "indexList",
                       at,
                       doc_.size > at ? doc_.size - at : 0,
                       {},
                       core::JsonValue(std::move(groups))});
    }
    return out;
}

core::Result<core::Plane> MzmlDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(plane_refusal());
}

core::Result<core::CheckReport> MzmlDataset::check() const {
    return check_document(true);
}
core::Result<core::CheckReport> MzmlDataset::check_structure() const {
    return check_document(false);
}

std::vector<std::string> MzmlDataset::member_files() const {
    if (!doc_.storage.companion_fs) return {};
    auto meta = doc_.storage.companion_fs->metadata(doc_.storage.companion_name);
    if (!meta || meta->is_dir) return {};
    return {doc_.storage.companion_name};
}

core::Result<core::TraceSlice> MzmlDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                       std::uint64_t first_sample,
                                                       std::uint64_t max_samples) const {
    if (sweep != 0) return core::fail(core::error::usage_error("chromatograms have one sweep (0)"));
    if (trace >= doc_.chromatograms.size())
        return core::fail(core::error::usage_error(
            fmt::format("trace {} out of range (file has {} chromatograms)", trace,
                        doc_.chromatograms.size())));
    const auto& cat = catalogue();
    if (!cat)
        return core::fail(
            core::error::corrupt_error("mzml", core::error::display_error(cat.error())));
    TW_TRY(channels, read_chromatogram(doc_, *cat, trace));
    core::TraceSlice slice;
    slice.trace = trace;
    slice.first_sample = first_sample;
    for (auto& values : channels) {
        if (first_sample >= values.size() || max_samples == 0) {
            values.clear();
        } else {
            const auto n = std::min<std::uint64_t>(max_samples, values.size() - first_sample);
            values.erase(values.begin(),
                         values.begin() + static_cast<std::ptrdiff_t>(first_sample));
            values.resize(static_cast<std::size_t>(n));
        }
        slice.channels.push_back(std::move(values));
    }
    return slice;
}

core::Result<core::Spectrum> MzmlDataset::read_spectrum_as_stored(std::uint32_t run,
                                                                  std::uint64_t index) const {
    if (run != 0) return core::fail(run_range(run));
    return mzml::read_spectrum(doc_, index, default_ms_level().first);
}

core::Result<core::Spectrum> MzmlDataset::read_spectrum(std::uint32_t run, std::uint64_t index,
                                                        bool) const {
    return read_spectrum_as_stored(run, index);
}

core::Result<std::optional<std::vector<std::uint32_t>>>
MzmlDataset::ms_levels(std::uint32_t run) const {
    if (run != 0) return std::optional<std::vector<std::uint32_t>>{};
    const auto& all = summaries();
    if (!all)
        return core::fail(
            core::error::corrupt_error("mzml", core::error::display_error(all.error())));
    std::vector<std::uint32_t> levels;
    levels.reserve(all->size());
    for (const auto& s : *all)
        levels.push_back(s.ms_level);
    return std::optional(std::move(levels));
}

core::Result<std::optional<std::uint64_t>>
MzmlDataset::scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const {
    if (run != 0) return std::optional<std::uint64_t>{};
    bool any = false;
    for (std::size_t i = 0; i < doc_.spectra.size(); ++i) {
        const auto n = scan_number_from_id(doc_.spectra[i].id);
        if (!n) continue;
        any = true;
        if (*n == scan_number) return std::optional<std::uint64_t>(i);
    }
    if (!any && scan_number >= 1 && scan_number <= doc_.spectra.size())
        return std::optional<std::uint64_t>(scan_number - 1);
    return core::fail(
        core::error::usage_error(fmt::format("no spectrum with scan number {}", scan_number)));
}

core::Result<bool> MzmlDataset::scans(std::uint32_t run, std::uint64_t first_index,
                                      const core::ScanVisitor& visitor) const {
    if (run != 0) return core::fail(run_range(run));
    auto source = doc_.fs->open(doc_.name);
    if (!source) return core::fail(core::error::io_error(doc_.name, source.error()));
    for (std::uint64_t i = first_index; i < doc_.spectra.size(); ++i) {
        TW_TRY(element, open_spectrum(doc_, &*source, i, true));
        auto read = read_spectrum_header(element, doc_.param_groups, i);
        if (read.header.ms_level == 0) read.header.ms_level = default_ms_level().first;
        if (!visitor(read.header)) break;
    }
    return true;
}

core::Result<core::Plane> MzmlDataset::read_plane_level(std::uint32_t, core::PlaneIndex,
                                                        std::uint32_t level) const {
    return core::fail(level == 0 ? plane_refusal() : level_refusal());
}

core::Result<core::Plane> MzmlDataset::read_region_level(std::uint32_t, core::PlaneIndex,
                                                         std::uint32_t level,
                                                         const core::Region&) const {
    return core::fail(level == 0 ? plane_refusal() : level_refusal());
}

core::Result<void> MzmlDataset::read_regions(std::uint32_t, core::PlaneIndex, std::uint32_t level,
                                             std::span<const core::Region> regions,
                                             const core::RegionVisitor&) const {
    if (regions.empty()) return {};
    return core::fail(level == 0 ? plane_refusal() : level_refusal());
}

std::optional<core::Experiment> MzmlDataset::experiment_facts() const {
    const auto* list = doc_.header("sampleList");
    const auto* sample = list ? list->child("sample") : nullptr;
    if (!sample) return std::nullopt;
    for (std::string_view key : {"name", "id"}) {
        const auto* value = sample->attribute(key);
        if (!value) continue;
        const auto decoded = decode_escapes(*value);
        const auto trimmed = std::string(core::text::trim_white_space(decoded));
        if (std::none_of(trimmed.begin(), trimmed.end(),
                         [](unsigned char c) { return std::isalnum(c) || c >= 0x80; }))
            continue;
        core::Experiment facts;
        facts.sample = core::Sample{};
        facts.sample->id = trimmed;
        facts.provenance["sample.id"] =
            core::Origin{core::EvidenceKind::Spec, fmt::format("sampleList/sample[0]/@{}", key)};
        std::size_t samples = 0;
        for (const auto& c : list->children)
            if (c.name == "sample") ++samples;
        if (samples > 1)
            facts.notes.push_back(fmt::format(
                "The mzML sampleList names {} samples; `sample.id` is the first.", samples));
        return facts;
    }
    return std::nullopt;
}

std::optional<core::Assurance> MzmlDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::mzml
