// The NSx data set: one trace of all channels, one sweep per data packet (per gap-free run of
// one-sample packets in PTP files), samples read on demand.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "blackrock/dataset.hpp"
#include "core/assurance/inputs.hpp"
#include "core/checked_math.hpp"
#include "core/parallel/parallel_map.hpp"

namespace tarnwhistle::blackrock::dataset {

using core::JsonValue;

namespace {

constexpr std::uint64_t kMostPerCall = 16'777'216;
// One call answers at most this many values over all channels (1 GiB of doubles); callers page.
constexpr std::uint64_t kMostValuesPerCall = 1ULL << 27;
constexpr std::uint64_t kListedPackets = 10'000;

std::string version_text(const nsx::NsxFile& f) {
    return fmt::format("{}.{}", f.major, f.minor);
}

JsonValue filter_object(const nsx::NsxFilter& filter) {
    core::json::Object o;
    o.push_back("corner_hz", static_cast<double>(filter.corner_mhz) / 1000.0);
    o.push_back("order", filter.order);
    o.push_back("kind_code", filter.type);
    return o;
}

JsonValue filter_array(const std::optional<nsx::NsxFilter>& filter) {
    if (!filter) return nullptr;
    return core::json::Array{filter->corner_mhz, filter->order, filter->type};
}

template <class T> JsonValue optional_value(const std::optional<T>& v) {
    return v ? JsonValue(*v) : JsonValue(nullptr);
}

double resolution(const nsx::NsxFile& f) {
    return f.timestamp_resolution == 0 ? 1.0 : static_cast<double>(f.timestamp_resolution);
}

} // namespace

core::Error refuse_image() {
    return core::error::unsupported_error(
        "image planes",
        "Blackrock files hold signals (NSx) or events (NEV), not images: use `tarnwhistle trace` "
        "or `tarnwhistle export --format csv`.",
        "blackrock");
}

core::Result<core::Plane> NsxDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(refuse_image());
}

core::Result<core::FileInfo> NsxDataset::info() const {
    core::FileInfo info;
    info.path = cell_.name();
    info.size_bytes = f_.file_size;
    info.format = descriptor();
    info.format_version = f_.has_version ? version_text(f_) : "2.1";
    info.notes.push_back("one trace: all channels share the sampling rate; data packets (pauses) "
                         "are sweeps; values = raw × scale + offset in each channel's unit");
    if (std::any_of(f_.findings.begin(), f_.findings.end(),
                    [](const auto& x) { return x.severity == core::Severity::Error; })) {
        info.notes.push_back("structural problems found (e.g. truncation); run `check`");
    }
    core::TraceInfo t;
    t.index = 0;
    if (!f_.label.empty()) t.name = f_.label;
    t.sample_rate_hz = f_.period == 0 ? 0.0 : 30000.0 / static_cast<double>(f_.period);
    for (const auto& s : f_.sweeps)
        t.sample_count = std::max(t.sample_count, s.sample_count);
    t.sweep_count = static_cast<std::uint32_t>(std::min<std::size_t>(f_.sweeps.size(), UINT32_MAX));
    const bool spec21 = f_.variant == nsx::NsxVariant::Spec21;
    if (!spec21 && !f_.sweeps.empty()) {
        t.start_s = static_cast<double>(f_.sweeps.front().start_timestamp) / resolution(f_);
    }
    for (const auto& ch : f_.channels) {
        core::SignalChannelInfo c;
        c.index = ch.index;
        c.name = ch.label.empty() ? fmt::format("elec{}", ch.electrode_id) : ch.label;
        if (!ch.units.empty()) c.unit = ch.units;
        c.dtype = "int16";
        c.scale = ch.scale;
        c.offset = ch.offset;
        c.extra["electrode_id"] = ch.electrode_id;
        if (ch.connector) c.extra["connector"] = *ch.connector;
        if (ch.pin) c.extra["pin"] = *ch.pin;
        if (ch.min_digital && ch.max_digital && ch.min_analog && ch.max_analog) {
            c.extra.insert_or_assign(
                "digital_range", JsonValue(core::json::Array{*ch.min_digital, *ch.max_digital}));
            c.extra.insert_or_assign("analog_range",
                                     JsonValue(core::json::Array{*ch.min_analog, *ch.max_analog}));
        }
        if (ch.highpass) c.extra.insert_or_assign("highpass", filter_object(*ch.highpass));
        if (ch.lowpass) c.extra.insert_or_assign("lowpass", filter_object(*ch.lowpass));
        t.channels.push_back(std::move(c));
    }
    auto& x = t.extra;
    x["spec"] = nsx::variant_text(f_.variant);
    if (f_.has_version) x["file_version"] = version_text(f_);
    x["label"] = f_.label;
    if (!f_.comment.empty()) x["comment"] = f_.comment;
    x["period"] = f_.period;
    x["timestamp_resolution_hz"] = f_.timestamp_resolution;
    if (f_.time_origin) x["recorded_at"] = *f_.time_origin;
    x["ptp"] = f_.ptp_stride.has_value();
    if (f_.ptp_stride) x["ptp_timestamps_read"] = f_.timestamps_probed ? "probed" : "all";
    if (f_.scaling_source) x["scaling_source"] = *f_.scaling_source;
    const bool uneven = std::any_of(f_.sweeps.begin(), f_.sweeps.end(), [&](const auto& s) {
        return s.sample_count != f_.sweeps.front().sample_count;
    });
    if (uneven) {
        core::json::Array counts(f_.sweeps.size());
        for (std::size_t i = 0; i < f_.sweeps.size(); ++i)
            counts[i] = JsonValue(f_.sweeps[i].sample_count);
        x.insert_or_assign("sweep_sample_counts", JsonValue(std::move(counts)));
    }
    if (!spec21) {
        core::json::Array starts(f_.sweeps.size());
        core::json::Array stamps(f_.sweeps.size());
        for (std::size_t i = 0; i < f_.sweeps.size(); ++i) {
            const double s = static_cast<double>(f_.sweeps[i].start_timestamp) / resolution(f_);
            if (std::isfinite(s)) starts[i] = JsonValue(s);
            stamps[i] = JsonValue(f_.sweeps[i].start_timestamp);
        }
        x.insert_or_assign("sweep_starts_s", JsonValue(std::move(starts)));
        x.insert_or_assign("sweep_start_timestamps", JsonValue(std::move(stamps)));
    }
    info.traces.push_back(std::move(t));
    return info;
}

