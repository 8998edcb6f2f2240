#pragma once
// Plate-reader text exports: their bytes as text (UTF-8 with or without a mark, UTF-16 either way,
// Windows-1252), their lines as one sheet of cells, and the small text tests every plate parser
// shares.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sheet/sheet.hpp"

namespace tarnwhistle::plate::text {

// A text export is one sheet; it may hold at most as many cells as one worksheet of a workbook.
inline constexpr std::uint64_t kMaxTextCells = 4'194'304;

struct DecodedText {
    std::string text;
    sheet::TextEncoding encoding = sheet::TextEncoding::Utf8;
};
// Never fails: every byte sequence decodes.
DecodedText decode_text(std::span<const std::uint8_t> bytes);

// The lines of the decoded bytes as one unnamed sheet of Empty and Text cells, split at the
// delimiter the first 200 lines suggest. Fails only when the export holds more than
// kMaxTextCells cells.
[[nodiscard]] core::Result<sheet::SheetSet> parse_delimited(std::span<const std::uint8_t> bytes);

// Leading U+FEFF characters removed.
std::string_view strip_bom(std::string_view text);
// Unicode white space removed at the start / at both ends.
std::string_view trim_start(std::string_view text);
std::string_view trim(std::string_view text);
// Lines cut at LF, a CR before the LF dropped; at most `limit` of them.
std::vector<std::string_view> lines(std::string_view text, std::size_t limit);

// The trimmed texts of the row's non-blank cells joined with single spaces.
std::string squash_fields(const std::vector<sheet::SheetRow>& rows, std::size_t row);
std::optional<std::pair<std::string, std::string>>
row_key_value(const std::vector<sheet::SheetRow>& rows, std::size_t row);
std::vector<std::pair<std::string, std::string>>
colon_pairs(const std::vector<sheet::SheetRow>& rows, std::size_t row);
// The value of the first pair whose key matches `name` (trailing colons dropped, trimmed, ASCII
// case ignored); none when it is blank.
std::optional<std::string>
header_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);
// The run of digits and points from the first digit, as a number ("Ex 485/20" gives 485).
std::optional<double> leading_number(std::string_view text);
// The number a trimmed text spells when it is a finite decimal number.
std::optional<double> is_number(std::string_view text);

} // namespace tarnwhistle::plate::text
