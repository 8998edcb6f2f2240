#include "core/region/selection.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::region {

namespace {

std::optional<std::uint32_t> index_number(std::string_view text) {
    return parse_integer<std::uint32_t>(text, NumberSyntax{.plus_sign = true});
}

// Failures inside the values of one text; the caller wraps them with the text.
std::string not_a_number(std::string_view piece) {
    return fmt::format("'{}' is not a number", piece);
}

// Appends the indices of one values text, or answers the inner message of the failure.
std::optional<std::string> read_values(std::string_view values, std::vector<std::uint32_t>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = values.find(',', start);
        const std::string_view raw = values.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::string_view piece = text::trim_white_space(raw);
        const std::size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            if (out.size() >= kMaxSelectionIndices) {
                return fmt::format("selection lists more than {} indices", kMaxSelectionIndices);
            }
            const auto n = index_number(piece);
            if (!n) return not_a_number(piece);
            out.push_back(*n);
        } else {
            const std::string_view lo_text = piece.substr(0, dash);
            const std::string_view hi_text = piece.substr(dash + 1);
            const auto lo = index_number(text::trim_white_space(lo_text));
            if (!lo) return not_a_number(lo_text);
            const auto hi = index_number(text::trim_white_space(hi_text));
            if (!hi) return not_a_number(hi_text);
            if (*hi < *lo) return fmt::format("range {}-{} is reversed", *lo, *hi);
            const std::uint64_t count = std::uint64_t{*hi} - *lo + 1;
            if (count > kMaxSelectionIndices - out.size()) {
                return fmt::format("range {}-{} selects more than {} indices", *lo, *hi,
                                   kMaxSelectionIndices);
            }
            out.reserve(out.size() + count);
            for (std::uint64_t i = *lo; i <= *hi; ++i)
                out.push_back(static_cast<std::uint32_t>(i));
        }
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
}

} // namespace

PlaneSelection::AxisList& PlaneSelection::list(Axis axis) {
    return axis == Axis::C ? c_ : axis == Axis::Z ? z_ : t_;
}

const PlaneSelection::AxisList& PlaneSelection::list(Axis axis) const {
    return axis == Axis::C ? c_ : axis == Axis::Z ? z_ : t_;
}

void PlaneSelection::append(Axis axis, std::span<const std::uint32_t> indices) {
    AxisList& l = list(axis);
    l.written.insert(l.written.end(), indices.begin(), indices.end());
    const auto middle = l.sorted.insert(l.sorted.end(), indices.begin(), indices.end());
    std::sort(middle, l.sorted.end());
    std::inplace_merge(l.sorted.begin(), middle, l.sorted.end());
}

bool PlaneSelection::holds(Axis axis, std::uint32_t index) const {
    const AxisList& l = list(axis);
    return l.sorted.empty() || std::binary_search(l.sorted.begin(), l.sorted.end(), index);
}

Result<PlaneSelection> parse_selection(std::span<const std::string> texts) {
    PlaneSelection selection;
    for (const std::string& text : texts) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) {
            return fail(error::usage_error(
                fmt::format("bad selection '{}': expected axis=values, e.g. z=0-3", text)));
        }
        const std::string_view whole(text);
        const std::string axis = text::to_ascii_lower(text::trim_white_space(whole.substr(0, eq)));
        std::vector<std::uint32_t> indices;
        if (auto failure = read_values(text::trim_white_space(whole.substr(eq + 1)), indices)) {
            return fail(error::usage_error(fmt::format("bad selection '{}': {}", text, *failure)));
        }
        using Axis = PlaneSelection::Axis;
        if (axis != "c" && axis != "z" && axis != "t") {
            return fail(error::usage_error(
                fmt::format("unknown axis '{}' in selection; use c, z or t", axis)));
        }
        selection.append(axis == "c" ? Axis::C : axis == "z" ? Axis::Z : Axis::T, indices);
    }
    return selection;
}

bool selection_contains(const PlaneSelection& selection, std::uint32_t c, std::uint32_t z,
                        std::uint32_t t) {
    using Axis = PlaneSelection::Axis;
    return selection.holds(Axis::C, c) && selection.holds(Axis::Z, z) &&
           selection.holds(Axis::T, t);
}

} // namespace tarnwhistle::core::region
