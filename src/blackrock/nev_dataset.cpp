// The NEV data set: one table "packets" with one row per data packet.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "blackrock/dataset.hpp"
#include "core/assurance/inputs.hpp"

namespace tarnwhistle::blackrock::dataset {

using core::JsonValue;

namespace {

constexpr std::uint64_t kMostRows = 1'048'576;
// A read_table answer holds at most this many values; with wide waveforms fewer rows come back.
constexpr std::uint64_t kMostValues = 1ULL << 26;

double seconds(const nev::NevHeader& h, std::uint64_t timestamp) {
    const double r = h.timestamp_resolution == 0 ? 1.0 : h.timestamp_resolution;
    return static_cast<double>(timestamp) / r;
}

std::uint8_t kind_of(std::uint16_t id) {
    if (id == 0) return 0;
    if (id == 0xFFFF) return 2;
    if (id >= 0x8000) return 3;
    return 1;
}

// Visits every packet in blocks bounded in bytes.
template <class Visit>
core::Result<void> walk(const nev::NevHeader& h, const SourceCell& cell, Visit&& visit) {
    const std::uint64_t total = h.packet_count();
    if (total == 0) return {};
    TW_TRY(source, cell.get());
    const std::uint64_t block = nev::packets_per_block(h);
    for (std::uint64_t first = 0; first < total; first += block) {
        TW_TRY(packets,
               nev::read_packets(h, *source, cell.name(), first, std::min(block, total - first)));
        for (const auto& p : packets)
            visit(p);
    }
    return {};
}

} // namespace

core::Result<core::Plane> NevDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(refuse_image());
}

core::Result<core::FileInfo> NevDataset::info() const {
    core::FileInfo info;
    info.path = cell_.name();
    info.size_bytes = h_.file_length;
    info.format = descriptor();
    info.format_version = fmt::format("{}.{}", h_.major, h_.minor);
    info.notes.push_back(
        "one table row per data packet in file order: kind 0 digital/serial, 1 spike (waveform "
        "w0..wN in µV), 2 comment (text in `info --view full`), 3 other");
    const std::uint64_t uncapped = nev::waveform_columns_uncapped(h_);
    const std::uint64_t columns = nev::waveform_columns(h_);
    if (uncapped > columns) {
        info.notes.push_back(fmt::format(
            "spike waveforms of up to {} samples are shown as their first {} (columns w0..w{})",
            uncapped, columns, columns - 1));
    }
    core::TableInfo t;
    t.index = 0;
    t.name = "packets";
    t.row_count = h_.packet_count();
    auto column = [&](std::string name, std::string dtype, std::optional<std::string> unit) {
        core::ColumnInfo c;
        c.index = static_cast<std::uint32_t>(t.columns.size());
        c.name = std::move(name);
        c.dtype = std::move(dtype);
        c.unit = std::move(unit);
        t.columns.push_back(std::move(c));
    };
    column("time_s", "float64", "s");
    column("packet_id", "uint16", std::nullopt);
    column("kind", "uint8", std::nullopt);
    column("code", "uint8", std::nullopt);
    column("digital", "uint16", std::nullopt);
    for (std::uint64_t k = 0; k < columns; ++k)
        column(fmt::format("w{}", k), "float64", "µV");
    auto& x = t.extra;
    x["signature"] = h_.signature;
    x["file_version"] = fmt::format("{}.{}", h_.major, h_.minor);
    x["timestamp_resolution_hz"] = h_.timestamp_resolution;
    x["waveform_rate_hz"] = h_.waveform_rate;
    x["packet_size"] = h_.packet_size;
    if (h_.time_origin) x["recorded_at"] = *h_.time_origin;
    if (!h_.application.empty()) x["application"] = h_.application;
    if (!h_.comment.empty()) x["comment"] = h_.comment;
    core::json::Object kinds;
    kinds.push_back("0", "digital/serial input");
    kinds.push_back("1", "spike");
    kinds.push_back("2", "comment");
    kinds.push_back("3", "other");
    x.insert_or_assign("kind", JsonValue(std::move(kinds)));
    x["code"] = "spike: unit class (0 unsorted, 255 noise); digital: insertion reason bits; "
                "comment: character set";
    core::json::Array electrodes;
    for (const auto& [id, e] : h_.electrodes) {
        core::json::Object o;
        o.push_back("electrode_id", id);
        const auto label = h_.labels.find(id);
        o.push_back("label",
                    label == h_.labels.end() ? JsonValue(nullptr) : JsonValue(label->second));
        o.push_back("connector", e.connector);
        o.push_back("pin", e.pin);
        o.push_back("uv_per_count", nsx::uv_per_count(e.digitization_factor));
        o.push_back("high_threshold_uv", e.high_threshold);
        o.push_back("low_threshold_uv", e.low_threshold);
        o.push_back("sorted_units", e.sorted_units);
        o.push_back("spike_width", e.spike_width ? JsonValue(*e.spike_width) : JsonValue(nullptr));
        electrodes.push_back(std::move(o));
    }
    x.insert_or_assign("electrodes", JsonValue(std::move(electrodes)));
    if (!h_.digital_labels.empty()) {
        core::json::Array labels;
        for (const auto& [label, mode] : h_.digital_labels) {
            core::json::Object o;
            o.push_back("label", label);
            o.push_back("mode", mode == 1 ? "parallel" : "serial");
            labels.push_back(std::move(o));
        }
        x.insert_or_assign("digital_labels", JsonValue(std::move(labels)));
    }
    info.tables.push_back(std::move(t));
    return info;
}

