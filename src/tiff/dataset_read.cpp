#include "tiff/dataset_read.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/region_check.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff::dataset::read {
namespace {

constexpr std::string_view kFormat = "tiff";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

core::Result<const TiffImage*> image_at(const TiffRecord& record, std::uint32_t image) {
    if (image >= record.images.size())
        return core::fail(core::error::usage_error(
            fmt::format("image index {} out of range (0..{})", image, record.images.size())));
    return &record.images[image];
}

core::Result<void> check_plane(const core::ImageInfo& info, std::uint32_t image,
                               core::PlaneIndex p) {
    if (p.c >= info.size_c || p.z >= info.size_z || p.t >= info.size_t)
        return core::fail(core::error::usage_error(
            fmt::format("plane c={} z={} t={} out of range for image {} (c<{}, z<{}, t<{})", p.c,
                        p.z, p.t, image, info.size_c, info.size_z, info.size_t)));
    return {};
}

core::Error level_range_error(std::uint32_t level, std::uint32_t image, std::size_t reduced) {
    return core::error::usage_error(fmt::format(
        "pyramid level {} out of range for image {} (0..{})", level, image, reduced + 1));
}

// The plane-map entry, after the range check.
core::Result<PageRef> mapped_page(const TiffImage& image, std::uint32_t index, core::PlaneIndex p) {
    const auto& info = image.info;
    std::uint64_t at = p.c + std::uint64_t{info.size_c} * (p.z + std::uint64_t{info.size_z} * p.t);
    const PlaneRef* ref = at < image.pages.size() ? &image.pages[at] : nullptr;
    if (!ref || std::holds_alternative<UnmappedRef>(*ref))
        return core::fail(corrupt(fmt::format(
            "plane c={} z={} t={} of image {} is not mapped to any IFD (incomplete OME TiffData "
            "or missing pages)",
            p.c, p.z, p.t, index)));
    if (const auto* page = std::get_if<PageRef>(ref)) return *page;
    return core::fail(core::error::unsupported_error(
        "planes of contiguous stacks", "This file's stack layout is not read yet.", kFormat));
}

core::Result<void> ensure_member_open(TiffRecord& record, std::uint64_t file) {
    if (file >= record.files.size())
        return core::fail(corrupt(fmt::format("file #{} is not in the set", file)));
    TW_TRY(opened, files::open_member_file(record.files[file], *record.fs));
    (void)opened;
    return {};
}

// Decode only one sample when the entry asks for it, or when the image has one sample per pixel
// and the page more.
std::optional<std::uint16_t> sample_choice(const PageRef& page, const core::ImageInfo& info,
                                           const PageLayout& layout) {
    if (page.single_sample) return static_cast<std::uint16_t>(page.sample);
    if (info.samples_per_pixel < 2 && layout.samples_per_pixel != 1) return std::uint16_t{0};
    return std::nullopt;
}

core::Result<std::uint64_t> expected_bytes(std::uint64_t width, std::uint64_t height,
                                           std::uint64_t samples, core::PixelType type) {
    auto pixels = core::checked_mul(width, height);
    auto values = pixels ? core::checked_mul(*pixels, samples) : std::nullopt;
    auto bytes = values ? core::checked_mul(*values, std::uint64_t{core::pixel_type_size(type)})
                        : std::nullopt;
    if (!bytes) return core::fail(corrupt("plane size overflows"));
    return *bytes;
}

// Pages of file 0 in order of first appearance in the plane map.
std::vector<std::uint64_t> distinct_main_pages(const TiffImage& image) {
    std::vector<std::uint64_t> pages;
    for (const auto& ref : image.pages) {
        const auto* page = std::get_if<PageRef>(&ref);
        if (!page || page->file != 0) continue;
        if (std::find(pages.begin(), pages.end(), page->ifd) == pages.end())
            pages.push_back(page->ifd);
    }
    return pages;
}

} // namespace

