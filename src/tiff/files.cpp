#include "tiff/files.hpp"

#include <fmt/format.h>

#include "core/source/lossy_utf8.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::tiff::files {

namespace {
constexpr std::string_view kFormat = "tiff";
}

core::Result<TiffContainer*> open_member_file(MemberFile& member, const core::Fs& fs) {
    if (member.container) return &*member.container;
    if (member.failure) return core::fail(core::error::corrupt_error(kFormat, *member.failure));
    if (!fs.exists(member.path)) {
        member.failure = fmt::format("file '{}' of the data set is missing (looked for {})",
                                     member.name, member.path);
        return core::fail(core::error::corrupt_error(kFormat, *member.failure));
    }
    auto reader = open_tiff_file(fs, member.path);
    auto container = reader ? container::read_container(member.path, std::move(*reader))
                            : Result<TiffContainer>(tl::unexpected(std::move(reader).error()));
    if (!container) {
        member.failure =
            fmt::format("'{}': {}", member.name, core::error::display_error(container.error()));
        return core::fail(std::move(container).error());
    }
    member.container = std::move(*container);
    return &*member.container;
}

core::Result<PageLayout> page_layout_of(const TiffFileSet& files, const LayoutAdjustments& adjust,
                                        std::uint64_t file_index, std::uint64_t page_index) {
    if (file_index >= files.size() || !files[file_index].container)
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("file #{} of the set is not open", file_index)));
    const MemberFile& member = files[file_index];
    const TiffContainer& c = *member.container;
    if (page_index >= c.ifds.size())
        return core::fail(core::error::corrupt_error(
            kFormat, fmt::format("page {} does not exist in '{}' ({} pages)", page_index,
                                 member.name, c.ifds.size())));
    TW_TRY(layout, container::page_layout(c.ifds[page_index], c.big_endian));
    if (file_index == 0 && adjust.byte_count_overrides != nullptr) {
        auto it = adjust.byte_count_overrides->find(page_index);
        if (it != adjust.byte_count_overrides->end()) layout.chunk_byte_counts = it->second;
    }
    if (adjust.flavour == "philips-tiff") layout.missing_chunk_fill = 255;
    return layout;
}

std::string file_name(std::string_view path) {
    return core::source::lossy_utf8(core::source::file_name(path));
}

} // namespace tarnwhistle::tiff::files