core::Result<JsonValue> NevDataset::vendor() const {
    core::json::Object o;
    o.push_back("signature", h_.signature);
    o.push_back("version", core::json::Array{h_.major, h_.minor});
    o.push_back("flags", h_.flags);
    o.push_back("header_len", h_.header_length);
    o.push_back("packet_len", h_.packet_size);
    core::json::Array extended;
    for (const auto& [id, offset] : h_.extended) {
        core::json::Object e;
        e.push_back("id", id);
        e.push_back("offset", offset);
        extended.push_back(std::move(e));
    }
    o.push_back("extended_headers", std::move(extended));
    core::json::Array comments;
    std::map<std::uint16_t, std::uint64_t> counts;
    // A copy of the cell that never keeps the source: the tree leaves the data set as it was.
    const SourceCell own(cell_.fs(), cell_.name(), false);
    TW_CHECK(walk(h_, own, [&](const nev::NevPacket& p) {
        ++counts[p.id];
        if (p.comment && comments.size() < 10'000) {
            core::json::Object c;
            c.push_back("time_s", seconds(h_, p.timestamp));
            c.push_back("text", *p.comment);
            comments.push_back(std::move(c));
        }
    }));
    o.push_back("comments", std::move(comments));
    core::json::Object id_counts;
    for (const auto& [id, n] : counts)
        id_counts.push_back(std::to_string(id), n);
    o.push_back("packet_id_counts", std::move(id_counts));
    return JsonValue(std::move(o));
}

core::ProvenanceMap NevDataset::provenance() const {
    using core::EvidenceKind;
    return {{"tables[].columns", EvidenceKind::VendorImpl},
            {"tables[].extra.electrodes", EvidenceKind::VendorImpl},
            {"tables[].extra.recorded_at", EvidenceKind::VendorImpl}};
}

core::Result<std::vector<core::LsEntry>> NevDataset::entries() const {
    std::vector<core::LsEntry> out;
    core::LsEntry basic;
    basic.kind = "header";
    basic.name = "NEV basic header";
    basic.offset = 0;
    basic.size = 336;
    core::json::Object bd;
    bd.push_back("signature", h_.signature);
    basic.details = JsonValue(std::move(bd));
    out.push_back(std::move(basic));
    for (const auto& [id, offset] : h_.extended) {
        core::LsEntry e;
        e.kind = "extended-header";
        e.name = id;
        e.offset = offset;
        e.size = 32;
        out.push_back(std::move(e));
    }
    core::LsEntry data;
    data.kind = "records";
    data.name = "data packets";
    data.offset = h_.header_length;
    data.size = h_.packet_count() * h_.packet_size;
    core::json::Object dd;
    dd.push_back("packets", h_.packet_count());
    dd.push_back("packet_size", h_.packet_size);
    data.details = JsonValue(std::move(dd));
    out.push_back(std::move(data));
    return out;
}

