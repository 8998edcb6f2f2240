#include "tiff/subifd_levels.hpp"

#include "tiff/page_layout.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff::dataset {
namespace {

// SubIFD levels looked at under one page; pyramids have a few dozen at most.
constexpr std::size_t kMaxSubIfdLevels = 64;

} // namespace

std::vector<LevelRef> subifd_levels(TiffContainer& container, const Ifd& base) {
    std::vector<LevelRef> levels;
    auto offsets = base.unsigned_values(tags::kSubIfds);
    if (!offsets) return levels;
    for (std::size_t i = 0; i < offsets->size() && i < kMaxSubIfdLevels; ++i) {
        std::vector<ContainerIssue> issues;
        auto ifd = container::read_ifd(container.reader, (*offsets)[i], issues);
        if (!ifd) break;
        auto layout = container::page_layout(*ifd, container.big_endian);
        if (!layout) break;
        LevelRef level;
        level.subifd_offset = (*offsets)[i];
        level.width = layout->width;
        level.height = layout->height;
        levels.push_back(std::move(level));
    }
    return levels;
}

} // namespace tarnwhistle::tiff::dataset
