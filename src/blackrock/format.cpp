// The `blackrock` format: detection of single NSx/NEV files and of recording directories, and
// the open of each (a directory becomes one session of its member files).

#include <array>

#include "blackrock/dataset.hpp"
#include "core/assurance/features.hpp"
#include "core/session/recording_dir.hpp"
#include "core/session/recording_session.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"
#include "core/text/words.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::blackrock::dataset {

using core::OutputKind;
using core::VariantKind;

namespace {

constexpr std::array<std::string_view, 7> kMemberExtensions = {"ns1", "ns2", "ns3", "ns4",
                                                               "ns5", "ns6", "nev"};
constexpr std::array<std::string_view, 6> kCompanionExtensions = {"ccf", "txt",  "log",
                                                                  "xml", "json", "md"};
constexpr std::array<std::string_view, 5> kSignatures = {"NEURALSG", "NEURALCD", "BRSMPGRP",
                                                         "NEURALEV", "BREVENTS"};
constexpr std::string_view kDirNote =
    "Blackrock recording directory (NSx + NEV, read as one session)";

bool is_signature(std::span<const std::uint8_t> head) {
    if (head.size() < 8) return false;
    const std::string_view id(reinterpret_cast<const char*>(head.data()), 8);
    return std::find(kSignatures.begin(), kSignatures.end(), id) != kSignatures.end();
}

constexpr std::array<core::CorpusRow, 14> kCorpusRows{{
    {"NEV 2.1", 4, 2, 4, VariantKind::FormatVersion},
    {"NEV 2.3", 5, 2, 5, VariantKind::FormatVersion},
    {"NEV 3.0", 3, 1, 4, VariantKind::FormatVersion},
    {"NSx 2.1", 2, 1, 4, VariantKind::FormatVersion},
    {"NSx 2.2/2.3", 6, 3, 6, VariantKind::FormatVersion},
    {"NSx 3.0", 4, 1, 5, VariantKind::FormatVersion},
    {"PTP timestamps", 2, 1, 3, VariantKind::Layout},
    {"paused (several data packets)", 2, 1, 3, VariantKind::Layout},
    {"BREVENTS", 3, 1, 4, VariantKind::Record},
    {"NEURALEV", 9, 3, 9, VariantKind::Record},
    {"104-byte packets", 6, 3, 6, VariantKind::SampleLayout},
    {"108-byte packets", 3, 1, 4, VariantKind::SampleLayout},
    {"84-byte packets", 3, 1, 3, VariantKind::SampleLayout},
    {"File Dialog", 12, 3, 13, VariantKind::Writer},
}};

constexpr core::FormatSpec kSpec{"blackrock", kCorpusRows, &summarize, 1,
                                 core::ReaderConfidence::High};

struct Opened {
    core::SourcePtr source;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> head{};
};

core::Result<Opened> open_head(const core::Fs& fs, const std::string& name) {
    auto source = fs.open(name);
    if (!source) return core::fail(core::error::io_error(name, source.error()));
    Opened out;
    out.source = *source;
    const auto length = out.source->len();
    if (!length) return core::fail(core::error::io_error(name, length.error()));
    out.length = *length;
    out.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(8, out.length)));
    if (auto r = out.source->read_exact_at(0, out.head); !r) {
        return core::fail(core::error::io_error(name, r.error()));
    }
    return out;
}

std::optional<nsx::NevScaling> companion_scaling(const core::Fs& fs, const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? name.substr(0, dot)
                                 : name;
    std::string candidate = stem + ".nev";
    if (!fs.exists(candidate)) candidate = stem + ".NEV";
    const std::string base = core::source::file_name(candidate);
    if (base.empty()) return std::nullopt;
    auto opened = open_head(fs, candidate);
    if (!opened) return std::nullopt;
    auto header = nev::parse_header(*opened->source, candidate, opened->length);
    if (!header) return std::nullopt;
    nsx::NevScaling scaling;
    scaling.name = base;
    for (const auto& [id, electrode] : header->electrodes)
        scaling.factors.emplace(id, electrode.digitization_factor);
    return scaling;
}

