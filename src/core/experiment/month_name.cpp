#include "core/experiment/month_name.hpp"

#include "core/text/ascii.hpp"

namespace tarnwhistle::core::experiment {

std::optional<unsigned> is_month_name(std::string_view text) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    for (unsigned i = 0; i < 12; ++i)
        if (text::equals_ignore_ascii_case(text, kMonths[i])) return i + 1;
    return std::nullopt;
}

} // namespace tarnwhistle::core::experiment
