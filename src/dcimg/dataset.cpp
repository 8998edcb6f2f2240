#include "dcimg/dataset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/assurance/features.hpp"
#include "core/assurance/inputs.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/info/finish_image.hpp"
#include "core/region/plane_limit.hpp"
#include "core/source/local_fs.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::dcimg::dataset {

namespace cj = core::json;
using layout::kFormat;

namespace {

std::string version_text(std::uint32_t version) {
    return fmt::format("{:#x}", version);
}

// The input's last component without its last extension; a leading dot starts no extension.
std::optional<std::string> image_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    if (last != "..") {
        const std::size_t dot = last.rfind('.');
        if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    }
    return core::text::well_formed_utf8(last);
}

double seconds_of(const layout::FrameStamp& s) {
    return static_cast<double>(s.seconds) + static_cast<double>(s.microseconds) / 1'000'000.0;
}

cj::Value object(std::initializer_list<std::pair<const char*, cj::Value>> members) {
    cj::Object o;
    for (const auto& [k, v] : members)
        o.push_back(k, v);
    return cj::Value(std::move(o));
}

cj::Value optional_text(const std::optional<std::string>& v) {
    return v ? cj::Value(*v) : cj::Value(nullptr);
}

const layout::StoredInTrailer* trailer_pixels(const layout::DcimgLayout& l) {
    return std::get_if<layout::StoredInTrailer>(&l.stored_pixels);
}
const layout::StoredInFooter* footer_pixels(const layout::DcimgLayout& l) {
    return std::get_if<layout::StoredInFooter>(&l.stored_pixels);
}
// Row, column and count of the stored pixels, wherever they are kept.
std::optional<std::array<std::uint32_t, 3>> stored_run(const layout::DcimgLayout& l) {
    if (const auto* t = trailer_pixels(l)) return std::array{t->row, t->column, t->count};
    if (const auto* f = footer_pixels(l)) return std::array{f->row, f->column, f->count};
    return std::nullopt;
}

class DcimgFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "dcimg";
        d.name = "Hamamatsu DCIMG";
        d.vendor = "Hamamatsu Photonics";
        d.extensions = {"dcimg"};
        d.family = "microscopy";
        d.can_read = true;
        d.can_write = false;
        d.confidence = core::ReaderConfidence::Medium;
        d.known_gaps = {
            "Derived without a specification from 15 corpus files (versions 7 and 0x1000000; "
            "ORCA-Flash4.0 and ORCA-Fusion; 16-bit); 8-bit frames are inferred",
            "Each file is one image: Bio-Formats groups sibling files named `<stem>_NNN_NNN.dcimg` "
            "into a Z stack, this reader does not (nothing in the file says the siblings belong "
            "together)",
            "Planes are returned in stored row order; Bio-Formats returns them bottom row first",
            "Only the first session of a file is read (no corpus file has more than one)",
            "No physical pixel size: the file records none",
        };
        return d;
    }

    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view) const override {
        static constexpr std::uint8_t kSignature[8] = {'D', 'C', 'I', 'M', 'G', 0, 0, 0};
        if (head.size() < 8 || !std::equal(kSignature, kSignature + 8, head.begin()))
            return std::nullopt;
        return core::FormatMatch{"dcimg", core::DetectConfidence::Definite, std::nullopt};
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(parsed, layout::open_file(request));
        return core::DatasetPtr(std::make_unique<DcimgDataset>(std::move(parsed), request.path));
    }

    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kCorpusRows[] = {
    {"experiment.acquisition.started_at", 0, 0, 15, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 14, VariantKind::Field},
    {"0x1000000", 14, 2, 14, VariantKind::FormatVersion},
    {"0x7", 1, 1, 1, VariantKind::FormatVersion},
    {"C11440-22C", 3, 1, 3, VariantKind::Instrument},
    {"C15440-20UP", 11, 1, 11, VariantKind::Instrument},
    {"frames framed", 14, 2, 14, VariantKind::Layout},
    {"frames packed", 1, 1, 1, VariantKind::Layout},
    {"uint16", 15, 3, 15, VariantKind::SampleLayout},
};
constexpr core::FormatSpec kSpec{"dcimg", kCorpusRows, &summarize, 2,
                                 core::ReaderConfidence::Medium};

