// Well lists: single wells and rectangular ranges separated by blanks, commas or semicolons.

#include <fmt/format.h>

#include <algorithm>

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::data {

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != ';') continue;
        const std::string_view piece = core::text::trim_white_space(text.substr(start, i - start));
        if (!piece.empty()) out.push_back(piece);
        start = i + 1;
    }
    return out;
}

} // namespace

Parsed<std::vector<WellKey>> parse_wells(std::string_view text) {
    std::vector<WellKey> wells;
    for (std::string_view piece : pieces(text)) {
        std::size_t cut = piece.find(':');
        if (cut == std::string_view::npos) cut = piece.find('-');
        if (cut == std::string_view::npos) {
            auto well = layout::parse_well_name(piece);
            if (!well) return tl::unexpected(fmt::format("`{}` is not a well name", piece));
            if (wells.size() >= kMaxListWells)
                return tl::unexpected(fmt::format("the list names more than {} wells (at `{}`)",
                                                  kMaxListWells, piece));
            wells.push_back(*well);
            continue;
        }
        const std::string_view left = piece.substr(0, cut);
        const std::string_view right = piece.substr(cut + 1);
        auto a = layout::parse_well_name(left);
        if (!a) return tl::unexpected(fmt::format("`{}` is not a well name", left));
        auto b = layout::parse_well_name(right);
        if (!b) return tl::unexpected(fmt::format("`{}` is not a well name", right));
        const auto [r0, r1] = std::minmax(a->first, b->first);
        const auto [c0, c1] = std::minmax(a->second, b->second);
        const std::uint64_t count = (std::uint64_t{r1} - r0 + 1) * (std::uint64_t{c1} - c0 + 1);
        if (count > kMaxRangeWells)
            return tl::unexpected(fmt::format("well range `{}` is too large", piece));
        if (wells.size() + count > kMaxListWells)
            return tl::unexpected(
                fmt::format("the list names more than {} wells (at `{}`)", kMaxListWells, piece));
        for (std::uint32_t r = r0; r <= r1; ++r)
            for (std::uint32_t c = c0; c <= c1; ++c)
                wells.emplace_back(r, c);
    }
    if (wells.empty()) return tl::unexpected(fmt::format("no wells in `{}`", text));
    return wells;
}

core::Error wells_error(std::string_view message) {
    return core::error::usage_error(fmt::format("wells: {}", message));
}

} // namespace tarnwhistle::assay::data
