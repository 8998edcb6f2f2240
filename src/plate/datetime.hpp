#pragma once
// Measurement dates as the exports write them, turned into ISO 8601 local date-times.

#include <optional>
#include <string>
#include <string_view>

#include "plate/model.hpp"

namespace tarnwhistle::plate::datetime {

struct Timestamp {
    std::optional<std::string> text{}; // absent when the date does not parse
    bool order_assumed = false;        // day and month were ambiguous; month-first was taken
};

Timestamp normalize_timestamp(std::string_view date, std::optional<std::string_view> time);
// Records the date on the export: acquired_raw always, acquired_at and the flag when it parses.
void timestamp_from_parts(PlateExport& export_, std::string_view date,
                          std::optional<std::string_view> time);

} // namespace tarnwhistle::plate::datetime