const core::FormatSpec* DcimgFormat::spec() const {
    return &kSpec;
}

} // namespace

core::FormatPtr dcimg_format() {
    return std::make_shared<DcimgFormat>();
}

core::Result<core::FileInfo> DcimgDataset::info() const {
    const auto& l = parsed_.layout;
    core::FileInfo info;
    info.path = name_;
    info.size_bytes = l.file_length;
    info.format = dcimg_format()->info();
    info.format_version = version_text(l.version);
    core::ImageInfo im;
    im.name = image_name(name_);
    im.size_x = l.width;
    im.size_y = l.height;
    im.size_z = 1;
    im.size_c = 1;
    im.size_t = std::max<std::uint32_t>(l.frame_count, 1);
    im.dimension_order = "XYCZT";
    im.pixel_type = l.bytes_per_pixel == 1 ? core::PixelType::Uint8 : core::PixelType::Uint16;
    im.samples_per_pixel = 1;
    im.channels.push_back(core::ChannelInfo{});
    const auto& first = parsed_.first_stamp;
    const auto& last = parsed_.last_stamp;
    if (first) im.acquired_at = layout::timestamp_text(first->seconds, first->microseconds);
    if (first && last && l.frame_count >= 2) {
        const double step = (seconds_of(*last) - seconds_of(*first)) / (l.frame_count - 1);
        if (std::isfinite(step) && step > 0) im.time_increment_s = step;
    }
    core::InstrumentInfo instrument;
    instrument.manufacturer = "Hamamatsu";
    instrument.model = l.camera_model;
    instrument.detector = l.camera_model;
    im.instrument = instrument;
    im.extra["dcimg_version"] = cj::Value(l.version);
    im.extra["frame_layout"] = cj::Value(l.framed ? "framed" : "packed");
    if (l.camera_serial) im.extra["camera_serial"] = cj::Value(*l.camera_serial);
    if (!l.camera_versions.empty()) {
        cj::Array versions;
        for (const auto& v : l.camera_versions)
            versions.emplace_back(v);
        im.extra["camera_versions"] = cj::Value(std::move(versions));
    }
    if (const auto& a = l.sub_array) {
        im.extra["sensor_sub_array"] = object({{"x", cj::Value(a->x)},
                                               {"width", cj::Value(a->width)},
                                               {"y", cj::Value(a->y)},
                                               {"height", cj::Value(a->height)}});
        if (a->width != 0 && l.width != 0 && a->width % l.width == 0)
            im.extra["binning"] = cj::Value(static_cast<std::uint32_t>(a->width / l.width));
    }
    if (const auto run = stored_run(l))
        im.extra["stored_pixels"] = object({{"row", cj::Value((*run)[0])},
                                            {"column", cj::Value((*run)[1])},
                                            {"count", cj::Value((*run)[2])},
                                            {"applied", cj::Value(true)}});
    if (first && last)
        im.extra["frame_counter_range"] =
            cj::Value(cj::Array{cj::Value(first->counter), cj::Value(last->counter)});
    im = core::info::finish_image(std::move(im));
    info.plane_count = im.plane_count;
    info.images.push_back(std::move(im));
    if (stored_run(l))
        info.notes.emplace_back(
            "the camera overwrites the first pixels of one row in every frame; the values "
            "stored for them are put back on read (extra.stored_pixels)");
    const std::uint32_t complete = layout::complete_frames(l);
    if (complete < l.frame_count)
        info.notes.push_back(
            fmt::format("file appears truncated: {} of {} frames are complete; run `check`",
                        complete, l.frame_count));
    for (const auto& issue : l.issues)
        info.notes.push_back(issue.message);
    return info;
}