core::Result<JsonValue> NsxDataset::vendor() const {
    core::json::Object o;
    o.push_back("spec", nsx::variant_text(f_.variant));
    o.push_back("version", f_.has_version ? JsonValue(core::json::Array{f_.major, f_.minor})
                                          : JsonValue(nullptr));
    o.push_back("label", f_.label);
    o.push_back("comment", f_.comment);
    o.push_back("period", f_.period);
    o.push_back("timestamp_resolution", f_.timestamp_resolution);
    o.push_back("header_len", f_.data_offset);
    core::json::Array channels;
    for (const auto& ch : f_.channels) {
        core::json::Object c;
        c.push_back("electrode_id", ch.electrode_id);
        c.push_back("label", ch.label);
        c.push_back("connector", optional_value(ch.connector));
        c.push_back("pin", optional_value(ch.pin));
        c.push_back("min_digital", optional_value(ch.min_digital));
        c.push_back("max_digital", optional_value(ch.max_digital));
        c.push_back("min_analog", optional_value(ch.min_analog));
        c.push_back("max_analog", optional_value(ch.max_analog));
        c.push_back("units", ch.units);
        c.push_back("highpass", filter_array(ch.highpass));
        c.push_back("lowpass", filter_array(ch.lowpass));
        channels.push_back(std::move(c));
    }
    o.push_back("channels", std::move(channels));
    core::json::Array packets;
    for (std::size_t i = 0; i < std::min<std::size_t>(f_.packets.size(), kListedPackets); ++i) {
        core::json::Object p;
        p.push_back("offset", f_.packets[i].header_offset);
        p.push_back("timestamp", f_.packets[i].timestamp);
        p.push_back("points", f_.packets[i].sample_count);
        packets.push_back(std::move(p));
    }
    o.push_back("packets", std::move(packets));
    o.push_back("ptp_packet_count", f_.ptp_packet_count);
    return JsonValue(std::move(o));
}

