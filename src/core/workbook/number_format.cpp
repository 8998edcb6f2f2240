#include "core/workbook/number_format.hpp"

#include <cctype>

namespace tarnwhistle::core::workbook {

NumberFormatKind builtin_format_kind(std::uint32_t id) {
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return NumberFormatKind::Time;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58) ||
        (id >= 71 && id <= 81))
        return NumberFormatKind::Date;
    return NumberFormatKind::Plain;
}

NumberFormatKind format_code_kind(std::string_view code) {
    bool date = false;
    bool time = false;
    bool month_or_minute = false;
    // Only the first section (positive numbers) decides, as it does for display.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is literal
            continue;
        }
        if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            const std::string_view inside = code.substr(i + 1, end - i - 1);
            if (!inside.empty()) {
                const char first =
                    static_cast<char>(std::tolower(static_cast<unsigned char>(inside[0])));
                if ((first == 'h' || first == 'm' || first == 's') &&
                    inside.find_first_not_of(inside[0]) == std::string_view::npos)
                    time = true;
            }
            i = end;
            continue;
        }
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'y':
        case 'd':
            date = true;
            break;
        case 'h':
        case 's':
            time = true;
            break;
        case 'm':
            month_or_minute = true;
            break;
        default:
            break;
        }
    }
    if (date) return NumberFormatKind::Date;
    if (time) return NumberFormatKind::Time; // an m beside h or s is minutes
    if (month_or_minute) return NumberFormatKind::Date;
    return NumberFormatKind::Plain;
}

} // namespace tarnwhistle::core::workbook
