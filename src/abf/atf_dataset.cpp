// The `atf` format and its data set: one trace whose channels are the file's signals and whose
// sweeps are the repeated columns of each signal, all sharing the time column.

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "abf/atf.hpp"
#include "core/assurance/features.hpp"
#include "core/assurance/inputs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/paths.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::abf::atf {

using core::JsonValue;
using core::OutputKind;
using core::VariantKind;

namespace {

constexpr std::uint64_t kMostPerCall = 16'777'216;

core::VariantFeatures summarise(const core::FileInfo& info) {
    core::VariantFeatures features;
    if (info.format_version) {
        core::assurance::push_variant_feature(features, VariantKind::FormatVersion,
                                              *info.format_version,
                                              {OutputKind::Metadata, OutputKind::Traces});
    }
    for (const auto& trace : info.traces) {
        const auto it = trace.extra.find("acquisition_mode");
        if (it != trace.extra.end() && it->second.as_string() != nullptr) {
            core::assurance::push_variant_feature(features, VariantKind::Acquisition,
                                                  *it->second.as_string(), {OutputKind::Traces});
        }
    }
    return features;
}

constexpr std::array<core::CorpusRow, 5> kCorpusRows{{
    {"Episodic Stimulation", 5, 2, 5, VariantKind::Acquisition},
    {"Fixed-Length Event-Driven", 4, 1, 4, VariantKind::Acquisition},
    {"Gap Free", 1, 1, 1, VariantKind::Acquisition},
    {"High-Speed Oscilloscope", 1, 1, 1, VariantKind::Acquisition},
    {"ATF 1.0", 11, 4, 11, VariantKind::FormatVersion},
}};

constexpr core::FormatSpec kSpec{"atf", kCorpusRows, &summarise, 1, core::ReaderConfidence::Medium};

std::string join_values(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        out += values[i];
    }
    return out;
}

class AtfDataset final : public core::Dataset {
public:
    explicit AtfDataset(AtfFile file) : f_(std::move(file)) {}

