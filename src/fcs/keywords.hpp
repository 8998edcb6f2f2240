#pragma once
// Keyword-value pairs of an FCS TEXT segment, the rules that read numbers and texts from their
// values, and the parameter records built from the $Pn keywords.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/check.hpp"

namespace tarnwhistle::fcs::keywords {

// $DATATYPE: integer, single float, double float, ASCII.
enum class DataType : std::uint8_t { I, F, D, A };

// One segment split into pairs. Lookups match keys ASCII case-insensitively and answer the last
// occurrence; values are kept as written (untrimmed).
class KeywordList {
public:
    struct Entry {
        std::string key;
        std::string value;
    };

    // Never fails: malformed bytes are counted for the segment findings.
    static KeywordList parse(std::span<const std::uint8_t> bytes, std::uint8_t delimiter);

    std::optional<std::string_view> get(std::string_view name) const;
    bool contains(std::string_view name) const;
    const std::vector<Entry>& entries() const { return entries_; }

    bool unterminated = false;
    std::optional<std::string> dangling{};
    std::uint64_t empty_count = 0;
    std::uint64_t nonprintable_count = 0;
    std::uint64_t non_utf8_count = 0;
    std::vector<std::string> repeated{};

private:
    std::vector<Entry> entries_{};
    std::unordered_map<std::string, std::size_t> index_{};
};

// Appends the findings of a split segment, each at `offset`.
void push_segment_findings(std::vector<core::Finding>& findings, const KeywordList& list,
                           std::string_view label, std::uint64_t offset);

// Value rules.
std::string_view trim(std::string_view value);
std::optional<std::uint64_t> parse_unsigned(std::string_view value);
std::optional<double> parse_finite(std::string_view value);
// A decimal number of the whole (untrimmed) text; with `allow_words` also inf, infinity and nan
// in any case, and out-of-range magnitudes read as infinities.
std::optional<double> parse_decimal(std::string_view text, bool allow_words);
std::vector<double> number_list(std::string_view value);
std::optional<DataType> parse_datatype(std::string_view value);
char datatype_letter(DataType type);

// $PnB: a bit count, `*` (free-format ASCII) or invalid.
struct FieldBits {
    enum class Kind : std::uint8_t { Bits, Free, Invalid };
    Kind kind = Kind::Invalid;
    std::uint32_t bits = 0;
};
FieldBits parse_bits(std::optional<std::string_view> value);

struct FcsParameter {
    std::uint32_t index = 0; // counted from 1
    std::string name{};
    std::optional<std::string> long_name{};
    FieldBits bits{};
    std::optional<double> range{};
    std::optional<std::string> range_text{};
    std::optional<std::pair<double, double>> amplification{};
    std::optional<double> gain{};
    std::optional<double> voltage{};
    std::vector<double> wavelengths{};
    std::optional<std::string> filter{};
    std::optional<std::string> detector_type{};
    std::optional<double> power{};
    std::optional<double> percent_emitted{};
    std::optional<std::string> display{};
    std::optional<std::string> calibration{};
    std::optional<DataType> datatype{};
    std::optional<std::string> detector{};
    std::optional<std::string> type{};
    std::optional<std::string> feature{};
    std::optional<std::string> tag{};
    std::optional<std::string> analyte{};
};

// The trimmed value of $P{n}{suffix}; none when absent or blank.
std::optional<std::string> parameter_text(const KeywordList& list, std::uint32_t n,
                                          std::string_view suffix);
FcsParameter parameter(const KeywordList& list, std::uint32_t n);

// The highest n for which some $Pn... keyword is present (0 when none).
std::uint32_t highest_parameter_number(const KeywordList& list);

} // namespace tarnwhistle::fcs::keywords
