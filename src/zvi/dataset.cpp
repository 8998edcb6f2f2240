#include "zvi/dataset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/assurance/features.hpp"
#include "core/assurance/inputs.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/region/plane_limit.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::zvi::dataset {

namespace cj = core::json;
using document::kFormat;
using document::SampleLayout;

namespace {

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

class ZviFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "zvi";
        d.name = "Zeiss AxioVision ZVI";
        d.vendor = "Carl Zeiss (AxioVision)";
        d.extensions = {"zvi"};
        d.family = "microscopy";
        d.can_read = true;
        d.can_write = false;
        d.confidence = core::ReaderConfidence::High;
        d.known_gaps = {
            "Derived without a specification from 16 corpus files (12 depositors, 8 microscope "
            "stands, "
            "2003-2025): 16-bit grey (pixel format 4) and 3 x 16-bit colour (format 8) are "
            "validated bit for "
            "bit; 8-bit grey and 3 x 8-bit colour are inferred (a note says so); other formats "
            "exit 6",
            "Time series (tag 2821), multi-position and mosaic files are handled by inferred index "
            "tags that "
            "no public file exercises (a note says so); the acquisition-setup folder "
            "(Image/RootFolder) is "
            "listed, not interpreted",
            "Scale units other than micrometres (code 76) are not interpreted; uncalibrated axes "
            "have no "
            "physical size",
            "Layers, shapes (annotations) and the document summary property sets are listed, not "
            "decoded",
        };
        return d;
    }

    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        if (!core::source::has_extension(name, {"zvi"})) return std::nullopt;
        if (head.size() < 8)
            return core::FormatMatch{"zvi", core::DetectConfidence::ExtensionOnly,
                                     "ZVI extension, but no compound-file signature"};
        static constexpr std::uint8_t kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (!std::equal(kOle, kOle + 8, head.begin())) return std::nullopt;
        return core::FormatMatch{"zvi", core::DetectConfidence::Definite,
                                 "OLE2 compound file with the .zvi extension"};
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(doc, document::open_document(request));
        return core::DatasetPtr(std::make_unique<ZviDataset>(std::move(doc)));
    }

    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kCorpusRows[] = {
    {"experiment.acquisition.started_at", 10, 10, 13, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 12, VariantKind::Field},
    {"ole2", 15, 12, 16, VariantKind::FormatVersion},
    {"Axio Imager Z1", 1, 1, 1, VariantKind::Instrument},
    {"Axio Imager.A2", 1, 1, 1, VariantKind::Instrument},
    {"Axio Imager.M1", 2, 2, 2, VariantKind::Instrument},
    {"Axio Imager.Z1", 1, 1, 1, VariantKind::Instrument},
    {"Axio Imager.Z2", 1, 1, 1, VariantKind::Instrument},
    {"Axio Observer.Z1", 3, 3, 3, VariantKind::Instrument},
    {"Axioplan 2 imaging e", 1, 1, 1, VariantKind::Instrument},
    {"Axioskop 2", 1, 1, 1, VariantKind::Instrument},
    {"Axiovert 200 M", 1, 1, 1, VariantKind::Instrument},
    {"pixel_format 4", 13, 10, 14, VariantKind::SampleLayout},
    {"pixel_format 8", 2, 2, 2, VariantKind::SampleLayout},
    {"uint16", 13, 10, 14, VariantKind::SampleLayout},
    {"uint16x3", 2, 2, 2, VariantKind::SampleLayout},
    {"AxioVision", 12, 12, 13, VariantKind::Writer},
};
constexpr core::FormatSpec kSpec{"zvi", kCorpusRows, &summarize, 3, core::ReaderConfidence::High};

const core::FormatSpec* ZviFormat::spec() const {
    return &kSpec;
}

core::Result<core::SourcePtr> reopen(const document::ZviDocument& doc) {
    auto source = doc.fs->open(doc.name);
    if (!source) return core::fail(core::error::io_error(doc.name, source.error()));
    return *source;
}

} // namespace

core::FormatPtr zvi_format() {
    return std::make_shared<ZviFormat>();
}

