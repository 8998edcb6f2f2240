// The imzml format: an mzML document whose arrays live in a binary companion (.ibd) with the same
// stem. Open finds the companion and indexes the document; the arrays are read from the companion
// only when spectra are decoded.

#include <array>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/paths.hpp"
#include "mzml/corpus_rows.hpp"
#include "mzml/dataset.hpp"
#include "mzml/format.hpp"
#include "mzml/summary.hpp"

namespace tarnwhistle::mzml {
namespace {

using core::DetectConfidence;
using core::FormatMatch;

constexpr std::array<std::string_view, 3> kCompanionExtensions{"ibd", "IBD", "Ibd"};

struct NameParts {
    std::string directory; // "." when the name has none
    std::optional<std::string> stem;
};

NameParts split_name(std::string_view name) {
    NameParts out;
    const auto slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    out.directory = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash));
    if (out.directory.empty()) out.directory = "/";
    if (last.empty()) return out;
    const auto dot = last.rfind('.');
    out.stem = std::string(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
    return out;
}

std::string join(const std::string& directory, std::string_view file) {
    if (directory.ends_with('/')) return directory + std::string(file);
    return fmt::format("{}/{}", directory, file);
}

// The input name with its extension replaced by "ibd" (appended when it has none).
std::string missing_companion_name(std::string_view name) {
    const auto slash = name.find_last_of('/');
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= start) return fmt::format("{}.ibd", name);
    return fmt::format("{}.ibd", name.substr(0, dot));
}

core::Error missing_companion(std::string_view name) {
    return core::error::io_error(
        missing_companion_name(name),
        core::IoError::with_message(
            core::IoErrorKind::NotFound,
            "imzML arrays live in a .ibd file with the same stem, which is missing"));
}

class ImzmlFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return imzml_descriptor(); }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        return detect_imzml(head, name);
    }
    std::optional<FormatMatch> detect(std::span<const std::uint8_t> head,
                                      const core::OpenRequest& request) const override {
        return detect_imzml(head, request.path);
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return open_imzml(request);
    }
    const core::FormatSpec* spec() const override {
        static const core::FormatSpec spec{"imzml", imzml_corpus_rows(), &summarise_mzml_family, 0,
                                           core::ReaderConfidence::High};
        return &spec;
    }
};

} // namespace

std::optional<FormatMatch> detect_imzml(std::span<const std::uint8_t> head, std::string_view name) {
    if (head.empty() || !core::source::has_extension(name, {"imzml"})) return std::nullopt;
    const bool rooted = root_element_is(head, {"mzML", "indexedmzML"});
    return FormatMatch{"imzml",
                       rooted ? DetectConfidence::Definite : DetectConfidence::ExtensionOnly,
                       std::nullopt};
}

core::Result<core::DatasetPtr> open_imzml(const core::OpenRequest& request) {
    const auto parts = split_name(request.path);
    if (!parts.stem) return core::fail(missing_companion(request.path));
    std::optional<std::string> chosen;
    for (const auto ext : kCompanionExtensions) {
        auto candidate = join(parts.directory, fmt::format("{}.{}", *parts.stem, ext));
        auto meta = request.fs->metadata(candidate);
        if (meta && !meta->is_dir) {
            chosen = std::move(candidate);
            break;
        }
    }
    if (!chosen) return core::fail(missing_companion(request.path));
    auto meta = request.fs->metadata(*chosen);
    if (!meta) return core::fail(core::error::io_error(*chosen, meta.error()));
    TW_TRY(doc, index_document(request.fs, request.path));
    doc.storage = ArrayStorage{request.fs, *chosen, meta->len};
    return core::DatasetPtr(std::make_unique<MzmlDataset>(std::move(doc)));
}

core::FormatPtr imzml_format() {
    return std::make_shared<ImzmlFormat>();
}

} // namespace tarnwhistle::mzml
