#include "fcs/summary_spillover.hpp"

#include "fcs/spillover.hpp"

namespace tarnwhistle::fcs::dataset {

std::optional<SpilloverFacts> file_spillover(const file::FcsDataSet& data_set) {
    auto keyword = gating::compensation::file_spillover(data_set);
    if (!keyword) return std::nullopt;
    return SpilloverFacts{std::move(keyword->keyword), std::move(keyword->names),
                          std::move(keyword->matrix)};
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
