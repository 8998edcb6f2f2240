#include "core/plate/plate_summary.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::core::plate {
namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Standard plate formats, rows × columns, smallest first.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> kFormats{
    {{2, 3}, {3, 4}, {4, 6}, {6, 8}, {8, 12}, {16, 24}, {32, 48}}};

} // namespace

std::optional<std::string> extra_text(const ExtraMap& extra, std::string_view key) {
    auto it = extra.find(key);
    if (it == extra.end()) return std::nullopt;
    const JsonValue& v = it->second;
    if (const std::string* s = v.as_string()) return *s;
    if (v.is_number()) return vendor::value_text(v);
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well_name(std::string_view text) {
    text = text::trim_white_space(text);
    std::size_t letters = 0;
    while (letters < text.size() && is_letter(text[letters]))
        ++letters;
    if (letters == 0 || letters > 2) return std::nullopt;
    std::size_t at = letters;
    while (at < text.size() &&
           (text[at] == '-' || text[at] == '/' || text[at] == ' ' || text[at] == '_'))
        ++at;
    const std::string_view digits = text.substr(at);
    if (digits.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > UINT32_MAX) return std::nullopt;
    }
    if (number == 0) return std::nullopt;
    const auto letter = [&](std::size_t i) {
        return static_cast<std::uint32_t>(text::ascii_upper(text[i]) - 'A');
    };
    const std::uint32_t row = letters == 1 ? letter(0) : 26 + 26 * letter(0) + letter(1);
    return std::pair{row, static_cast<std::uint32_t>(number - 1)};
}

std::string row_letters(std::uint32_t row) {
    std::string out;
    std::uint64_t r = row;
    while (true) {
        out.insert(out.begin(), static_cast<char>('A' + r % 26));
        if (r < 26) break;
        r = r / 26 - 1;
    }
    return out;
}

std::optional<PlateSummary> build_plate_summary(const std::vector<ImageInfo>& images) {
    if (images.empty()) return std::nullopt;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> wells;
    std::uint64_t planes = 0;
    for (const ImageInfo& image : images) {
        auto row = extra_text(image.extra, "row");
        auto column = extra_text(image.extra, "column");
        if (!row || !column) return std::nullopt;
        auto key = parse_well_name(*row + *column);
        if (!key) return std::nullopt;
        wells[*key].push_back(image.index);
        planes = saturating_add(planes, image.plane_count);
    }
    std::uint32_t rows_used = 0;
    std::uint32_t columns_used = 0;
    std::size_t fields = 0;
    for (const auto& [key, list] : wells) {
        rows_used = std::max(rows_used, key.first + 1);
        columns_used = std::max(columns_used, key.second + 1);
        fields = std::max(fields, list.size());
    }
    PlateSummary plate;
    plate.rows = rows_used;
    plate.columns = columns_used;
    for (const auto& [r, c] : kFormats) {
        if (rows_used <= r && columns_used <= c) {
            plate.rows = r;
            plate.columns = c;
            break;
        }
    }
    plate.wells.reserve(wells.size());
    for (auto& [key, list] : wells) {
        PlateWell well;
        well.row = row_letters(key.first);
        well.column = key.second + 1;
        well.well = fmt::format("{}{:02}", well.row, well.column);
        well.row_index = key.first;
        well.column_index = key.second;
        well.images = std::move(list);
        plate.wells.push_back(std::move(well));
    }
    plate.field_count = static_cast<std::uint32_t>(fields);
    plate.planes_expected = planes;
    plate.complete = true;
    return plate;
}

} // namespace tarnwhistle::core::plate