core::Result<core::DatasetPtr> open_file(const core::OpenRequest& request, bool keep_open) {
    TW_TRY(opened, open_head(*request.fs, request.path));
    const std::string_view id(reinterpret_cast<const char*>(opened.head.data()),
                              opened.head.size());
    if (id == "NEURALEV" || id == "BREVENTS") {
        TW_TRY(header, nev::parse_header(*opened.source, request.path, opened.length));
        return core::DatasetPtr(std::make_unique<NevDataset>(
            std::move(header), SourceCell(request.fs, request.path, keep_open, opened.source)));
    }
    TW_TRY(dataset, open_nsx_file(request, keep_open));
    return core::DatasetPtr(std::move(dataset));
}

core::Error not_a_recording() {
    return core::error::unsupported_error(
        "a directory that is not a Blackrock recording",
        "A Blackrock session directory holds .ns1-.ns6 and .nev files (plus .ccf/logs); open a "
        "single file otherwise.",
        "blackrock");
}

std::optional<std::vector<std::string>> members_of(const core::Fs& fs, const std::string& dir) {
    return core::dataset::find_recording_dir(
        fs, dir, [](const std::string& path) { return is_member_file(path); },
        kCompanionExtensions);
}

class BlackrockFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return descriptor(); }

    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        return detect(head, {std::string(name), core::LocalFs::shared()});
    }

    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest& request) const override {
        const auto meta = request.fs->metadata(request.path);
        if (meta && meta->is_dir) {
            const auto members = members_of(*request.fs, request.path);
            if (!members) return std::nullopt;
            for (std::size_t i = 0; i < members->size() && i < 8; ++i) {
                auto opened = open_head(*request.fs, (*members)[i]);
                if (opened && opened->head.size() == 8 && is_signature(opened->head)) {
                    return core::FormatMatch{"blackrock", core::DetectConfidence::Definite,
                                             std::string(kDirNote)};
                }
            }
            return core::FormatMatch{"blackrock", core::DetectConfidence::Likely,
                                     std::string(kDirNote)};
        }
        if (head.size() >= 8) {
            if (is_signature(head)) {
                return core::FormatMatch{"blackrock", core::DetectConfidence::Definite,
                                         std::nullopt};
            }
            return std::nullopt;
        }
        if (is_member_file(request.path)) {
            return core::FormatMatch{"blackrock", core::DetectConfidence::ExtensionOnly,
                                     "Blackrock extension but no NSx/NEV signature at byte 0"};
        }
        return std::nullopt;
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        const auto meta = request.fs->metadata(request.path);
        if (!meta || !meta->is_dir) return open_file(request, true);
        const auto members = members_of(*request.fs, request.path);
        if (!members) return core::fail(not_a_recording());
        std::vector<core::DatasetPtr> datasets;
        datasets.reserve(members->size());
        for (const auto& member : *members) {
            // Members keep no file open: a session may hold thousands of them.
            TW_TRY(dataset, open_file({member, request.fs}, false));
            datasets.push_back(std::move(dataset));
        }
        TW_TRY(session, core::dataset::recording_open("blackrock", request.path,
                                                      std::move(datasets), false));
        return core::DatasetPtr(std::move(session));
    }

    const core::FormatSpec* spec() const override { return &kSpec; }
};

const std::string* extra_text(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

} // namespace

bool is_member_file(std::string_view name) {
    return core::source::has_extension(name, kMemberExtensions);
}

core::Result<std::unique_ptr<NsxDataset>> open_nsx_file(const core::OpenRequest& request,
                                                        bool keep_open) {
    TW_TRY(opened, open_head(*request.fs, request.path));
    std::optional<nsx::NevScaling> scaling;
    if (opened.head.size() == 8 &&
        std::string_view(reinterpret_cast<const char*>(opened.head.data()), 8) == "NEURALSG") {
        scaling = companion_scaling(*request.fs, request.path);
    }
    TW_TRY(file, nsx::parse(*opened.source, request.path, opened.length, scaling, false));
    return std::make_unique<NsxDataset>(
        std::move(file), SourceCell(request.fs, request.path, keep_open, opened.source));
}

