#pragma once
// Names the qPCR data set shows: well names from a run's plate labels, and the distinct dyes of a
// document.

#include <cstdint>
#include <string>
#include <vector>

#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr::dataset {

// The well's name by the run's label schemes: B7 for lettered rows and numbered columns, 3-12 when
// both axes are numbered (the row alone on a one-column plate, the column alone on a one-row
// plate). Never fails.
std::string well_name(const Run& run, std::uint32_t row, std::uint32_t column);

// The distinct non-empty dye names in order of first appearance: declared dyes, the targets'
// dyes, then run by run and reaction by reaction the data entries' dyes and the multicomponent
// channel names.
std::vector<std::string> dye_names(const QpcrDocument& document);

} // namespace tarnwhistle::qpcr::dataset