core::Result<core::JsonValue> DcimgDataset::vendor() const {
    const auto& l = parsed_.layout;
    cj::Object tree;
    tree.push_back("file_header", object({{"version", cj::Value(l.version)},
                                          {"session_count", cj::Value(l.session_count)},
                                          {"header_bytes", cj::Value(l.header_size)},
                                          {"declared_size", cj::Value(l.declared_size)}}));
    tree.push_back("session", object({{"session_bytes", cj::Value(l.session_size)},
                                      {"frame_count", cj::Value(l.frame_count)},
                                      {"bytes_per_pixel", cj::Value(l.bytes_per_pixel)},
                                      {"width", cj::Value(l.width)},
                                      {"height", cj::Value(l.height)},
                                      {"row_bytes", cj::Value(l.bytes_per_row)},
                                      {"frame_bytes", cj::Value(l.bytes_per_frame)},
                                      {"data_offset", cj::Value(l.data_offset)},
                                      {"frame_stride", cj::Value(l.frame_stride)},
                                      {"trailer_bytes", cj::Value(l.trailer_size)}}));
    tree.push_back("footer", l.footer && l.footer->size
                                 ? object({{"offset", cj::Value(l.footer->position)},
                                           {"bytes", cj::Value(*l.footer->size)}})
                                 : cj::Value(nullptr));
    cj::Array versions;
    for (const auto& v : l.camera_versions)
        versions.emplace_back(v);
    cj::Value sub(nullptr);
    if (l.sub_array)
        sub = cj::Value(cj::Array{cj::Value(l.sub_array->x), cj::Value(l.sub_array->width),
                                  cj::Value(l.sub_array->y), cj::Value(l.sub_array->height)});
    tree.push_back("camera", object({{"model", optional_text(l.camera_model)},
                                     {"serial", optional_text(l.camera_serial)},
                                     {"versions", cj::Value(std::move(versions))},
                                     {"sub_array", sub}}));
    cj::Value stored(nullptr);
    if (const auto run = stored_run(l)) {
        const auto* f = footer_pixels(l);
        stored = object({{"row", cj::Value((*run)[0])},
                         {"column", cj::Value((*run)[1])},
                         {"count", cj::Value((*run)[2])},
                         {"table_offset", f ? cj::Value(f->table) : cj::Value(nullptr)}});
    }
    tree.push_back("stored_pixels", stored);
    return cj::Value(std::move(tree));
}

core::ProvenanceMap DcimgDataset::provenance() const {
    using core::EvidenceKind;
    return {
        {"images[].size_x", EvidenceKind::PriorArt},
        {"images[].size_y", EvidenceKind::PriorArt},
        {"images[].size_t", EvidenceKind::PriorArt},
        {"images[].pixel_type", EvidenceKind::PriorArt},
        {"images[].name", EvidenceKind::Inferred},
        {"images[].acquired_at", EvidenceKind::PriorArt},
        {"images[].time_increment_s", EvidenceKind::PriorArt},
        {"images[].instrument", EvidenceKind::Inferred},
        {"images[].extra.dcimg_version", EvidenceKind::PriorArt},
        {"images[].extra.frame_layout", EvidenceKind::PriorArt},
        {"images[].extra.camera_serial", EvidenceKind::Inferred},
        {"images[].extra.camera_versions", EvidenceKind::Inferred},
        {"images[].extra.sensor_sub_array", EvidenceKind::Inferred},
        {"images[].extra.binning", EvidenceKind::Inferred},
        {"images[].extra.stored_pixels", EvidenceKind::PriorArt},
        {"images[].extra.frame_counter_range", EvidenceKind::PriorArt},
    };
}

