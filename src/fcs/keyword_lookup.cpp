#include "fcs/keyword_lookup.hpp"

#include "core/text/white_space.hpp"

namespace tarnwhistle::fcs::dataset {

std::optional<std::string_view> keyword_raw(const file::FcsDataSet& data_set,
                                            std::string_view name) {
    if (const auto value = data_set.keywords.get(name)) return value;
    if (data_set.supplemental && data_set.supplemental->keywords) {
        return data_set.supplemental->keywords->get(name);
    }
    return std::nullopt;
}

std::optional<std::string> keyword_text(const file::FcsDataSet& data_set, std::string_view name) {
    const auto raw = keyword_raw(data_set, name);
    if (!raw) return std::nullopt;
    const auto trimmed = core::text::trim_white_space(*raw);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<double> keyword_number(const file::FcsDataSet& data_set, std::string_view name) {
    const auto text = keyword_text(data_set, name);
    if (!text) return std::nullopt;
    return keywords::parse_finite(*text);
}

} // namespace tarnwhistle::fcs::dataset
