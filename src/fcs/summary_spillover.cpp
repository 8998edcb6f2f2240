#include "fcs/summary_spillover.hpp"

namespace tarnwhistle::fcs::dataset {

std::optional<SpilloverFacts> file_spillover(const file::FcsDataSet&) {
    // SEAM: forward to the compensation code's matrix reader once it is linked in.
    return std::nullopt;
}

std::optional<SpilloverFacts> compensation_matrix(const file::FcsDataSet& data_set) {
    auto facts = file_spillover(data_set);
    if (!facts || facts->keyword == "$COMP" || facts->parameters.empty() ||
        facts->matrix.size() != facts->parameters.size()) {
        return std::nullopt;
    }
    return facts;
}

} // namespace tarnwhistle::fcs::dataset