core::Result<core::FileInfo> ZviDataset::info() const {
    core::FileInfo info;
    info.path = doc_.name;
    if (auto meta = doc_.fs->metadata(doc_.name)) info.size_bytes = meta->len;
    info.format = zvi_format()->info();
    for (const auto& image : doc_.images) {
        info.images.push_back(image.info);
        info.plane_count += image.info.plane_count;
    }
    info.notes = doc_.notes;
    return info;
}

core::Result<core::JsonValue> ZviDataset::vendor() const {
    cj::Object tree;
    tree.push_back("image_tags", tags::tags_json(doc_.image_tags));
    tree.push_back("document_tags",
                   doc_.root_tags ? tags::tags_json(*doc_.root_tags) : cj::Value(nullptr));
    cj::Array items;
    for (std::size_t i = 0; i < doc_.items.size() && i < 1000; ++i) {
        cj::Object item;
        item.push_back("item", cj::Value(doc_.items[i].number));
        item.push_back("tags", tags::tags_json(doc_.items[i].tags));
        items.emplace_back(std::move(item));
    }
    tree.push_back("items", cj::Value(std::move(items)));
    tree.push_back("items_total", cj::Value(static_cast<std::uint64_t>(doc_.items.size())));
    return cj::Value(std::move(tree));
}

core::ProvenanceMap ZviDataset::provenance() const {
    using core::EvidenceKind;
    core::ProvenanceMap out;
    for (const char* p :
         {"images[].size_x", "images[].size_y", "images[].size_z", "images[].size_c",
          "images[].size_t", "images[].pixel_type", "images[].samples_per_pixel",
          "images[].dimension_order", "images[].channels"})
        out.emplace(p, EvidenceKind::PriorArt);
    const auto any = [&](auto has) {
        return std::any_of(doc_.images.begin(), doc_.images.end(),
                           [&](const auto& i) { return has(i.info); });
    };
    if (any([](const core::ImageInfo& i) {
            return i.physical_size.x || i.physical_size.y || i.physical_size.z;
        }))
        out.emplace("images[].physical_size", EvidenceKind::PriorArt);
    if (any([](const core::ImageInfo& i) { return i.acquired_at.has_value(); }))
        out.emplace("images[].acquired_at", EvidenceKind::PriorArt);
    if (any([](const core::ImageInfo& i) { return i.objective.has_value(); }))
        out.emplace("images[].objective", EvidenceKind::PriorArt);
    if (any([](const core::ImageInfo& i) { return i.instrument.has_value(); }))
        out.emplace("images[].instrument", EvidenceKind::PriorArt);
    if (any([](const core::ImageInfo& i) { return i.time_increment_s.has_value(); }))
        out.emplace("images[].time_increment_s", EvidenceKind::PriorArt);
    if (any([](const core::ImageInfo& i) { return i.name.has_value(); }))
        out.emplace("images[].name", EvidenceKind::PriorArt);
    return out;
}

core::Result<std::vector<core::LsEntry>> ZviDataset::entries() const {
    std::vector<core::LsEntry> out;
    for (std::size_t i = 0; i < doc_.images.size(); ++i) {
        for (const auto& [at, n] : doc_.images[i].planes) {
            TW_TRY(item, document::find_item(doc_, n));
            cj::Object stored;
            stored.push_back("z", cj::Value(item->z_tag));
            stored.push_back("c", cj::Value(item->c_tag));
            stored.push_back("t", cj::Value(item->t_tag));
            cj::Object details;
            details.push_back("c", cj::Value(at[0]));
            details.push_back("z", cj::Value(at[1]));
            details.push_back("t", cj::Value(at[2]));
            details.push_back("stored", cj::Value(std::move(stored)));
            details.push_back("width", cj::Value(item->width));
            details.push_back("height", cj::Value(item->height));
            details.push_back("bytes_per_pixel", cj::Value(item->bytes_per_pixel));
            details.push_back("pixel_format", cj::Value(item->pixel_format));
            out.push_back({"plane", fmt::format("Image/Item({})", n), std::nullopt,
                           item->stream_size, static_cast<std::uint32_t>(i),
                           cj::Value(std::move(details))});
        }
    }
    for (const auto& e : doc_.cfb.entries()) {
        if (e.kind != core::cfb::EntryKind::Stream) continue;
        if (e.path.starts_with("Image/Item(") && e.path.ends_with(")/Contents")) continue;
        out.push_back({"stream", e.path, std::nullopt, e.size, std::nullopt, std::nullopt});
    }
    return out;
}

