#pragma once
// The parameters of an FCS data set as gating matches names against them, and the keyword lookup
// that reads the primary TEXT first and the supplemental TEXT after it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "fcs/file.hpp"

namespace tarnwhistle::fcs::gating {

struct ParameterNames {
    std::vector<std::string> names{};                 // $PnN, untrimmed
    std::vector<std::optional<std::string>> labels{}; // $PnS
};

ParameterNames parameter_names(const file::FcsDataSet& data_set);

// A keyword value (ASCII case ignored): the primary TEXT first, then the supplemental TEXT.
std::optional<std::string_view> lookup_keyword(const file::FcsDataSet& data_set,
                                               std::string_view name);

namespace evaluate {

// Exact $PnN, trimmed $PnN, exact $PnS, then $PnN with "/" read as "_".
std::optional<std::size_t> find_parameter(std::string_view name, const ParameterNames& names);

// Exact $PnN, then exact $PnS; else the unsupported-feature error naming the matrix.
[[nodiscard]] core::Result<std::size_t>
detector_column(std::string_view matrix, const ParameterNames& names, std::string_view detector);

} // namespace evaluate
} // namespace tarnwhistle::fcs::gating
