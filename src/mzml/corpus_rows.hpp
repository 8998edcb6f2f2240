#pragma once
// The validation-corpus tables of the mzml and imzml formats.

#include <span>

#include "core/format.hpp"

namespace tarnwhistle::mzml {

std::span<const core::CorpusRow> mzml_corpus_rows();
std::span<const core::CorpusRow> imzml_corpus_rows();

} // namespace tarnwhistle::mzml
