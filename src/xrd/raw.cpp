#include "xrd/raw.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"

namespace tarnwhistle::xrd::raw {

namespace cj = core::json;

namespace {

constexpr std::string_view kFormat = "bruker-raw";
constexpr std::uint64_t kCap = 1ull << 30;

std::string lowered_words(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '-' || c == '_') c = ' ';
    }
    return out;
}

core::Result<common::ScanAxis> range_axis(const RawRange& r) {
    if (r.scanned_drive) {
        auto axis = common::normalize_axis(*r.scanned_drive, "deg");
        if (axis.quantity == "angle")
            return core::fail(core::error::unsupported_error(
                fmt::format("a scan of the drive `{}`", *r.scanned_drive),
                "Only 2\u03b8, \u03b8, \u03c9, \u03c6 and \u03c7 scans are read.", kFormat));
        return axis;
    }
    const std::string words = lowered_words(r.scan_type);
    for (const std::string_view w : {"coupled", "detector scan", "locked"})
        if (words.find(w) != std::string::npos) return common::normalize_axis("2Theta", "deg");
    return core::fail(core::error::unsupported_error(
        fmt::format("a `{}` range without a named scanned drive", r.scan_type),
        "The scanned axis could not be established; export the scan from DIFFRAC.EVA.", kFormat));
}

core::Result<common::XrdScan> build_scan(Bytes bytes, RawRange r, std::size_t n, bool raw4,
                                         common::XrdFileParts& parts) {
    TW_TRY(axis, range_axis(r));
    core::assurance::push_variant_feature(parts.variants, core::VariantKind::Layout,
                                          axis.label + " scan", {core::OutputKind::Traces});
    common::XrdScan scan;
    scan.axis = std::move(axis);
    // The record block was checked against the file when the range was parsed.
    const std::size_t count = static_cast<std::size_t>(r.points);
    const bool second_value = raw4 && r.record_size == 8;
    scan.positions.reserve(count);
    scan.intensities.reserve(count);
    std::vector<double> extra;
    if (second_value) extra.reserve(count);
    bool non_finite = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = r.data_offset + i * r.record_size;
        TW_TRY(intensity, read_f32(bytes, at));
        non_finite = non_finite || !std::isfinite(intensity);
        scan.intensities.push_back(intensity);
        if (r.measured_two_theta) {
            TW_TRY(position, read_f64(bytes, at + 4));
            scan.positions.push_back(position);
        } else {
            scan.positions.push_back(r.start + static_cast<double>(i) * r.step);
            if (second_value) {
                TW_TRY(value, read_f32(bytes, at + 4));
                extra.push_back(value);
            }
        }
    }
    if (second_value) {
        core::assurance::push_variant_feature(parts.variants, core::VariantKind::SampleLayout,
                                              "8-byte records", {core::OutputKind::Traces});
        common::push_channel(scan,
                             core::ChannelRecord{"record_value_2", std::nullopt, "float32", {}},
                             std::move(extra));
        parts.findings.push_back(
            {core::Severity::Info, "second_record_value",
             fmt::format("range {}: 8-byte records; the second float32 of each record (meaning "
                         "not identified) is channel `record_value_2`",
                         n),
             std::nullopt});
    }
    if (non_finite)
        parts.findings.push_back({core::Severity::Warning, "non_finite_intensity",
                                  fmt::format("range {} holds non-finite intensities", n),
                                  std::nullopt});
    cj::Object details;
    details.push_back("points", cj::Value(r.points));
    details.push_back("record_bytes", cj::Value(r.record_size));
    details.push_back("scan_type", cj::Value(r.scan_type));
    parts.entries.push_back({"block", fmt::format("range {}", n), r.data_offset,
                             r.points * r.record_size, std::nullopt,
                             cj::Value(std::move(details))});
    r.entries.emplace("range", cj::Value(static_cast<std::uint64_t>(n)));
    if (r.scanned_drive) r.entries.emplace("scanned_drive", cj::Value(*r.scanned_drive));
    scan.intensity_unit = "counts";
    scan.extra = std::move(r.entries);
    scan.per_point_positions = r.measured_two_theta;
    return scan;
}

} // namespace