core::ProvenanceMap NsxDataset::provenance() const {
    using core::EvidenceKind;
    return {{"traces[].sample_rate_hz", EvidenceKind::VendorImpl},
            {"traces[].channels[].scale", EvidenceKind::VendorImpl},
            {"traces[].channels[].offset", EvidenceKind::VendorImpl},
            {"traces[].channels[].unit", EvidenceKind::VendorImpl},
            {"traces[].channels[].name", EvidenceKind::VendorImpl},
            {"traces[].sweep_count", EvidenceKind::VendorImpl},
            {"traces[].extra.recorded_at", EvidenceKind::VendorImpl},
            {"traces[].channels[spec 2.1].scale", EvidenceKind::PriorArt},
            {"traces[].channels[spec 2.1].name", EvidenceKind::PriorArt},
            {"traces[].sweep_count[ptp]", EvidenceKind::Inferred}};
}

core::Result<std::vector<core::LsEntry>> NsxDataset::entries() const {
    std::vector<core::LsEntry> out;
    core::LsEntry header;
    header.kind = "header";
    header.name = fmt::format("NSx {} header", nsx::variant_text(f_.variant));
    header.offset = 0;
    header.size = f_.data_offset;
    core::json::Object hd;
    hd.push_back("channels", static_cast<std::uint64_t>(f_.channels.size()));
    header.details = JsonValue(std::move(hd));
    out.push_back(std::move(header));
    const std::uint64_t frame = 2 * f_.channels.size();
    for (std::size_t i = 0; i < f_.sweeps.size(); ++i) {
        const auto& s = f_.sweeps[i];
        core::LsEntry e;
        e.kind = "sweep";
        e.name = fmt::format("data packet {}", i);
        if (f_.ptp_stride) {
            std::uint64_t offset = 0;
            if (!f_.packets.empty()) {
                const auto product = core::checked_mul(s.first_packet, *f_.ptp_stride);
                const auto sum = product
                                     ? core::checked_add(f_.packets.front().header_offset, *product)
                                     : std::nullopt;
                const auto with_head =
                    sum ? core::checked_add<std::uint64_t>(*sum, 13) : std::nullopt;
                offset = with_head.value_or(0);
            }
            e.offset = offset;
            e.size = core::checked_mul(s.packet_count, *f_.ptp_stride).value_or(UINT64_MAX);
        } else {
            e.offset = s.first_packet < f_.packets.size()
                           ? f_.packets[static_cast<std::size_t>(s.first_packet)].data_offset
                           : 0;
            e.size = core::checked_mul(s.sample_count, frame).value_or(UINT64_MAX);
        }
        core::json::Object d;
        d.push_back("samples", s.sample_count);
        d.push_back("timestamp", s.start_timestamp);
        d.push_back("packets", s.packet_count);
        e.details = JsonValue(std::move(d));
        out.push_back(std::move(e));
    }
    return out;
}

core::Result<core::CheckReport> NsxDataset::check() const {
    nsx::NsxFile checked;
    const nsx::NsxFile* file = &f_;
    if (f_.ptp_stride) {
        TW_TRY(source, cell_.get());
        TW_TRY(again, nsx::parse(*source, cell_.name(), f_.file_size, std::nullopt, true));
        checked = std::move(again);
        checked.channels = f_.channels;
        file = &checked;
    }
    core::CheckReport report;
    report.path = cell_.name();
    report.format = "blackrock";
    report.checks_performed = {
        "signature and basic header; header length = 314 + 66 × channels; `CC` channel headers",
        "every data packet: 0x01 header byte, declared sample count inside the file (truncation)",
        "PTP files: every packet timestamp read; gaps reported"};
    for (const auto& x : file->findings)
        report.push(x);
    if (file->sweeps.size() > 1) {
        report.push({core::Severity::Info, "segments",
                     fmt::format("{} gap-free sweeps (recording paused or samples lost)",
                                 file->sweeps.size()),
                     std::nullopt});
    }
    const double ticks = resolution(*file) * static_cast<double>(file->period) / 30000.0;
    std::uint64_t resets = 0;
    for (std::size_t i = 1; i < file->sweeps.size(); ++i) {
        const auto& a = file->sweeps[i - 1];
        const auto& b = file->sweeps[i];
        if (static_cast<double>(b.start_timestamp) <
            static_cast<double>(a.start_timestamp) + static_cast<double>(a.sample_count) * ticks -
                0.5) {
            ++resets;
        }
    }
    if (resets != 0) {
        report.push({core::Severity::Warning, "clock_reset",
                     fmt::format("{} data packet(s) start before the previous one ends (clock "
                                 "reset)",
                                 resets),
                     std::nullopt});
    }
    if (std::any_of(file->channels.begin(), file->channels.end(),
                    [](const auto& c) { return c.units.empty(); })) {
        report.push({core::Severity::Info, "no_units", "some channels have no unit (raw counts)",
                     std::nullopt});
    }
    return report;
}