core::Result<core::CheckReport> NevDataset::check() const {
    core::CheckReport report;
    report.path = cell_.name();
    report.format = "blackrock";
    report.checks_performed = {
        "signature and basic header; header length = 336 + 32 × extended headers",
        "data section is a whole number of fixed-size packets; timestamps do not decrease within "
        "a recording"};
    for (const auto& x : h_.findings)
        report.push(x);
    if (h_.packet_count() == 0) {
        report.push({core::Severity::Warning, "no_packets", "the file holds no data packets",
                     std::nullopt});
        return report;
    }
    std::uint64_t backwards = 0;
    std::uint64_t unknown = 0;
    std::uint64_t previous = 0;
    TW_CHECK(walk(h_, cell_, [&](const nev::NevPacket& p) {
        if (p.timestamp < previous) ++backwards;
        if (p.id >= 0x8000 && p.id <= 0xFFF8) ++unknown;
        previous = p.timestamp;
    }));
    if (backwards != 0) {
        report.push(
            {core::Severity::Warning, "timestamps_decrease",
             fmt::format("{} packet timestamps go backwards (clock reset or restart)", backwards),
             std::nullopt});
    }
    if (unknown != 0) {
        report.push({core::Severity::Info, "unknown_packets",
                     fmt::format("{} packets with undocumented ids", unknown), std::nullopt});
    }
    return report;
}

core::Result<core::TableSlice> NevDataset::read_table(std::uint32_t table, std::uint64_t first,
                                                      std::uint64_t most) const {
    if (table != 0) {
        return core::fail(core::error::usage_error(
            fmt::format("table {} out of range (a NEV file holds 1 table)", table)));
    }
    const std::uint64_t total = h_.packet_count();
    if (first > total) {
        return core::fail(core::error::usage_error(
            fmt::format("first row {} is past the last packet ({} packets)", first, total)));
    }
    const std::uint64_t waveform = nev::waveform_columns(h_);
    const std::uint64_t width = 5 + waveform;
    const std::uint64_t rows =
        std::min({most, total - first, kMostRows, std::max<std::uint64_t>(kMostValues / width, 1)});
    core::TableSlice out;
    out.table = 0;
    out.first_row = first;
    out.columns.assign(static_cast<std::size_t>(width), {});
    for (auto& c : out.columns)
        c.reserve(static_cast<std::size_t>(rows));
    if (rows == 0) return out;
    TW_TRY(source, cell_.get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t block = nev::packets_per_block(h_);
    for (std::uint64_t done = 0; done < rows;) {
        const std::uint64_t m = std::min(block, rows - done);
        TW_TRY(packets, nev::read_packets(h_, *source, cell_.name(), first + done, m));
        for (const auto& p : packets) {
            const std::uint8_t kind = kind_of(p.id);
            out.columns[0].push_back(seconds(h_, p.timestamp));
            out.columns[1].push_back(p.id);
            out.columns[2].push_back(kind);
            out.columns[3].push_back(kind == 3 ? nan : static_cast<double>(p.code));
            out.columns[4].push_back(p.digital ? static_cast<double>(*p.digital) : nan);
            const double scale = kind == 1 ? nev::spike_scale(h_, p.id) : 1.0;
            for (std::uint64_t k = 0; k < waveform; ++k) {
                out.columns[static_cast<std::size_t>(5 + k)].push_back(
                    k < p.samples.size() ? p.samples[static_cast<std::size_t>(k)] * scale : nan);
            }
        }
        done += m;
    }
    return out;
}

std::optional<core::Assurance> NevDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::blackrock::dataset