    core::Result<core::FileInfo> info() const override {
        core::FileInfo info;
        info.path = f_.path;
        info.size_bytes = f_.text.size();
        info.format = descriptor();
        info.format_version = "ATF " + f_.version;
        info.notes.push_back(fmt::format(
            "Axon Text File: {} sweep(s) × {} channel(s), one column each, sharing the time "
            "column; values as written in the text",
            f_.sweep_count, f_.channel_names.size()));
        core::TraceInfo t;
        t.index = 0;
        const double dt = f_.second_time - f_.first_time;
        t.sample_rate_hz = std::isfinite(dt) && dt > 0.0 ? 1.0 / dt : 0.0;
        t.sample_count = f_.row_offsets.size();
        t.sweep_count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(f_.sweep_count, UINT32_MAX));
        if (std::isfinite(f_.first_time)) t.start_s = f_.first_time;
        for (std::size_t c = 0; c < f_.channel_names.size(); ++c) {
            core::SignalChannelInfo ch;
            ch.index = static_cast<std::uint32_t>(c);
            ch.name = f_.channel_names[c];
            for (const auto& column : f_.columns) {
                if (column.channel == c) {
                    ch.unit = column.unit;
                    break;
                }
            }
            ch.dtype = "float64";
            t.channels.push_back(std::move(ch));
        }
        static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
            {"Comment", "comment"},
            {"AcquisitionMode", "acquisition_mode"},
            {"SignalsExported", "signals_exported"},
            {"SyncTimeUnits", "sync_time_units"},
            {"SweepStartTimesMS", "sweep_start_times_ms"},
        };
        for (const auto& record : f_.header) {
            for (const auto& [key, extra] : kKeys) {
                if (record.key == key) t.extra[std::string(extra)] = join_values(record.values);
            }
        }
        t.extra["atf_version"] = f_.version;
        t.extra["time_column"] = f_.time_title;
        info.traces.push_back(std::move(t));
        return info;
    }

    core::Result<JsonValue> vendor() const override {
        core::json::Object o;
        o.push_back("version", f_.version);
        core::json::Array header;
        for (const auto& record : f_.header) {
            core::json::Object r;
            r.push_back("key", record.key);
            core::json::Array values;
            for (const auto& v : record.values)
                values.push_back(v);
            r.push_back("values", std::move(values));
            header.push_back(std::move(r));
        }
        o.push_back("header", std::move(header));
        o.push_back("time_column", f_.time_title);
        core::json::Array columns;
        for (const auto& column : f_.columns) {
            core::json::Object c;
            c.push_back("title", column.title);
            c.push_back("channel", column.channel);
            c.push_back("sweep", column.sweep);
            c.push_back("unit", column.unit ? JsonValue(*column.unit) : JsonValue(nullptr));
            columns.push_back(std::move(c));
        }
        o.push_back("columns", std::move(columns));
        return JsonValue(std::move(o));
    }

    core::ProvenanceMap provenance() const override {
        using core::EvidenceKind;
        return {{"traces[].channels[].name", EvidenceKind::PriorArt},
                {"traces[].channels[].unit", EvidenceKind::PriorArt},
                {"traces[].sweep_count", EvidenceKind::PriorArt},
                {"traces[].sample_rate_hz", EvidenceKind::Inferred},
                {"traces[].start_s", EvidenceKind::Inferred}};
    }

    core::Result<std::vector<core::LsEntry>> entries() const override {
        std::vector<core::LsEntry> out;
        const bool rows = !f_.row_offsets.empty();
        const std::uint64_t first = rows ? f_.row_offsets.front() : 0;
        core::LsEntry header;
        header.kind = "header";
        header.name = "ATF header";
        header.offset = 0;
        if (rows) header.size = first;
        core::json::Object hd;
        hd.push_back("records", f_.record_count);
        hd.push_back("columns", f_.column_count);
        header.details = JsonValue(std::move(hd));
        out.push_back(std::move(header));
        core::LsEntry data;
        data.kind = "records";
        data.name = "data rows";
        if (rows) {
            data.offset = first;
            data.size = f_.text.size() - first;
        }
        core::json::Object dd;
        dd.push_back("rows", static_cast<std::uint64_t>(f_.row_offsets.size()));
        data.details = JsonValue(std::move(dd));
        out.push_back(std::move(data));
        return out;
    }

    core::Result<core::Plane> read_plane(std::uint32_t, core::PlaneIndex) const override {
        return core::fail(core::error::unsupported_error(
            "image planes",
            "ATF files hold sampled signals: use `tarnwhistle trace` or `tarnwhistle export "
            "--format csv`.",
            "atf"));
    }

    core::Result<core::CheckReport> check() const override {
        core::CheckReport report;
        report.path = f_.path;
        report.format = "atf";
        report.checks_performed = {"ATF signature, header counts, header records and column titles",
                                   "every data row holds a number for every column (truncation)",
                                   "the time column advances by a constant step"};
        for (const auto& finding : f_.findings)
            report.push(finding);
        const std::uint64_t rows = f_.row_offsets.size();
        std::uint64_t irregular = 0;
        if (rows > 0) {
            const double dt = f_.second_time - f_.first_time;
            const double tolerance = std::isnan(dt) ? 1e-18 : std::max(std::fabs(dt), 1e-12) * 1e-6;
            double previous = 0.0;
            for (std::uint64_t i = 0; i < rows; ++i) {
                auto values = read_row(f_, i);
                if (!values) {
                    report.push({core::Severity::Error, "truncated",
                                 core::error::display_error(values.error()), std::nullopt});
                    break;
                }
                const double t = (*values)[0] * f_.time_scale;
                if (i > 0 && std::fabs(t - previous - dt) > tolerance) ++irregular;
                previous = t;
            }
            if (f_.text.empty() || f_.text.back() != '\n') {
                report.push({core::Severity::Error, "truncated",
                             "the last data row has no line end: the file was cut off (its last "
                             "value may be incomplete)",
                             static_cast<std::uint64_t>(f_.text.size())});
            }
        }
        if (irregular != 0) {
            report.push({core::Severity::Warning, "irregular_time",
                         fmt::format("{} time steps differ from the first", irregular),
                         std::nullopt});
        }
        const bool signals = std::any_of(f_.header.begin(), f_.header.end(),
                                         [](const auto& r) { return r.key == "Signals"; });
        if (!signals) {
            report.push({core::Severity::Info, "no_signals",
                         "no `Signals=` header record: every column is its own channel",
                         std::nullopt});
        }
        if (rows == 0) {
            report.push({core::Severity::Warning, "no_samples", "the file holds no data rows",
                         std::nullopt});
        }
        return report;
    }

    core::Result<core::CheckReport> check_structure() const override { return check(); }

    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first,
                                              std::uint64_t most) const override {
        if (trace != 0) {
            return core::fail(core::error::usage_error(fmt::format(
                "trace {} out of range (an ATF file holds one trace, index 0)", trace)));
        }
        if (sweep >= f_.sweep_count) {
            return core::fail(core::error::usage_error(
                fmt::format("sweep {} out of range (file has {} sweeps)", sweep, f_.sweep_count)));
        }
        const std::uint64_t rows = f_.row_offsets.size();
        if (first > rows) {
            return core::fail(core::error::usage_error(
                fmt::format("first sample {} is past the end ({} samples)", first, rows)));
        }
        const std::uint64_t n = std::min({rows - first, most, kMostPerCall});
        const std::size_t channels = f_.channel_names.size();
        std::vector<std::optional<std::size_t>> column_of(channels);
        for (std::size_t k = 0; k < f_.columns.size(); ++k) {
            const auto& column = f_.columns[k];
            auto& slot = column_of[static_cast<std::size_t>(column.channel)];
            if (column.sweep == sweep && !slot) slot = k;
        }
        core::TraceSlice out;
        out.trace = 0;
        out.sweep = sweep;
        out.first_sample = first;
        out.channels.assign(channels, {});
        for (auto& c : out.channels)
            c.reserve(static_cast<std::size_t>(n));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::uint64_t r = first; r < first + n; ++r) {
            TW_TRY(values, read_row(f_, r));
            for (std::size_t c = 0; c < channels; ++c) {
                out.channels[c].push_back(column_of[c] ? values[*column_of[c] + 1] : nan);
            }
        }
        return out;
    }

    std::optional<core::Assurance> assurance() const override {
        return core::assurance::dataset_assurance(*this);
    }

