#include "core/scans/scan_filter.hpp"

#include <cmath>
#include <string>

#include "core/number_text.hpp"
#include "core/text/ascii.hpp"

namespace tarnwhistle::core::scans {
namespace {

[[nodiscard]] Result<void> check_tolerance(const std::optional<double>& tolerance,
                                           std::string_view label) {
    // Negative zero compares equal to zero and is accepted.
    if (tolerance && !(std::isfinite(*tolerance) && *tolerance >= 0))
        return fail(error::usage_error(std::string(label) + " must be a non-negative number"));
    return {};
}

} // namespace

Result<void> validate_filter(const ScanFilter& filter) {
    if (filter.polarity && *filter.polarity != "positive" && *filter.polarity != "negative" &&
        *filter.polarity != "unknown")
        return fail(error::usage_error("polarity `" + *filter.polarity +
                                       "`: use positive, negative or unknown"));
    if (filter.rt_min_s && filter.rt_max_s && *filter.rt_min_s > *filter.rt_max_s)
        return fail(error::usage_error("retention-time window " + plain_decimal(*filter.rt_min_s) +
                                       "\u2013" + plain_decimal(*filter.rt_max_s) +
                                       " s is empty (minimum above maximum)"));
    if (filter.precursor_tol_mz && filter.precursor_tol_ppm)
        return fail(error::usage_error("give the precursor tolerance in m/z or in ppm, not both"));
    TW_CHECK(check_tolerance(filter.precursor_tol_mz, "precursor tolerance"));
    TW_CHECK(check_tolerance(filter.precursor_tol_ppm, "precursor ppm tolerance"));
    return {};
}

bool scan_matches(const ScanFilter& filter, const ScanHeader& scan) {
    if (filter.ms_level && scan.ms_level != *filter.ms_level) return false;
    if (filter.polarity && polarity_name(scan.polarity) != *filter.polarity) return false;
    if (filter.rt_min_s || filter.rt_max_s) {
        if (!scan.rt_s) return false;
        if (filter.rt_min_s && !(*scan.rt_s >= *filter.rt_min_s)) return false;
        if (filter.rt_max_s && !(*scan.rt_s <= *filter.rt_max_s)) return false;
    }
    if (filter.precursor_mz) {
        const double target = *filter.precursor_mz;
        const double tolerance = filter.precursor_tol_ppm
                                     ? std::fabs(target) * *filter.precursor_tol_ppm * 1e-6
                                 : filter.precursor_tol_mz ? *filter.precursor_tol_mz
                                                           : 0.01;
        if (!scan.precursor_mz || !(std::fabs(*scan.precursor_mz - target) <= tolerance))
            return false;
    }
    if (filter.charge && scan.precursor_charge != filter.charge) return false;
    if (filter.activation &&
        (!scan.activation || !text::equals_ignore_ascii_case(*scan.activation, *filter.activation)))
        return false;
    if (filter.filter_contains) {
        if (!scan.scan_filter) return false;
        const std::string haystack = text::to_ascii_lower(*scan.scan_filter);
        if (haystack.find(text::to_ascii_lower(*filter.filter_contains)) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace tarnwhistle::core::scans
