#pragma once
// The files of a TIFF data set, main file first, each opened on first use; a file that failed
// once keeps its failure text and is not tried again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "tiff/container.hpp"
#include "tiff/page_layout.hpp"

namespace tarnwhistle::tiff {

struct MemberFile {
    std::optional<std::string> uuid;
    std::optional<std::string> failure;
    std::string path;
    std::string name;
    std::optional<TiffContainer> container;
    bool metadata_only = false;
};

using TiffFileSet = std::vector<MemberFile>;

namespace files {

// The member's container, opening it on first use.
[[nodiscard]] core::Result<TiffContainer*> open_member_file(MemberFile& member, const core::Fs& fs);

// What of the data set a page layout depends on besides the file.
struct LayoutAdjustments {
    const std::map<std::uint64_t, std::vector<std::uint64_t>>* byte_count_overrides = nullptr;
    std::string_view flavour;
};

// The layout of page `page_index` of an open file of the set, with the data set's corrections.
[[nodiscard]] core::Result<PageLayout> page_layout_of(const TiffFileSet& files,
                                                      const LayoutAdjustments& adjust,
                                                      std::uint64_t file_index,
                                                      std::uint64_t page_index);

// The last component of a path when it is a plain name, as UTF-8 (invalid sequences replaced);
// "" when there is none.
std::string file_name(std::string_view path);

} // namespace files
} // namespace tarnwhistle::tiff