core::Result<std::vector<core::LsEntry>> DcimgDataset::entries() const {
    const auto& l = parsed_.layout;
    std::vector<core::LsEntry> out;
    const auto frame_at = [&](std::uint64_t i) -> std::optional<std::uint64_t> {
        if (l.frame_stride != 0 && i > (UINT64_MAX - l.data_offset) / l.frame_stride)
            return std::nullopt;
        return l.data_offset + i * l.frame_stride;
    };
    out.push_back({"metadata", "file-header", 0, l.header_size, std::nullopt,
                   object({{"version", cj::Value(version_text(l.version))},
                           {"sessions", cj::Value(l.session_count)},
                           {"declared_size", cj::Value(l.declared_size)}})});
    out.push_back({"metadata", "session-header", l.header_size,
                   l.data_offset > l.header_size ? l.data_offset - l.header_size : 0, std::nullopt,
                   object({{"frames", cj::Value(l.frame_count)},
                           {"width", cj::Value(l.width)},
                           {"height", cj::Value(l.height)},
                           {"bytes_per_pixel", cj::Value(l.bytes_per_pixel)}})});
    const std::uint32_t listed = std::min<std::uint32_t>(l.frame_count, 64);
    for (std::uint32_t i = 0; i < listed; ++i)
        out.push_back(
            {"frame", fmt::format("frame {}", i), frame_at(i), l.bytes_per_frame + l.trailer_size,
             std::nullopt,
             object({{"t", cj::Value(i)}, {"trailer_bytes", cj::Value(l.trailer_size)}})});
    if (l.frame_count > 64) {
        const std::uint64_t rest = l.frame_count - 64;
        out.push_back(
            {"frame", fmt::format("frames 64..{}", l.frame_count), frame_at(64),
             rest * l.frame_stride, std::nullopt,
             object({{"count", cj::Value(rest)}, {"stride", cj::Value(l.frame_stride)}})});
    }
    if (l.footer && l.footer->size) {
        const auto* f = footer_pixels(l);
        const auto pos = [](const std::optional<std::uint64_t>& v) {
            return v ? cj::Value(*v) : cj::Value(nullptr);
        };
        out.push_back({"metadata", "footer", l.footer->position, *l.footer->size, std::nullopt,
                       object({{"frame_counters", pos(l.counter_table)},
                               {"time_stamps", pos(l.stamp_table)},
                               {"stored_pixels", f ? cj::Value(f->table) : cj::Value(nullptr)}})});
    }
    return out;
}

core::Result<core::Plane> DcimgDataset::read_plane(std::uint32_t image,
                                                   core::PlaneIndex plane) const {
    const auto& l = parsed_.layout;
    if (image != 0)
        return core::fail(core::error::usage_error(
            fmt::format("image index {}, out of range (a DCIMG file holds one image)", image)));
    if (plane.c != 0 || plane.z != 0 || plane.t >= l.frame_count)
        return core::fail(core::error::usage_error(
            fmt::format("plane c={} z={} t={} out of range (c<1, z<1, t<{})", plane.c, plane.z,
                        plane.t, l.frame_count)));
    const std::uint64_t t = plane.t;
    if (l.frame_stride != 0 && t > (UINT64_MAX - l.data_offset) / l.frame_stride)
        return core::fail(
            core::error::corrupt_error(kFormat, fmt::format("frame {} offset overflows", t)));
    const std::uint64_t at = l.data_offset + t * l.frame_stride;
    TW_TRY(plane_bytes,
           core::region::checked_plane_bytes(kFormat, l.width, l.height, l.bytes_per_pixel));
    if (at > l.file_length || l.bytes_per_frame > l.file_length - at)
        return core::fail(
            core::error::corrupt_error(kFormat,
                                       fmt::format("frame {} needs {} bytes at offset {} but the "
                                                   "file ends at {} (truncated; `check` lists "
                                                   "the complete frames)",
                                                   t, l.bytes_per_frame, at, l.file_length),
                                       at));
    auto frame = core::Bytes::for_overwrite(static_cast<std::size_t>(l.bytes_per_frame));
    if (!frame) return core::fail(core::error::other_error("out of memory reading a DCIMG frame"));
    if (auto r = parsed_.source->read_exact_at(at, frame->span()); !r)
        return core::fail(core::error::io_error(name_, r.error()));
    const std::uint64_t row_bytes = std::uint64_t{l.width} * l.bytes_per_pixel;
    core::Plane out;
    out.width = l.width;
    out.height = l.height;
    out.samples_per_pixel = 1;
    out.pixel_type = l.bytes_per_pixel == 1 ? core::PixelType::Uint8 : core::PixelType::Uint16;
    if (l.bytes_per_row == row_bytes) {
        out.data = std::move(*frame);
    } else {
        // Padded rows: keep only the pixels of each row.
        auto packed = core::Bytes::for_overwrite(static_cast<std::size_t>(plane_bytes));
        if (!packed)
            return core::fail(core::error::other_error("out of memory reading a DCIMG frame"));
        for (std::uint32_t r = 0; r < l.height; ++r) {
            const std::uint64_t from = std::uint64_t{r} * l.bytes_per_row;
            if (from + row_bytes > frame->size())
                return core::fail(
                    core::error::corrupt_error(kFormat, "row runs past the frame", at));
            std::memcpy(packed->data() + r * row_bytes, frame->data() + from,
                        static_cast<std::size_t>(row_bytes));
        }
        out.data = std::move(*packed);
    }
    if (const auto run = stored_run(l)) {
        TW_TRY(stored, layout::read_stored_pixels(l, *parsed_.source, name_, plane.t));
        if (stored) {
            const std::uint64_t start =
                std::uint64_t{l.bytes_per_pixel} * (std::uint64_t{l.width} * (*run)[0] + (*run)[1]);
            if (start + stored->size() <= out.data.size())
                std::memcpy(out.data.data() + start, stored->data(), stored->size());
        }
    }
    return out;
}

