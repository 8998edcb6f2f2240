#include <array>

#include <fmt/format.h>

#include "core/info/finish_image.hpp"
#include "tiff/dataset.hpp"
#include "tiff/dataset_ome.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/subifd_levels.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff {
namespace {

constexpr std::array<std::string_view, 17> kFlavourIds{
    "ome-tiff",           "ome-companion", "zeiss-lsm",     "aperio-svs",   "hamamatsu-ndpi",
    "perkinelmer-qptiff", "imagej",        "micro-manager", "leica-scn",    "ventana-bif",
    "philips-tiff",       "metamorph-stk", "metaseries",    "metamorph-nd", "nis-elements",
    "thermo-eer",         "plain"};

struct PageGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 0;
    core::PixelType pixel_type = core::PixelType::Uint8;
    bool operator==(const PageGeometry&) const = default;
};

// Pages left out of every image shift the planes after them, so the data set says how many and
// names the first few with the reason.
struct SkippedPages {
    std::uint64_t count = 0;
    std::string first; // the first three, "page {i}: {error}" joined by "; "

    void add(std::uint64_t page, const core::Error& error) {
        if (count++ >= 3) return;
        if (!first.empty()) first += "; ";
        first += fmt::format("page {}: {}", page, core::error::display_error(error));
    }
    std::string note() const { return fmt::format("{} page(s) skipped: {}", count, first); }
};

// The geometry of a page that decodes; a page that does not is added to `skipped`.
std::optional<PageGeometry> geometry_of(const Ifd& ifd, bool big_endian, std::uint64_t page,
                                        SkippedPages& skipped) {
    auto layout = container::page_layout(ifd, big_endian);
    if (!layout) {
        skipped.add(page, layout.error());
        return std::nullopt;
    }
    auto type = decode::page_sample_type(*layout);
    if (!type) {
        skipped.add(page, type.error());
        return std::nullopt;
    }
    return PageGeometry{layout->width, layout->height, layout->samples_per_pixel, *type};
}

bool is_reduced(const Ifd& ifd) {
    auto kind = ifd.unsigned_values(tags::kNewSubfileType);
    return kind && !kind->empty() && ((*kind)[0] & 1) != 0;
}

core::ImageInfo plain_image_info(std::uint32_t index, const PageGeometry& geometry) {
    core::ImageInfo info =
        core::info::new_image(index, geometry.width, geometry.height, geometry.pixel_type);
    info.samples_per_pixel = geometry.samples;
    return info;
}

// Pages of one geometry that follow each other become the Z planes of one image; reduced pages
// become levels of the image before them; pages that do not decode belong to no image.
core::Result<void> build_plain(TiffRecord& record) {
    TiffContainer& main = *record.files.front().container;
    std::optional<PageGeometry> current;
    SkippedPages skipped;
    for (std::uint64_t d = 0; d < main.ifds.size(); ++d) {
        const Ifd& ifd = main.ifds[d];
        auto geometry = geometry_of(ifd, main.big_endian, d, skipped);
        if (!geometry) {
            current.reset();
            continue;
        }
        if (current && is_reduced(ifd) && !record.images.empty()) {
            auto& image = record.images.back();
            if (image.info.size_z == 1 && geometry->samples == current->samples &&
                geometry->pixel_type == current->pixel_type &&
                (geometry->width < current->width || geometry->height < current->height)) {
                LevelRef level;
                level.in_chain = true;
                level.ifd_index = d;
                level.level_pages = {d};
                level.width = geometry->width;
                level.height = geometry->height;
                image.levels.push_back(std::move(level));
                continue;
            }
        }
        if (current && *current == *geometry && record.images.back().levels.empty()) {
            auto& image = record.images.back();
            image.pages.emplace_back(PageRef{0, d, false, 0});
            ++image.info.size_z;
            image.info.plane_count = image.info.size_z;
            continue;
        }
        TiffImage image;
        image.info = plain_image_info(static_cast<std::uint32_t>(record.images.size()), *geometry);
        image.pages.emplace_back(PageRef{0, d, false, 0});
        image.levels = dataset::subifd_levels(main, ifd);
        record.images.push_back(std::move(image));
        current = geometry;
    }
    for (auto& image : record.images)
        image.info = core::info::finish_image(std::move(image.info));
    if (skipped.count > 0) record.notes.push_back(skipped.note());
    return {};
}