core::Result<PageLayout> level_page(TiffRecord& record, std::uint32_t image, std::uint64_t file,
                                    std::uint64_t ifd, std::uint32_t level) {
    const TiffImage& img = record.images[image];
    if (level == 0 || level - 1 >= img.levels.size())
        return core::fail(level_range_error(level, image, img.levels.size()));
    const LevelRef& ref = img.levels[level - 1];
    if (ref.subifd_offset) {
        std::size_t position = static_cast<std::size_t>(
            std::count_if(img.levels.begin(), img.levels.begin() + (level - 1),
                          [](const LevelRef& l) { return l.subifd_offset.has_value(); }));
        TW_CHECK(ensure_member_open(record, file));
        MemberFile& member = record.files[file];
        TiffContainer& container = *member.container;
        std::optional<std::vector<std::uint64_t>> offsets;
        if (ifd < container.ifds.size())
            offsets = container.ifds[ifd].unsigned_values(tags::kSubIfds);
        if (!offsets || position >= offsets->size())
            return core::fail(corrupt(fmt::format(
                "page {} of '{}' has no SubIFD for pyramid level {} (the first plane has one)", ifd,
                member.name, level)));
        std::uint64_t offset = (*offsets)[position];
        auto cached = record.sub_ifd_layouts.find({file, offset});
        if (cached != record.sub_ifd_layouts.end()) return cached->second;
        std::vector<ContainerIssue> issues;
        TW_TRY(sub, container::read_ifd(container.reader, offset, issues));
        TW_TRY(layout, container::page_layout(sub, container.big_endian));
        record.sub_ifd_layouts.emplace(std::make_pair(file, offset), layout);
        return layout;
    }
    if (ref.in_chain) {
        auto pages = distinct_main_pages(img);
        auto found = std::find(pages.begin(), pages.end(), ifd);
        std::size_t i = found == pages.end() ? 0 : static_cast<std::size_t>(found - pages.begin());
        if (!ref.level_pages.empty()) {
            if (i < ref.level_pages.size())
                return files::page_layout_of(record.files, record.adjustments(), 0,
                                             ref.level_pages[i]);
            return core::fail(corrupt(fmt::format(
                "pyramid level {} of image {} lists no page for this plane", level, image)));
        }
        const TiffContainer& main = record.main();
        std::vector<std::uint64_t> same_size;
        for (std::uint64_t d = ref.ifd_index; d < main.ifds.size() && same_size.size() <= i; ++d) {
            auto w = main.ifds[d].unsigned_values(tags::kImageWidth);
            auto h = main.ifds[d].unsigned_values(tags::kImageLength);
            if (w && h && !w->empty() && !h->empty() && (*w)[0] == ref.width &&
                (*h)[0] == ref.height)
                same_size.push_back(d);
        }
        if (i < same_size.size())
            return files::page_layout_of(record.files, record.adjustments(), 0, same_size[i]);
        return core::fail(core::error::unsupported_error(
            fmt::format("pyramid level {} of image {} for this plane: the file stores the level "
                        "for {} of {} planes",
                        level, image, same_size.size(), pages.size()),
            "Read level 0 of this plane (a region of it with --region), or a plane that has the "
            "level.",
            kFormat));
    }
    return core::fail(
        corrupt(fmt::format("pyramid level {} of image {} has no page", level, image)));
}

core::Result<core::Plane> read_image_plane(TiffRecord& record, std::uint32_t image,
                                           core::PlaneIndex p) {
    TW_TRY(img, image_at(record, image));
    const core::ImageInfo& info = img->info;
    TW_CHECK(check_plane(info, image, p));
    TW_TRY(page, mapped_page(*img, image, p));
    TW_CHECK(ensure_member_open(record, page.file));
    TW_TRY(layout, files::page_layout_of(record.files, record.adjustments(), page.file, page.ifd));
    const MemberFile& member = record.files[page.file];
    if (layout.width != info.size_x || layout.height != info.size_y)
        return core::fail(corrupt(fmt::format("page {} of '{}' is {}×{}, the image declares {}×{}",
                                              page.ifd, member.name, layout.width, layout.height,
                                              info.size_x, info.size_y)));
    TW_TRY(type, decode::page_sample_type(layout));
    if (type != info.pixel_type)
        return core::fail(corrupt(
            fmt::format("page {} has a different pixel type than image {}", page.ifd, image)));
    TW_TRY(bytes,
           decode::read_plane(member.container->reader, layout, sample_choice(page, info, layout)));
    TW_TRY(expected, expected_bytes(info.size_x, info.size_y, info.samples_per_pixel, type));
    if (bytes.size() != expected)
        return core::fail(
            corrupt(fmt::format("plane decodes to {} bytes, expected {}", bytes.size(), expected)));
    core::Plane plane;
    plane.data = std::move(bytes);
    plane.width = info.size_x;
    plane.height = info.size_y;
    plane.samples_per_pixel = info.samples_per_pixel;
    plane.pixel_type = type;
    return plane;
}