core::Result<core::PlaneMetadata> DcimgDataset::plane_metadata(std::uint32_t image, bool limited,
                                                               std::uint64_t limit) const {
    const auto& l = parsed_.layout;
    core::PlaneMetadata out;
    if (image != 0) return out;
    out.total = l.frame_count;
    std::uint32_t n = l.frame_count;
    if (limited)
        n = static_cast<std::uint32_t>(std::min<std::uint64_t>({limit, l.frame_count, UINT32_MAX}));
    TW_TRY(stamps, layout::frame_stamps(l, parsed_.source, name_, 0, n));
    const auto& first = parsed_.first_stamp;
    out.records.reserve(stamps.size());
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        cj::Object m;
        m.push_back("t", cj::Value(static_cast<std::uint64_t>(k)));
        m.push_back("frame", cj::Value(stamps[k].counter));
        if (first) {
            const double delta =
                std::round((seconds_of(stamps[k]) - seconds_of(*first)) * 1'000'000.0) /
                1'000'000.0;
            m.push_back("delta_t_s", std::isfinite(delta) ? cj::Value(delta) : cj::Value(nullptr));
        }
        m.push_back("acquired_at",
                    cj::Value(layout::timestamp_text(stamps[k].seconds, stamps[k].microseconds)));
        out.records.emplace_back(std::move(m));
    }
    return out;
}

