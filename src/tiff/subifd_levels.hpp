#pragma once
// The reduced-resolution levels a page stores through its SubIFDs tag.

#include <vector>

#include "tiff/container.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::dataset {

// The levels under `base`, in tag order. The walk stops at the first SubIFD that cannot be read
// or has no valid layout: reads find a level by its position in the tag, so a skipped entry
// would make every later level read another level's pixels.
std::vector<LevelRef> subifd_levels(TiffContainer& container, const Ifd& base);

} // namespace tarnwhistle::tiff::dataset
