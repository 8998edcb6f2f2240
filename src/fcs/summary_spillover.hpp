#pragma once
// The file's own spillover matrix as the summary and the writer-family facts read it.
//
// SEAM: the matrix keywords ($SPILLOVER, $SPILL, SPILL, $COMP) are parsed by the compensation
// code (fcs::gating::compensation::file_spillover), which is built apart from the reader. Until
// it is linked here, file_spillover answers none, so tables carry no `spillover` key and the
// spectral families fall back to counting detectors from their parameters. Linking it in means
// forwarding file_spillover to it; compensation_matrix needs no change.

#include <optional>
#include <string>
#include <vector>

#include "fcs/file.hpp"

namespace tarnwhistle::fcs::dataset {

struct SpilloverFacts {
    std::string keyword;                     // the keyword the matrix was taken from
    std::vector<std::string> parameters;     // in matrix order
    std::vector<std::vector<double>> matrix; // one row per parameter
};

std::optional<SpilloverFacts> file_spillover(const file::FcsDataSet& data_set);

// The matrix a compensation can use: not from $COMP, with parameter names and as many rows as
// names.
std::optional<SpilloverFacts> compensation_matrix(const file::FcsDataSet& data_set);

} // namespace tarnwhistle::fcs::dataset
