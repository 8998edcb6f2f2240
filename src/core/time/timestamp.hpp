#pragma once
// Reading ISO-style timestamp texts ("2024-01-01T12:30:45.25+01:00") as Unix seconds.

#include <optional>
#include <string_view>

namespace tarnwhistle::core::time {

// Seconds since 1970-01-01T00:00:00 UTC of the moment the text names, fraction included.
// Accepted, after trimming white space: "YYYY-MM-DD", "T" or a blank, "HH", any character,
// "MM", any character, "SS", an optional "." with at least one digit, and an optional zone "Z",
// "z" or "+HH:MM" / "-HH:MM" (no zone reads as UTC). Fields are plain digits. Impossible dates
// and times are refused: a day beyond its month (2023-02-29, 2024-02-31), hour 24, minute 60;
// a leap second 60 is accepted and counts as the next minute's first second.
std::optional<double> parse_timestamp(std::string_view text);

} // namespace tarnwhistle::core::time