core::Result<core::Plane> ZviDataset::read_plane(std::uint32_t image,
                                                 core::PlaneIndex plane) const {
    if (image >= doc_.images.size())
        return core::fail(core::error::usage_error(
            fmt::format("image index {} out of range (0..{})", image, doc_.images.size())));
    const auto& im = doc_.images[image];
    const auto& info = im.info;
    if (plane.c >= info.size_c || plane.z >= info.size_z || plane.t >= info.size_t)
        return core::fail(core::error::usage_error(
            fmt::format("plane c={} z={} t={} out of range (c<{}, z<{}, t<{})", plane.c, plane.z,
                        plane.t, info.size_c, info.size_z, info.size_t)));
    if (im.layout == SampleLayout::Unsupported)
        return core::fail(core::error::unsupported_error(
            fmt::format("ZVI samples of {} bytes per pixel (format {})", im.bytes_per_pixel,
                        info.extra.count("pixel_format") ? *info.extra.at("pixel_format").as_uint()
                                                         : 0),
            "Only 8/16-bit grey and 3 \u00d7 8/16-bit colour ZVI planes are decoded.", kFormat));
    const auto found = im.planes.find({plane.c, plane.z, plane.t});
    if (found == im.planes.end())
        return core::fail(
            corrupt(fmt::format("no Item holds plane c={} z={} t={}", plane.c, plane.z, plane.t)));
    TW_TRY(item, document::find_item(doc_, found->second));
    if (item->width != info.size_x || item->height != info.size_y)
        return core::fail(
            corrupt(fmt::format("Item({}) is {}x{}, the image is {}x{}", item->number, item->width,
                                item->height, info.size_x, info.size_y)));
    // An item whose samples are laid out otherwise than the image's first item cannot be served as
    // one of its planes.
    if (item->bytes_per_pixel != im.bytes_per_pixel)
        return core::fail(
            corrupt(fmt::format("Item({}) has {} bytes per pixel, the image {}", item->number,
                                item->bytes_per_pixel, im.bytes_per_pixel)));
    TW_CHECK(core::region::checked_plane_bytes(kFormat, item->width, item->height,
                                               item->bytes_per_pixel));
    TW_TRY(source, reopen(doc_));
    TW_TRY(data, document::read_item_samples(doc_, *source, *item));
    if (im.layout == SampleLayout::ColourBgr) {
        const std::size_t s = im.pixel_type == core::PixelType::Uint16 ? 2 : 1;
        for (std::size_t at = 0; at + 3 * s <= data.size(); at += 3 * s)
            std::swap_ranges(data.data() + at, data.data() + at + s, data.data() + at + 2 * s);
    }
    core::Plane out;
    out.data = std::move(data);
    out.width = item->width;
    out.height = item->height;
    out.samples_per_pixel = im.samples;
    out.pixel_type = im.pixel_type;
    return out;
}

core::Result<core::CheckReport> ZviDataset::check() const {
    core::CheckReport report;
    report.path = doc_.name;
    report.format = "zvi";
    report.checks_performed = {
        "compound-file header, FAT and directory parse (MS-CFB)",
        "every Image/Item(n)/Contents stream has a raw-image header and its full sample block, "
        "reachable through "
        "its sector chain",
        "every (c, z, t) position of every image has exactly one item; item sizes match the image",
    };
    using core::Severity;
    for (const auto& w : doc_.cfb.warnings())
        report.push({Severity::Error, "compound_file", w, std::nullopt});
    for (const auto& n : doc_.notes)
        if (n.find("skipped") != std::string::npos || n.find("missing planes") != std::string::npos)
            report.push({Severity::Error, "planes", n, std::nullopt});
    TW_TRY(source, reopen(doc_));
    for (const auto& item : doc_.items) {
        if (item.tags.unread > 0)
            report.push({Severity::Warning, "tags",
                         fmt::format("Item({}): {} tag entries could not be parsed", item.number,
                                     item.tags.unread),
                         std::nullopt});
        if (auto r = document::read_item_samples(doc_, *source, item); !r)
            report.push({Severity::Error, "truncated", core::error::display_error(r.error()),
                         std::nullopt});
    }
    return report;
}

