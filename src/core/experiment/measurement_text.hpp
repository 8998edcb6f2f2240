#pragma once
// Numbers, counts, lengths, durations and frequencies as the words of measurement descriptions
// ("3 z-slices 2 µm apart", "10 time points every 5 s", "at 10 kHz").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::core::experiment {

// About three significant digits, at most 6 decimals, no trailing zeros: 1234.5 → "1234",
// 0.123456 → "0.123", 999.6 → "1000". Zero, NaN and infinities give "0".
std::string number_text(double x);
// Digits grouped by "," in threes: 1234567 → "1,234,567".
std::string grouped_integer_text(std::uint64_t n);
// "1 tile"; otherwise the grouped number and the plural ("0 channels", "12,000 events").
std::string count_text(std::uint64_t n, std::string_view singular, std::string_view plural);
// Micrometres in Å below 0.001, nm below 0.1, else µm.
std::string length_text(double um);
// Seconds in ms below 1, s below 120, min below 7200, else h.
std::string duration_text(double seconds);
// Hertz in MHz from 1e6, kHz from 1000, else Hz.
std::string frequency_text(double hz);

// The present texts, in order.
std::vector<std::string> present_texts(const std::vector<std::optional<std::string_view>>& texts);
// Copies of the first n texts (all of them when there are fewer).
std::vector<std::string> first_texts(const std::vector<std::string>& texts, std::size_t n);
// The values that are JSON texts, ASCII-lower-cased, in order.
std::vector<std::string> lowercase_texts(const std::vector<JsonValue>& values);

} // namespace tarnwhistle::core::experiment
