#pragma once
// The comparison of a ChemStation folder's vendor peak reports with its decoded signals, the last
// stage of its check.

#include <string_view>

#include "chrom/chemstation_dataset.hpp"
#include "core/check.hpp"

namespace tarnwhistle::chrom {

// True when a peak type code carries a mark beyond its first two characters (a skimmed, tangent
// or otherwise flagged peak): white space after them does not count.
bool peak_type_has_flags(std::string_view type);

// Appends the cross-check findings of every vendor report to the report. Never fails: a report
// that cannot be placed on a signal is passed over, and when none could be compared at all a
// finding says so.
void cross_check_reports(const ChemStationDataset& dataset, core::CheckReport& report);

} // namespace tarnwhistle::chrom
