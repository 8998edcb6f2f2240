#pragma once
// What readers put into a trace beyond its TraceInfo fields, read the same way by every consumer:
// time-unit words, per-sweep sample counts and start times, and the non-time axis.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/info.hpp"

namespace tarnwhistle::core::trace {

// The factor in seconds of a time-unit word ("ms" → 0.001, "Hours" → 3600), trimmed and compared
// ignoring ASCII case; none for any other word ("hr", "μs" with the Greek mu).
std::optional<double> parse_time_unit(std::string_view word);

// The sample count of one sweep: its entry of extra "sweep_sample_counts" when that is a
// non-negative integer, else the trace's sample_count.
std::uint64_t sweep_fields(const TraceInfo& trace, std::uint32_t sweep);

// The start time of one sweep: start_s for a trace of fewer than two sweeps, else the sweep's
// number in extra "sweep_starts_s", or none.
std::optional<double> sweep_start_s(const TraceInfo& trace, std::uint32_t sweep);

// The value stored under "axis", or none.
const JsonValue* axis_entry(const ExtraMap& extra);

// The value kept to 12 significant digits (rounded half away from zero); 0.0 for no value, and
// zero, non-finite and extreme values (exponent below −289 or above 311) unchanged.
double decimal_exponent(std::optional<double> value);

} // namespace tarnwhistle::core::trace
