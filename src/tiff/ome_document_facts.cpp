#include "tiff/ome_document_facts.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tarnwhistle::tiff::ome {

std::optional<std::string> format_version(const OmeDocument& doc) {
    if (!doc.namespace_) return std::nullopt;
    const std::string& ns = *doc.namespace_;
    const auto slash = ns.rfind('/');
    return slash == std::string::npos ? ns : ns.substr(slash + 1);
}

std::optional<OmeFileReference> single_file_reference(const OmeDocument& doc) {
    if (doc.uuid) return std::nullopt;
    using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
    std::vector<Pair> pairs;
    for (const OmeImage& image : doc.images) {
        for (const OmeTiffData& entry : image.pixels.tiff_data) {
            Pair pair{entry.uuid, entry.file_name};
            // Keep the list distinct as it grows: documents repeat one pair per plane.
            if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
                pairs.push_back(std::move(pair));
            if (pairs.size() > 1) return std::nullopt;
        }
    }
    if (pairs.size() != 1 || !pairs[0].first || !pairs[0].second) return std::nullopt;
    return OmeFileReference{*pairs[0].first, *pairs[0].second};
}

std::string renamed_note(std::string_view recorded_name, std::string_view actual_name) {
    return fmt::format("the OME-XML names this file '{}'; it was renamed to '{}' (planes are read "
                       "from this file)",
                       recorded_name, actual_name);
}

std::string skipped_images_note(std::uint64_t count) {
    return fmt::format("{} OME image(s) without pixel data in this file set were skipped", count);
}

std::string annotations_note(std::uint64_t count) {
    return fmt::format("{} OME structured annotation(s); image-linked ones are under "
                       "images[].extra.annotations, all are in `info --view full`",
                       count);
}

} // namespace tarnwhistle::tiff::ome
