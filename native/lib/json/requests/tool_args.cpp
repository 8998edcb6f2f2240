#include "lib/json/requests/tool_args.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace tarnwhistle::native::json {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::string_view link_confidence_name(LinkConfidence confidence) {
    switch (confidence) {
    case LinkConfidence::Low:
        return "low";
    case LinkConfidence::Medium:
        return "medium";
    case LinkConfidence::High:
        return "high";
    }
    return "medium";
}

core::Result<LinkConfidence> min_confidence_of(const LinkToolArgs& args) {
    if (!args.min_confidence) return LinkConfidence::Medium;
    const std::string& text = *args.min_confidence;
    for (const auto level : {LinkConfidence::Low, LinkConfidence::Medium, LinkConfidence::High})
        if (equals_ignoring_ascii_case(text, link_confidence_name(level))) return level;
    return core::fail(
        core::error::usage_error(fmt::format("min_confidence `{}`: low, medium or high", text)));
}

} // namespace tarnwhistle::native::json
