#pragma once
// The file's own spillover matrix as the summary and the writer-family facts read it: the matrix
// keywords ($SPILLOVER, $SPILL, SPILL, $COMP) as the compensation code parses them.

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