private:
    AtfFile f_;
};

class AtfFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return descriptor(); }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        return atf::detect(head, name);
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(parsed, parse(request));
        return core::DatasetPtr(std::make_unique<AtfDataset>(std::move(parsed)));
    }
    const core::FormatSpec* spec() const override { return &kSpec; }
};

std::string lenient_text(std::span<const std::uint8_t> bytes) {
    return core::source::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name) {
    std::size_t lf = 0;
    while (lf < head.size() && head[lf] != '\n')
        ++lf;
    const std::string first_line = lenient_text(head.first(lf));
    const auto words = core::text::white_space_words(first_line);
    const bool looks = words.size() >= 2 && words[0] == "ATF" && parse_float(words[1]).has_value();
    if (looks) {
        const std::string start =
            lenient_text(head.first(std::min<std::size_t>(head.size(), 8192)));
        if (start.find("\"Type=GenePix") != std::string::npos) return std::nullopt;
        return core::FormatMatch{"atf", core::DetectConfidence::Definite, std::nullopt};
    }
    if (core::source::has_extension(name, {"atf"})) {
        return core::FormatMatch{"atf", core::DetectConfidence::ExtensionOnly,
                                 "ATF extension but no `ATF` signature line"};
    }
    return std::nullopt;
}

core::FormatDescriptor descriptor() {
    core::FormatDescriptor d;
    d.id = "atf";
    d.name = "Axon Text File (ATF)";
    d.vendor = "Molecular Devices (Axon Instruments) pCLAMP";
    d.extensions = {"atf"};
    d.family = "electrophysiology";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::Medium;
    d.known_gaps = {
        "Only time-series ATF (first column time) is read; GenePix results files (also ATF) are "
        "read by `genepix-gpr`, GenePix array lists exit 6",
        "Values are the decimal text as written by the exporting program (already rounded)"};
    return d;
}

core::FormatPtr atf_format() {
    return std::make_shared<AtfFormat>();
}

} // namespace tarnwhistle::abf::atf