core::Result<core::TraceTableContent> parse(Bytes bytes) {
    core::Experiment e;
    core::experiment::set_text(e, "instrument.vendor", "Bruker", "the file format");
    core::experiment::set_instrument_kind(e, "CHMO:0002105");
    const std::string_view magic(reinterpret_cast<const char*>(bytes.data()),
                                 std::min<std::size_t>(bytes.size(), 7));
    const bool raw1 = magic == "RAW1.01";
    const bool raw4 = magic == "RAW4.00";
    if (!raw1 && !raw4)
        return core::fail(core::error::unsupported_error(
            "Bruker RAW version 1 or 2 (`RAW ` / `RAW2`)",
            "Only RAW1.01 and RAW4.00 files are read; convert older files with DIFFRAC's file "
            "exchange to RAW4 or export UXD/XY.",
            kFormat));
    cj::Object header;
    auto ranges = raw1 ? parse_raw1(bytes, e, header) : parse_raw4(bytes, e, header);
    if (!ranges) return core::fail(std::move(ranges).error());
    common::XrdFileParts parts;
    parts.format_version = std::string(magic);
    core::assurance::push_variant_feature(parts.variants, core::VariantKind::FormatVersion, magic,
                                          {core::OutputKind::Metadata, core::OutputKind::Traces});
    std::vector<common::XrdScan> scans;
    scans.reserve(ranges->size());
    for (std::size_t i = 0; i < ranges->size(); ++i) {
        TW_TRY(scan, build_scan(bytes, std::move((*ranges)[i]), i + 1, raw4, parts));
        scans.push_back(std::move(scan));
    }
    cj::Object vendor;
    vendor.push_back("bruker_raw", cj::Value(std::move(header)));
    parts.vendor = cj::Value(std::move(vendor));
    parts.checks_performed =
        "every range's header, drive records and data records checked against the file size";
    return common::build_dataset(std::move(scans), std::move(e), std::move(parts));
}

namespace {

class RawFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "bruker-raw";
        d.name = "Bruker DIFFRAC RAW";
        d.vendor = "Bruker";
        d.extensions = {"raw"};
        d.family = "diffraction";
        d.can_read = true;
        d.confidence = core::ReaderConfidence::High;
        d.known_gaps = {
            "RAW1.01 (DIFFRACplus) and RAW4.00 (DIFFRAC.SUITE) are read; the older `RAW ` and "
            "`RAW2` versions are refused (exit 6)",
            "Ranges whose records carry per-point parameters other than the measured 2\u03b8, and "
            "RAW4 records wider than one float32, are refused (exit 6)",
            "The scanned axis is the drive the range header marks as moving, else 2\u03b8 for "
            "coupled and detector scans; other scan types are refused",
            "Detector, slit and goniometer settings are kept in the vendor tree; only the tube, "
            "wavelengths, step time, user and sample are normalized",
        };
        return d;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view) const override {
        const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
        if (h.starts_with("RAW1.01") || h.starts_with("RAW4.00") || h.starts_with("RAW2") ||
            (h.size() >= 8 && h.starts_with("RAW ")))
            return core::FormatMatch{"bruker-raw", core::DetectConfidence::Definite, std::nullopt};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return common::open_whole(request, kFormat, kCap, info(), [](std::string_view bytes) {
            return parse(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        });
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"experiment.acquisition.started_at", 0, 0, 12, VariantKind::Field},
    {"RAW1.01", 4, 4, 4, VariantKind::FormatVersion},
    {"RAW4.00", 8, 8, 8, VariantKind::FormatVersion},
    {"2Theta scan", 12, 12, 12, VariantKind::Layout},
    {"two_theta axis", 12, 12, 12, VariantKind::Record},
    {"8-byte records", 1, 1, 1, VariantKind::SampleLayout},
    {"intensity in counts", 12, 12, 12, VariantKind::SampleLayout},
};
constexpr core::FormatSpec kSpec{"bruker-raw", kRows, &common::summarize, 2,
                                 core::ReaderConfidence::High};
const core::FormatSpec* RawFormat::spec() const {
    return &kSpec;
}

} // namespace

core::FormatPtr raw_format() {
    return std::make_shared<RawFormat>();
}

} // namespace tarnwhistle::xrd::raw
