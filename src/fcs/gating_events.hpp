#pragma once
// The events gating reads: an opened FCS file with its byte source, chunks of stored channel
// values, and their conversion to scale values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/source/source.hpp"
#include "fcs/file.hpp"

namespace tarnwhistle::fcs::gating {

// An FCS file opened for gating: the parse and the byte source its events come from.
struct OpenedFcs {
    file::ParsedFile parsed;
    core::SourcePtr input;
};

[[nodiscard]] core::Result<OpenedFcs> open_fcs(const std::string& path);

// Up to `max_rows` events of data set `table` from `first_row` on, one column per parameter.
[[nodiscard]] core::Result<std::vector<std::vector<double>>> read_events(const OpenedFcs& fcs,
                                                                         std::uint32_t table,
                                                                         std::uint64_t first_row,
                                                                         std::uint64_t max_rows);

} // namespace tarnwhistle::fcs::gating

namespace tarnwhistle::fcs::analysis {

// Converts stored channel values to scale values in place ($PnE log amplification, $TIMESTEP on
// the time parameter, division by $PnG) and says what it did, one text per step.
std::vector<std::string> to_scale_values(const file::FcsDataSet& data_set,
                                         std::vector<std::vector<double>>& columns);

} // namespace tarnwhistle::fcs::analysis