core::Result<core::Plane> read_region_level(TiffRecord& record, std::uint32_t image,
                                            core::PlaneIndex p, std::uint32_t level,
                                            const core::Region& region) {
    TW_TRY(img, image_at(record, image));
    const core::ImageInfo& info = img->info;
    std::uint32_t level_w = info.size_x, level_h = info.size_y;
    if (level > 0) {
        if (level - 1 >= img->levels.size())
            return core::fail(level_range_error(level, image, img->levels.size()));
        level_w = img->levels[level - 1].width;
        level_h = img->levels[level - 1].height;
    }
    TW_CHECK(core::region::check_region_nonempty(region, level_w, level_h,
                                                 fmt::format("image {} level {}", image, level)));
    TW_CHECK(check_plane(info, image, p));
    TW_TRY(page, mapped_page(*img, image, p));
    TW_CHECK(ensure_member_open(record, page.file));
    core::Result<PageLayout> found =
        level == 0 ? files::page_layout_of(record.files, record.adjustments(), page.file, page.ifd)
                   : level_page(record, image, page.file, page.ifd, level);
    if (!found) return core::fail(std::move(found).error());
    const PageLayout& layout = *found;
    const MemberFile& member = record.files[page.file];
    bool fits = record.flavour == TiffFlavour::PhilipsTiff
                    ? layout.width >= level_w && layout.height >= level_h
                    : layout.width == level_w && layout.height == level_h;
    if (!fits)
        return core::fail(corrupt(
            fmt::format("level {} of page {} of '{}' is {}×{}, the image declares {}×{}", level,
                        page.ifd, member.name, layout.width, layout.height, level_w, level_h)));
    TW_TRY(type, decode::page_sample_type(layout));
    if (type != info.pixel_type)
        return core::fail(corrupt(fmt::format(
            "page {} level {} has a different pixel type than image {}", page.ifd, level, image)));
    if (!member.container)
        return core::fail(corrupt(fmt::format("file #{} is not open", page.file)));
    TW_TRY(bytes,
           decode::read_region(member.container->reader, layout, sample_choice(page, info, layout),
                               region, record.chunk_cache, page.file));
    TW_TRY(expected, expected_bytes(region.width, region.height, info.samples_per_pixel, type));
    if (bytes.size() != expected)
        return core::fail(corrupt(
            fmt::format("region decodes to {} bytes, expected {}", bytes.size(), expected)));
    core::Plane plane;
    plane.data = std::move(bytes);
    plane.width = region.width;
    plane.height = region.height;
    plane.samples_per_pixel = info.samples_per_pixel;
    plane.pixel_type = type;
    return plane;
}

core::Result<core::Plane> read_plane_level(TiffRecord& record, std::uint32_t image,
                                           core::PlaneIndex p, std::uint32_t level) {
    if (level == 0) return read_image_plane(record, image, p);
    TW_TRY(img, image_at(record, image));
    if (level - 1 >= img->levels.size())
        return core::fail(level_range_error(level, image, img->levels.size()));
    const LevelRef& ref = img->levels[level - 1];
    return read_region_level(record, image, p, level, core::Region{0, 0, ref.width, ref.height});
}

} // namespace tarnwhistle::tiff::dataset::read
