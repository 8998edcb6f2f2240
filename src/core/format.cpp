#include "core/format.hpp"

#include "core/source/local_fs.hpp"

namespace tarnwhistle::core {

std::string_view detect_confidence_name(DetectConfidence confidence) {
    switch (confidence) {
    case DetectConfidence::Definite:
        return "definite";
    case DetectConfidence::Likely:
        return "likely";
    case DetectConfidence::ExtensionOnly:
        return "extension-only";
    }
    return "extension-only";
}

std::optional<FormatMatch> Format::detect(std::span<const std::uint8_t> head,
                                          const OpenRequest& request) const {
    return sniff(head, request.path);
}

Result<DatasetPtr> Format::open_path(const std::string& path) const {
    return open(OpenRequest{path, LocalFs::shared()});
}

} // namespace tarnwhistle::core
