#include "core/strict_setting.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::assurance {

namespace {
bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}
} // namespace

bool strict_from_value(const char* value) {
    if (value == nullptr) return false;
    const std::string_view text(value);
    if (text.empty() || !text::is_valid_utf8(text)) return false;
    if (text == "0") return false;
    if (equals_ascii_nocase(text, "false")) return false;
    return true;
}

bool strict_enabled() {
    // Thread-safe once-only initialisation: later changes of the variable are not seen.
    static const bool enabled = strict_from_value(std::getenv("TARNWHISTLE_STRICT"));
    return enabled;
}

} // namespace tarnwhistle::core::assurance
