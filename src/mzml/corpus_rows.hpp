#pragma once
// The validation-corpus table of the mzml format.

#include <span>

#include "core/format.hpp"

namespace tarnwhistle::mzml {

std::span<const core::CorpusRow> mzml_corpus_rows();

} // namespace tarnwhistle::mzml
