#pragma once
// The validation-corpus rows of the `tiff` format, sorted by kind name and then by label.

#include <array>

#include "core/format.hpp"

namespace tarnwhistle::tiff::lib {

extern const std::array<core::CorpusRow, 128> kCorpusRows;

} // namespace tarnwhistle::tiff::lib
