#include "core/experiment/sample_names.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/experiment/context.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kGenericWords[] = {
    "position",   "pos",     "point",       "pointname",  "scene",     "series",
    "image",      "img",     "tilescan",    "scanregion", "region",    "currentposition",
    "p",          "s",       "xy",          "field",      "fov",       "stage",
    "location",   "mark",    "markandfind", "snapshot",   "lambda",    "frame",
    "untitled",   "default", "experiment",  "project",    "sample",    "tile",
    "labelimage", "label",   "macro",       "overview",   "thumbnail", "preview",
    "ch",         "channel", "z",           "t",          "zstack",    "timelapse",
    "roi",        "area",    "spot",        "plate",      "block",     "data",
    "fid",        "ser",     "tic",         "bpc",        "test",      "testspec",
    "diff",       "peaks",   "func",        "msd",        "specimen",  "multifile",
};
static_assert(std::size(kGenericWords) == 60);

constexpr std::string_view kExtensions[] = {
    ".czi", ".lif", ".nd2", ".tif", ".tiff", ".btf",  ".tf2",    ".tf8",   ".jdx", ".dx",  ".fcs",
    ".lmd", ".mqd", ".raw", ".d",   ".xlef", ".oir",  ".vsi",    ".ims",   ".zvi", ".pic", ".ser",
    ".dm3", ".dm4", ".emd", ".mrc", ".svs",  ".ndpi", ".qptiff", ".dcimg", ".stk", ".nd",
};
static_assert(std::size(kExtensions) == 32);

constexpr std::string_view kProcessingWords[] = {
    "crop",      "resize",   "merg",   "projection", "mip",     "maxip",   "copy",
    "processed", "deconvol", "stitch", "zoom",       "mmstack", "default",
};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string letters_of(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_ascii_letter(c)) out += c;
    return out;
}

bool is_generic_word(std::string_view letters) {
    return std::find(std::begin(kGenericWords), std::end(kGenericWords), letters) !=
           std::end(kGenericWords);
}

} // namespace

std::span<const std::string_view> instrument_file_extensions() {
    return kExtensions;
}

bool is_generic_name(std::string_view text) {
    const std::string lower = text::to_ascii_lower(text);
    if (is_generic_word(letters_of(lower))) return true;
    // Leading white space only: the trailing end plays no part in "begins with".
    const std::string_view trimmed = text::trim_white_space(lower);
    const std::string_view leading_trimmed(trimmed.data(),
                                           lower.data() + lower.size() - trimmed.data());
    return leading_trimmed.starts_with("default");
}

bool name_stem(std::string_view text) {
    const auto sep = text.find_last_of("/\\");
    const std::string_view name =
        text::trim_white_space(sep == std::string_view::npos ? text : text.substr(sep + 1));
    if (name.size() < 2 || name.size() > 48) return false;
    if (name.find(" #") != std::string_view::npos || name.find(',') != std::string_view::npos)
        return false;
    if (is_placeholder(name)) return false;
    const std::string lower = text::to_ascii_lower(name);
    for (std::string_view ext : kExtensions)
        if (std::string_view(lower).ends_with(ext)) return false;
    if (lower.find(".ome.") != std::string::npos) return false;
    if (text::white_space_words(name).size() > 3) return false;
    const std::string letters = letters_of(lower);
    if (letters.empty()) return false;
    if (is_generic_word(letters)) return false;
    for (std::string_view word : kProcessingWords)
        if (lower.find(word) != std::string::npos) return false;
    return true;
}

} // namespace tarnwhistle::core::experiment
