#pragma once
// How the summary reads a data set's keywords: the primary TEXT first, then the supplemental TEXT
// when it was read as keyword-value pairs; the ANALYSIS segment is never consulted.

#include <optional>
#include <string>
#include <string_view>

#include "fcs/file.hpp"

namespace tarnwhistle::fcs::dataset {

// The value as stored (untrimmed), or none when neither segment has the keyword.
std::optional<std::string_view> keyword_raw(const file::FcsDataSet& data_set,
                                            std::string_view name);
// The value trimmed of white space; none when absent or blank.
std::optional<std::string> keyword_text(const file::FcsDataSet& data_set, std::string_view name);
// keyword_text as a finite decimal number.
std::optional<double> keyword_number(const file::FcsDataSet& data_set, std::string_view name);

} // namespace tarnwhistle::fcs::dataset
