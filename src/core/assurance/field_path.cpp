#include "core/assurance/field_path.hpp"

#include <algorithm>
#include <optional>

namespace tarnwhistle::core::assurance {
namespace {

// An optional "+" then digits, within 64 bits.
std::optional<std::uint64_t> decimal_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

info::FieldPathSegment segment_of(std::string_view piece) {
    info::FieldPathSegment segment;
    const std::size_t bracket = piece.find('[');
    segment.key = std::string(piece.substr(0, bracket));
    if (bracket == std::string_view::npos) return segment;
    std::string_view content = piece.substr(bracket + 1);
    while (!content.empty() && content.back() == ']')
        content.remove_suffix(1);
    if (auto index = decimal_index(content)) {
        segment.selector = info::SegmentSelector::OneElement;
        segment.index = *index;
    } else {
        segment.selector = info::SegmentSelector::EveryElement;
    }
    return segment;
}

} // namespace

std::vector<info::FieldPathSegment> parse_field_path(std::string_view path) {
    std::vector<info::FieldPathSegment> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        segments.push_back(segment_of(path.substr(start, dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return segments;
}

std::string generic_path(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 2);
    bool inside = false;
    for (char c : path) {
        if (inside) {
            if (c == ']') inside = false;
        } else if (c == '[') {
            out += "[]";
            inside = true;
        } else {
            out += c;
        }
    }
    return out;
}

std::string outputs_text(const std::vector<OutputKind>& codes) {
    std::string out;
    for (OutputKind code : codes) {
        if (!out.empty()) out += ',';
        out += output_kind_name(code);
    }
    return out;
}

void push_withheld(std::vector<Withheld>& withheld, std::string_view field,
                   std::string_view reason) {
    const bool present = std::any_of(withheld.begin(), withheld.end(),
                                     [&](const Withheld& w) { return w.field == field; });
    if (!present) withheld.push_back(Withheld{std::string(field), std::string(reason)});
}

} // namespace tarnwhistle::core::assurance
