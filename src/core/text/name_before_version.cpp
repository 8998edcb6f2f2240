#include "core/text/name_before_version.hpp"

#include <vector>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::core::text {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_version_word(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && (word[i] == 'v' || word[i] == 'V'))
        ++i;
    return i < word.size() && is_digit(word[i]);
}

bool is_filler(std::string_view word) {
    return word == "-" || word == "," || to_ascii_lower(word) == "version";
}

} // namespace

std::string name_before_version(std::string_view text) {
    std::vector<std::string_view> taken;
    for (std::string_view word : white_space_words(text)) {
        if (is_version_word(word)) break;
        taken.push_back(word);
    }
    while (!taken.empty() && is_filler(taken.back()))
        taken.pop_back();
    if (taken.empty()) return std::string(trim_white_space(text));
    std::string out;
    for (std::string_view word : taken) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

} // namespace tarnwhistle::core::text
