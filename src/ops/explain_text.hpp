#pragma once
// The small text forms every explain sentence goes through, so the whole report reads alike:
// numbers, durations, lengths, counts with nouns, articles, English lists, timestamps and
// shell-quoted paths. None depends on the locale ("." decimal point, "," thousands separator)
// and none fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::ops::explain {

// About three significant digits, trailing zeros dropped; zero and non-finite values give "0".
std::string format_number(double x);
// Two decimals, trailing zeros and point dropped.
std::string format_two_decimals(double x);
// Decimal digits with "," every three digits.
std::string group_thousands(std::uint64_t n);
// A duration in seconds with µs, ms, s, min, h or days.
std::string format_duration(double seconds);
// A length in micrometres, in nm below 0.1 µm.
std::string format_length_um(double um);
// "2024-03-05 14:22:07" of an ISO timestamp with "T" at index 10; any other text unchanged.
std::string short_timestamp(std::string_view t);
// "one image", "3 images", "2 mass spectra", "1 region of interest".
std::string count_noun(std::uint64_t n, std::string_view noun);
// "a" or "an" for a noun phrase.
std::string_view article(std::string_view phrase);
// "a", "a and b", "a, b, and c".
std::string join_and(const std::vector<std::string>& items);
// Joins with a separator.
std::string join(const std::vector<std::string>& items, std::string_view separator);
// The first character in its full Unicode upper case.
std::string capitalize(std::string_view text);
// The path as one shell word: unchanged when it holds only safe characters, else single-quoted.
std::string shell_quote(std::string_view path);
// Removes every text equal to an earlier one, keeping the order.
void dedup_keep_first(std::vector<std::string>& list);
// The text split at Unicode white space and joined with single blanks.
std::string collapse_whitespace(std::string_view text);
// A stored name made safe to stand in a command line's comment: control characters become blanks
// and runs of white space one blank, so a pasted line stays one command.
std::string command_safe(std::string_view text);
// Whether a timestamp text ends with "Z" or a "+hh:mm"/"-hh:mm" offset.
bool shows_zone(std::string_view t);
// The value rounded to a whole number, ties to even, in plain decimal.
std::string whole_number(double x);
// "{} bytes" below 1 KiB, else KiB, MiB, GiB or TiB with one decimal.
std::string size_text(std::uint64_t bytes);

} // namespace tarnwhistle::ops::explain