core::JsonValue tag_json(const TagValue& value) {
    if (const auto* text = value.as_text()) return core::JsonValue(*text);
    core::json::Array list;
    auto push_all = [&list](const auto& values) {
        for (const auto& v : values)
            list.emplace_back(v);
    };
    if (const auto* u = value.as_unsigned()) push_all(*u);
    if (const auto* s = value.as_signed()) push_all(*s);
    if (const auto* f = value.as_float()) push_all(*f);
    if (const auto* b = value.as_bytes())
        return core::JsonValue(fmt::format("{} bytes", b->size()));
    if (list.size() == 1) return std::move(list.front());
    return core::JsonValue(std::move(list));
}

} // namespace

std::string_view flavour_id(TiffFlavour flavour) {
    return kFlavourIds[static_cast<std::size_t>(flavour)];
}

namespace dataset {

core::Result<void> build_dataset(TiffRecord& record, const FirstIfd& first) {
    // Flavour readers are tried in their order; a file none of them claims is plain TIFF.
    // An OME-TIFF whose document does not parse keeps its flavour and is read page by page.
    record.flavour = TiffFlavour::Plain;
    TW_TRY(ome, build_ome_tiff(record, first));
    if (ome) return {};
    return build_plain(record);
}

std::pair<std::uint32_t, std::uint32_t> chunk_size(const Ifd& ifd) {
    auto first_u32 = [&ifd](std::uint16_t tag) -> std::optional<std::uint32_t> {
        auto values = ifd.unsigned_values(tag);
        if (!values || values->empty()) return std::nullopt;
        if ((*values)[0] > UINT32_MAX) return 0;
        return static_cast<std::uint32_t>((*values)[0]);
    };
    if (ifd.entry(tags::kTileWidth))
        return {first_u32(tags::kTileWidth).value_or(0), first_u32(tags::kTileLength).value_or(0)};
    auto width = first_u32(tags::kImageWidth).value_or(0);
    auto rows = first_u32(tags::kRowsPerStrip);
    return {width, rows ? *rows : first_u32(tags::kImageLength).value_or(0)};
}

std::optional<std::string> tag_text(const Ifd& ifd, std::uint16_t tag) {
    const IfdEntry* entry = ifd.entry(tag);
    if (!entry) return std::nullopt;
    const std::string* text = entry->value.as_text();
    if (!text) return std::nullopt;
    auto is_blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
               c == '\0';
    };
    std::size_t begin = 0, end = text->size();
    while (begin < end && is_blank((*text)[begin]))
        ++begin;
    while (end > begin && is_blank((*text)[end - 1]))
        --end;
    if (begin == end) return std::nullopt;
    return text->substr(begin, end - begin);
}

void build_vendor_tree(TiffRecord& record, const Ifd* first) {
    core::json::Object vendor;
    if (!record.files.empty() && record.files.front().container)
        vendor.push_back("byte_order", record.main().big_endian ? "MM" : "II");
    vendor.push_back("sub_format", flavour_id(record.flavour));
    if (first) {
        core::json::Object tags;
        for (const auto& entry : first->entries) {
            // The OME-XML is served on its own; the vendor tree keeps it out of the tag list.
            if (entry.tag == tags::kImageDescription && record.ome_xml) continue;
            tags.push_back(std::to_string(entry.tag), tag_json(entry.value));
        }
        vendor.push_back("tags", std::move(tags));
    }
    record.vendor = core::JsonValue(std::move(vendor));
}

} // namespace dataset
} // namespace tarnwhistle::tiff