core::Result<std::vector<core::Attachment>> ZviDataset::attachments() const {
    std::vector<core::Attachment> out;
    if (doc_.thumbnail) out.push_back({"Thumbnail", "BMP", doc_.thumbnail->length});
    return out;
}

core::Result<core::SharedBytes> ZviDataset::read_attachment(std::uint32_t index) const {
    if (!doc_.thumbnail || index != 0)
        return core::fail(core::error::usage_error(fmt::format(
            "attachment #{} does not exist; `info --view structure` lists them", index)));
    TW_TRY(source, reopen(doc_));
    const auto& t = *doc_.thumbnail;
    TW_TRY(bytes, doc_.cfb.read_stream(*source, t.entry, std::min(26 + t.length, t.entry.size)));
    if (bytes.size() < 26) return core::fail(corrupt("thumbnail stream is short"));
    const std::size_t size = bytes.size() - 26;
    std::memmove(bytes.data(), bytes.data() + 26, size);
    bytes.truncate(size);
    return core::SharedBytes(std::move(bytes));
}

core::Result<core::PlaneMetadata> ZviDataset::plane_metadata(std::uint32_t image, bool limited,
                                                             std::uint64_t limit) const {
    core::PlaneMetadata out;
    if (image >= doc_.images.size()) return out;
    const auto& planes = doc_.images[image].planes;
    out.total = planes.size();
    for (const auto& [at, n] : planes) {
        if (limited && out.records.size() >= limit) break;
        TW_TRY(item, document::find_item(doc_, n));
        cj::Object m;
        m.push_back("c", cj::Value(at[0]));
        m.push_back("z", cj::Value(at[1]));
        m.push_back("t", cj::Value(at[2]));
        m.push_back("frame", cj::Value(n));
        if (const auto days = tags::tag_number(item->tags, 300);
            days && std::isfinite(*days) && *days >= 0) {
            const double s = *days * 86'400.0;
            m.push_back("delta_t_s", std::isfinite(s) ? cj::Value(s) : cj::Value(nullptr));
        }
        if (const auto e = tags::tag_number(item->tags, 2564); e && std::isfinite(*e) && *e >= 0)
            m.push_back("exposure_ms", cj::Value(*e));
        out.records.emplace_back(std::move(m));
    }
    return out;
}

std::optional<core::Assurance> ZviDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

core::VariantFeatures summarize(const core::FileInfo& info) {
    using core::OutputKind;
    using core::assurance::push_variant_feature;
    core::VariantFeatures features;
    push_variant_feature(features, VariantKind::FormatVersion, "ole2",
                         {OutputKind::Metadata, OutputKind::Pixels});
    core::assurance::note_image_variants(features, info);
    core::assurance::note_writer_software(features, info);
    core::assurance::note_instrument_model(features, info);
    for (const auto& v : core::assurance::extra_values(info, "pixel_format"))
        push_variant_feature(features, VariantKind::SampleLayout, "pixel_format " + v,
                             {OutputKind::Pixels});
    if (info.images.size() > 1)
        push_variant_feature(features, VariantKind::Layout, "multiple_images",
                             {OutputKind::Pixels});
    for (const auto& note : info.notes) {
        if (note.find("each combination is exposed as a separate image (inferred") ==
            std::string::npos)
            continue;
        push_variant_feature(features, VariantKind::Layout, "position_tags", {OutputKind::Pixels});
        if (std::none_of(features.assumed.begin(), features.assumed.end(),
                         [](const auto& a) { return a.field == "images"; }))
            features.assumed.push_back({"images", note});
        break;
    }
    for (const auto& [text, structure] :
         {std::pair<std::string_view, std::string_view>{"holds no raw image header",
                                                        "items without an image header"},
          {"scale unit code", "unknown scale unit"},
          {"missing planes read as errors", "missing items"}}) {
        const std::string_view wanted = structure;
        for (const auto& note : info.notes) {
            if (note.find(text) == std::string::npos) continue;
            if (std::none_of(features.undecoded.begin(), features.undecoded.end(),
                             [&](const auto& u) { return u.structure == wanted; }))
                features.undecoded.push_back({std::string(structure), {}, note});
            break;
        }
    }
    return features;
}

} // namespace tarnwhistle::zvi::dataset
