#include "core/text/words.hpp"

#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::text {

std::vector<std::string_view> white_space_words(std::string_view utf8) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto decoded = decode_utf8_at(utf8, pos);
        const std::size_t length = decoded ? decoded->length : 1;
        const bool space = decoded && is_white_space(decoded->code_point);
        if (space && start != std::string_view::npos) {
            words.push_back(utf8.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos += length;
    }
    if (start != std::string_view::npos) words.push_back(utf8.substr(start));
    return words;
}

std::string collapse_white_space(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::string_view word : white_space_words(utf8)) {
        if (!out.empty()) out += ' ';
        out.append(word);
    }
    return out;
}

} // namespace tarnwhistle::core::text