core::Result<core::TraceSlice> NsxDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                      std::uint64_t first,
                                                      std::uint64_t most) const {
    if (trace != 0) {
        return core::fail(core::error::usage_error(
            fmt::format("trace {} out of range (an NSx file holds one trace, index 0)", trace)));
    }
    if (sweep >= f_.sweeps.size()) {
        return core::fail(core::error::usage_error(fmt::format(
            "sweep {} out of range (file has {} data packets)", sweep, f_.sweeps.size())));
    }
    const nsx::NsxSweep& s = f_.sweeps[sweep];
    if (first > s.sample_count) {
        return core::fail(core::error::usage_error(
            fmt::format("first sample {} is past the end of sweep {} ({} samples)", first, sweep,
                        s.sample_count)));
    }
    const std::size_t channels = f_.channels.size();
    const std::uint64_t value_cap = std::max<std::uint64_t>(kMostValuesPerCall / channels, 1);
    const std::uint64_t n = std::min({most, s.sample_count - first, kMostPerCall, value_cap});
    core::TraceSlice out;
    out.trace = 0;
    out.sweep = sweep;
    out.first_sample = first;
    out.channels.resize(channels);
    if (n == 0) return out;

    const std::uint64_t frame = 2 * static_cast<std::uint64_t>(channels);
    const std::uint64_t stride = f_.ptp_stride.value_or(frame);
    auto position = [&](std::uint64_t k) -> std::optional<std::uint64_t> {
        if (f_.ptp_stride) {
            if (f_.packets.empty()) return std::nullopt;
            const auto index = core::checked_add(s.first_packet, k);
            const auto product = index ? core::checked_mul(*index, stride) : std::nullopt;
            const auto sum = product ? core::checked_add(f_.packets.front().header_offset, *product)
                                     : std::nullopt;
            return sum ? core::checked_add<std::uint64_t>(*sum, 13) : std::nullopt;
        }
        if (s.first_packet >= f_.packets.size()) return std::nullopt;
        const auto product = core::checked_mul(k, stride);
        return product
                   ? core::checked_add(
                         f_.packets[static_cast<std::size_t>(s.first_packet)].data_offset, *product)
                   : std::nullopt;
    };
    TW_TRY(source, cell_.get());
    // The lists are sized on the pool too: first touching hundreds of megabytes is most of the
    // cost of a large read.
    core::parallel::parallel_for(0, out.channels.size(), 1, [&](std::size_t c) {
        out.channels[c].resize(static_cast<std::size_t>(n));
    });
    // Chunks are read and scaled on the work pool, each into its own part of the channel lists.
    const std::uint64_t chunk = std::clamp<std::uint64_t>((1 << 20) / stride, 1, 65'536);
    const std::uint64_t chunks = (n + chunk - 1) / chunk;
    std::mutex failure_mutex;
    std::optional<core::Error> failure;
    auto fail_with = [&](core::Error error) {
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::move(error);
    };
    core::parallel::parallel_for(0, static_cast<std::size_t>(chunks), 1, [&](std::size_t i) {
        const std::uint64_t done = i * chunk;
        const std::uint64_t m = std::min(chunk, n - done);
        const auto at = position(first + done);
        if (!at) {
            fail_with(core::error::corrupt_error("blackrock", "sample offset overflow"));
            return;
        }
        const std::uint64_t length = (m - 1) * stride + frame;
        const auto end = core::checked_add(*at, length);
        if (!end || *end > f_.file_size) {
            fail_with(core::error::corrupt_error(
                "blackrock", "samples run past the end of the file (truncated)", *at));
            return;
        }
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
        if (auto r = source->read_exact_at(*at, buffer); !r) {
            fail_with(core::error::corrupt_error("blackrock", "sample cut off", *at));
            return;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            const double scale = f_.channels[c].scale;
            const double offset = f_.channels[c].offset;
            double* dst = out.channels[c].data() + done;
            const std::uint8_t* src = buffer.data() + 2 * c;
            for (std::uint64_t k = 0; k < m; ++k) {
                std::int16_t raw;
                std::memcpy(&raw, src + k * stride, sizeof raw);
                dst[k] = static_cast<double>(raw) * scale + offset;
            }
        }
    });
    if (failure) return core::fail(std::move(*failure));
    return out;
}

std::optional<core::Assurance> NsxDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::blackrock::dataset
