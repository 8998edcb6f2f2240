#pragma once
// One FCS parameter as a column of its data set's table: dtype, range, and the `extra` facts
// repeated from its $Pn keywords or derived from them (kind of channel, pulse measure, laser,
// metal isotope and marker).

#include <optional>
#include <string>
#include <vector>

#include "core/info.hpp"
#include "fcs/file.hpp"
#include "fcs/vendor.hpp"

namespace tarnwhistle::fcs::dataset {

// What every column of one data set shares: worked out once per table.
struct ColumnContext {
    std::optional<vendor::WriterFamily> family;
    std::vector<std::string> unmixed; // BDSPECTRAL UNMIXED names (BD spectral files)
};

ColumnContext column_context(const file::FcsDataSet& data_set);

core::ColumnInfo column_info(const file::FcsDataSet& data_set, const ColumnContext& context,
                             std::uint32_t position, const keywords::FcsParameter& parameter);

std::string column_dtype(std::optional<keywords::DataType> type, const keywords::FieldBits& bits);

} // namespace tarnwhistle::fcs::dataset