core::VariantFeatures summarize(const core::FileInfo& info) {
    using core::assurance::push_variant_feature;
    core::VariantFeatures features;
    for (const auto& trace : info.traces) {
        if (const auto* spec = extra_text(trace.extra, "spec")) {
            push_variant_feature(features, VariantKind::FormatVersion, "NSx " + *spec,
                                 {OutputKind::Metadata, OutputKind::Traces});
        }
        const auto ptp = trace.extra.find("ptp");
        if (ptp != trace.extra.end() && ptp->second.as_bool() && *ptp->second.as_bool()) {
            push_variant_feature(features, VariantKind::Layout, "PTP timestamps",
                                 {OutputKind::Traces});
            const auto* read = extra_text(trace.extra, "ptp_timestamps_read");
            const bool noted =
                std::any_of(features.assumed.begin(), features.assumed.end(),
                            [](const auto& a) { return a.field == "traces[].sweep_count"; });
            if (read && *read == "probed" && !noted) {
                features.assumed.push_back(
                    {"traces[].sweep_count",
                     "PTP sweeps taken as gap-free from 64 probed packet timestamps; "
                     "`tarnwhistle check` reads every timestamp"});
            }
        }
        if (trace.sweep_count > 1) {
            push_variant_feature(features, VariantKind::Layout, "paused (several data packets)",
                                 {OutputKind::Traces});
        }
    }
    for (const auto& table : info.tables) {
        if (const auto* v = extra_text(table.extra, "file_version")) {
            push_variant_feature(features, VariantKind::FormatVersion, "NEV " + *v,
                                 {OutputKind::Metadata, OutputKind::Tables});
        }
        if (const auto* v = extra_text(table.extra, "signature")) {
            push_variant_feature(features, VariantKind::Record, *v, {OutputKind::Tables});
        }
        if (const auto it = table.extra.find("packet_size"); it != table.extra.end()) {
            if (const auto text = core::vendor::value_text(it->second)) {
                push_variant_feature(features, VariantKind::SampleLayout, *text + "-byte packets",
                                     {OutputKind::Tables});
            }
        }
        if (const auto* v = extra_text(table.extra, "application")) {
            push_variant_feature(features, VariantKind::Writer,
                                 core::text::collapse_white_space(*v));
        }
    }
    if (!info.traces.empty()) {
        const bool present =
            std::any_of(features.calibrations.begin(), features.calibrations.end(),
                        [](const auto& c) { return c.name == "digital units to µV"; });
        if (!present) {
            features.calibrations.push_back(
                {"digital units to µV",
                 core::CalibrationStatus::Applied,
                 {OutputKind::Traces},
                 "samples are scaled with each channel's analog and digital ranges from the "
                 "extended headers"});
        }
    }
    for (const auto& note : info.notes) {
        if (note.find("structural problems found") == std::string::npos) continue;
        const bool present =
            std::any_of(features.undecoded.begin(), features.undecoded.end(),
                        [](const auto& u) { return u.structure == "damaged data packets"; });
        if (!present)
            features.undecoded.push_back({"damaged data packets", {OutputKind::Traces}, note});
        break;
    }
    return features;
}

core::FormatDescriptor descriptor() {
    core::FormatDescriptor d;
    d.id = "blackrock";
    d.name = "Blackrock NSx/NEV";
    d.vendor = "Blackrock Neurotech (Cerebus, NeuroPort)";
    d.extensions = {"ns1", "ns2", "ns3", "ns4", "ns5", "ns6", "nev"};
    d.family = "electrophysiology";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "A recording directory is one session (each NSx file a trace, each NEV a table, clocks "
        "kept); NEV rows are not assigned to NSx sweeps",
        "NEV video-sync, tracking, button, configuration and log packets are counted (kind 3), "
        "not decoded; comment text is in `info --view full`",
        "Spec 2.1 NSx scaling needs the .nev with the same name next to it"};
    return d;
}

core::FormatPtr blackrock_format() {
    return std::make_shared<BlackrockFormat>();
}

} // namespace tarnwhistle::blackrock::dataset
