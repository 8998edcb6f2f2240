#pragma once
// Selecting scans of a mass-spectrometry run with a `ScanFilter`: the check of a filter a user
// gave, and the test of one scan against it.

#include "core/result.hpp"
#include "core/spectrum.hpp"

namespace tarnwhistle::core::scans {

// A usage error for a polarity other than "positive", "negative" or "unknown", an empty
// retention-time window, both precursor tolerances, or a tolerance that is negative or not
// finite; checked in this order.
[[nodiscard]] Result<void> validate_filter(const ScanFilter& filter);

// True when the scan meets every condition the filter sets. Retention-time bounds are inclusive
// and a NaN on either side selects nothing; the precursor tolerance is the ppm one, else the m/z
// one, else 0.01.
bool scan_matches(const ScanFilter& filter, const ScanHeader& scan);

} // namespace tarnwhistle::core::scans