core::Result<core::CheckReport> DcimgDataset::check() const {
    const auto& l = parsed_.layout;
    core::CheckReport report;
    report.path = name_;
    report.format = "dcimg";
    report.checks_performed = {
        "file header: signature, known version, header size",
        "session header: frame geometry (width \u00d7 bytes per pixel \u2264 bytes per row, bytes "
        "per frame = "
        "bytes per row \u00d7 height)",
        "every frame (and its trailer) lies inside the file",
        "the file is as long as its header declares",
    };
    if (!l.framed)
        report.checks_performed.emplace_back("version 7: the footer and its frame counter, time "
                                             "stamp and stored-pixel tables lie inside the file");
    report.checks_performed.emplace_back(
        "frame counters increase by one from frame to frame (gaps are dropped frames)");
    using core::Severity;
    for (const auto& issue : l.issues) {
        const bool error = issue.code == "truncated" || issue.code == "bad_footer";
        report.push(
            {error ? Severity::Error : Severity::Warning, issue.code, issue.message, issue.offset});
    }
    const std::uint32_t complete = layout::complete_frames(l);
    if (complete < l.frame_count) {
        std::optional<std::uint64_t> at;
        if (l.frame_stride == 0 || complete <= (UINT64_MAX - l.data_offset) / l.frame_stride)
            at = l.data_offset + std::uint64_t{complete} * l.frame_stride;
        report.push(
            {Severity::Error, "truncated",
             fmt::format(
                 "{} of {} frames lie completely inside the file ({} bytes); the rest of the pixel "
                 "data is missing",
                 complete, l.frame_count, l.file_length),
             at.value_or(l.file_length)});
    } else if (l.framed &&
               (l.frame_stride == 0 ||
                l.frame_count <= (UINT64_MAX - l.data_offset) / l.frame_stride) &&
               l.data_offset + std::uint64_t{l.frame_count} * l.frame_stride > l.file_length) {
        report.push({Severity::Error, "truncated",
                     "the last frame's trailer (frame counter and time stamp) runs past the end of "
                     "the file",
                     l.file_length});
    }
    if (l.file_length < l.declared_size)
        report.push({Severity::Error, "truncated",
                     fmt::format("the header declares {} bytes but the file has {} ({} missing)",
                                 l.declared_size, l.file_length, l.declared_size - l.file_length),
                     l.file_length});
    else if (l.file_length > l.declared_size)
        report.push({Severity::Warning, "trailing_bytes",
                     fmt::format("{} bytes follow the {} bytes the header declares",
                                 l.file_length - l.declared_size, l.declared_size),
                     std::nullopt});
    const std::uint64_t session_end =
        l.header_size > UINT64_MAX - l.session_size ? UINT64_MAX : l.header_size + l.session_size;
    if (session_end > l.file_length)
        report.push(
            {Severity::Error, "truncated",
             fmt::format("the session ends at {} but the file at {}", session_end, l.file_length),
             l.file_length});
    if (l.frame_count != 0) {
        std::uint32_t read = 0, jumps = 0;
        std::optional<layout::FrameStamp> previous;
        std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> first_jump;
        while (read < l.frame_count) {
            TW_TRY(chunk, layout::frame_stamps(l, parsed_.source, name_, read, 4096));
            if (chunk.empty()) break;
            for (std::size_t k = 0; k < chunk.size(); ++k) {
                if (previous && chunk[k].counter != previous->counter + 1u) {
                    ++jumps;
                    if (!first_jump)
                        first_jump = {read + static_cast<std::uint32_t>(k), previous->counter,
                                      chunk[k].counter};
                }
                previous = chunk[k];
            }
            read += static_cast<std::uint32_t>(chunk.size());
            if (chunk.size() < 4096 && read < l.frame_count) break;
        }
        if (jumps > 0)
            report.push({Severity::Warning, "frame_counter_gap",
                         fmt::format("the frame counter jumps {} time(s) (first at frame {}: {} "
                                     "\u2192 {}); frames may "
                                     "have been dropped during acquisition",
                                     jumps, std::get<0>(*first_jump), std::get<1>(*first_jump),
                                     std::get<2>(*first_jump)),
                         std::nullopt});
    }
    return report;
}

std::optional<core::Assurance> DcimgDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

core::VariantFeatures summarize(const core::FileInfo& info) {
    core::VariantFeatures features;
    core::assurance::note_image_variants(features, info);
    core::assurance::note_instrument_model(features, info);
    using core::OutputKind;
    for (const auto& layout : core::assurance::extra_values(info, "frame_layout"))
        core::assurance::push_variant_feature(features, VariantKind::Layout, "frames " + layout,
                                              {OutputKind::Pixels});
    for (const auto& binning : core::assurance::extra_values(info, "binning"))
        if (binning != "1")
            core::assurance::push_variant_feature(features, VariantKind::Acquisition,
                                                  "binning " + binning, {OutputKind::Pixels});
    const bool stored =
        std::any_of(info.images.begin(), info.images.end(), [](const core::ImageInfo& im) {
            return im.extra.find("stored_pixels") != im.extra.end();
        });
    constexpr std::string_view kCalibration = "4-pixel row overwrite (stored pixels restored)";
    if (stored && std::none_of(features.calibrations.begin(), features.calibrations.end(),
                               [&](const auto& c) { return c.name == kCalibration; }))
        features.calibrations.push_back(
            {std::string(kCalibration),
             core::CalibrationStatus::Applied,
             {OutputKind::Pixels},
             "the camera overwrites the first pixels of one row in every frame; the values it "
             "stored are put back on read, as the vendor software shows them"});
    for (const auto& note : info.notes) {
        if (!note.starts_with("file appears truncated")) continue;
        if (std::none_of(features.undecoded.begin(), features.undecoded.end(),
                         [](const auto& u) { return u.structure == "incomplete frames"; }))
            features.undecoded.push_back(
                {"incomplete frames",
                 {},
                 "frames past the end of the file are not returned; `check` counts them"});
        break;
    }
    return features;
}

} // namespace tarnwhistle::dcimg::dataset
