#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/info/resolution_level.hpp"
#include "tiff/dataset.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff {
namespace {

constexpr std::string_view kFormat = "tiff";

constexpr std::array<std::uint16_t, 18> kDecodedCompressions{
    1,     5,     6,     7,     8,     32773, 32946, 33003, 33004,
    33005, 34712, 50000, 50001, 50002, 52546, 65000, 65001, 65002};

const PageRef* first_main_page(const TiffImage& image) {
    for (const auto& ref : image.pages) {
        if (std::holds_alternative<UnmappedRef>(ref)) continue;
        const auto* page = std::get_if<PageRef>(&ref);
        return page && page->file == 0 ? page : nullptr;
    }
    return nullptr;
}

void add_compression_notes(TiffRecord& record) {
    for (std::size_t i = 0; i < record.images.size(); ++i) {
        const PageRef* page = first_main_page(record.images[i]);
        if (!page) continue;
        auto layout = files::page_layout_of(record.files, record.adjustments(), 0, page->ifd);
        if (!layout) continue;
        if (std::find(kDecodedCompressions.begin(), kDecodedCompressions.end(),
                      layout->compression) != kDecodedCompressions.end())
            continue;
        record.notes.push_back(fmt::format(
            "image {}: pixel data uses {} compression, which is not decoded (metadata and check "
            "still work)",
            i, decode::compression_name(layout->compression)));
    }
}

std::optional<std::uint32_t> tile_extent(std::uint32_t size, std::uint32_t chunk) {
    return std::min(size, chunk);
}

void set_tile(core::ResolutionLevel& level, std::uint32_t cw, std::uint32_t ch) {
    if (cw == 0 || ch == 0 || (cw >= level.size_x && ch >= level.size_y)) return;
    level.tile_width = tile_extent(level.size_x, cw);
    level.tile_height = tile_extent(level.size_y, ch);
}

void add_resolution_levels(TiffRecord& record) {
    TiffContainer& main = *record.files.front().container;
    for (auto& image : record.images) {
        const PageRef* page = first_main_page(image);
        if (!page || page->ifd >= main.ifds.size()) continue;
        const Ifd& base = main.ifds[page->ifd];
        if (!base.entry(tags::kTileWidth) && image.levels.empty()) continue;
        auto& info = image.info;
        std::vector<core::ResolutionLevel> levels;
        levels.push_back(
            core::info::resolution_level(0, info.size_x, info.size_y, info.size_x, info.size_y));
        auto [cw, ch] = dataset::chunk_size(base);
        set_tile(levels.back(), cw, ch);
        for (std::size_t k = 0; k < image.levels.size(); ++k) {
            const LevelRef& ref = image.levels[k];
            std::pair<std::uint32_t, std::uint32_t> chunk{0, 0};
            if (ref.in_chain) {
                if (ref.ifd_index < main.ifds.size())
                    chunk = dataset::chunk_size(main.ifds[ref.ifd_index]);
            } else if (ref.subifd_offset) {
                std::vector<ContainerIssue> issues;
                auto ifd = container::read_ifd(main.reader, *ref.subifd_offset, issues);
                if (ifd) chunk = dataset::chunk_size(*ifd);
            }
            levels.push_back(core::info::resolution_level(static_cast<std::uint32_t>(k + 1),
                                                          ref.width, ref.height, info.size_x,
                                                          info.size_y));
            set_tile(levels.back(), chunk.first, chunk.second);
        }
        info.pyramid_levels = static_cast<std::uint32_t>(levels.size());
        info.resolution_levels = std::move(levels);
    }
}

} // namespace

namespace dataset {

const IfdEntry* FirstIfd::entry(std::uint16_t tag) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), tag,
                               [](const IfdEntry& e, std::uint16_t t) { return e.tag < t; });
    return it != entries.end() && it->tag == tag ? &*it : nullptr;
}

core::Result<void> open_tiff_dataset(TiffRecord& record) {
    TW_TRY(reader, files::open_tiff_file(*record.fs, record.path));
    TW_TRY(container, container::read_container(record.path, std::move(reader)));
    MemberFile main;
    main.path = record.path;
    main.name = files::file_name(record.path);
    main.container = std::move(container);
    record.files.push_back(std::move(main));
    const TiffContainer& walked = record.main();
    if (walked.ifds.empty()) {
        std::string reason = walked.issues.empty() ? "no IFDs" : walked.issues.front().message;
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("the first IFD cannot be read: {}", reason),
            walked.first_ifd_offset));
    }
    const Ifd& first_ifd = walked.ifds.front();
    FirstIfd first{first_ifd.entries, first_ifd.offset, first_ifd.next_offset};
    TW_CHECK(build_dataset(record, first));
    if (record.images.empty())
        return core::fail(core::error::unsupported_error(
            "a TIFF with no decodable image",
            "Every page uses a sample layout this reader does not decode (see known_gaps); "
            "`info --view structure` and `check` still work on the structure.",
            kFormat));
    const auto& issues = record.main().issues;
    if (std::any_of(issues.begin(), issues.end(),
                    [](const ContainerIssue& issue) { return issue.check == "truncated"; }))
        record.notes.emplace_back("file appears truncated; run `check`");
    add_compression_notes(record);
    if (record.main().ifds.size() >= 2 && record.flavour == TiffFlavour::Plain) {
        std::uint32_t z_total = 0;
        for (const auto& image : record.images)
            z_total += image.info.size_z;
        if (z_total > record.images.size())
            record.notes.emplace_back("no metadata describes the page order: pages with identical "
                                      "geometry are exposed as Z planes of one image");
    }
    build_vendor_tree(record, &first_ifd);
    add_resolution_levels(record);
    return {};
}

} // namespace dataset
} // namespace tarnwhistle::tiff
