#pragma once
// The stateless description of one file format: what it is, how it recognises its files, and how
// it opens them. Format objects are shared freely between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/assurance_kinds.hpp"
#include "core/dataset.hpp"
#include "core/format_descriptor.hpp"
#include "core/info.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::core {

// How a format recognised a file; smaller is stronger.
enum class DetectConfidence : std::uint8_t { Definite, Likely, ExtensionOnly };

// "definite", "likely", "extension-only".
std::string_view detect_confidence_name(DetectConfidence confidence);

// The positive answer of a recognition operation; "no match" is an empty optional.
struct FormatMatch {
    std::string_view format; // the matching format's own id (static text)
    DetectConfidence confidence = DetectConfidence::Definite;
    std::optional<std::string> note{}; // shown to the user beside the detection result
};

// One row of a format's validation-corpus table: the feature (kind, label) was read in
// files_read development-corpus files, and an independent reader confirmed the decoded values in
// corpus_files of them; sources is reported beside the files.
struct CorpusRow {
    std::string_view label{};
    std::uint32_t corpus_files = 0;
    std::uint32_t sources = 0;
    std::uint32_t files_read = 0;
    VariantKind kind = VariantKind::FormatVersion;
};

// The variant features a format's summary function reads from a file's summary.
using Summariser = VariantFeatures (*)(const FileInfo& info);

// The static, process-lifetime record of a format that the assurance assessment reads.
struct FormatSpec {
    std::string_view id{};
    std::span<const CorpusRow> corpus_rows{};
    Summariser summariser = nullptr;
    std::uint8_t first_flag = 0; // 0 to 3; read by nothing
    ReaderConfidence reader_confidence = ReaderConfidence::High;
};

class Format {
public:
    virtual ~Format() = default;

    // What the format says about itself.
    virtual FormatDescriptor info() const = 0;
    // Recognition from the head bytes (at most 65,536; empty for a directory) and the name.
    virtual std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                             std::string_view name) const = 0;
    // Opens a path of the local file system. Default: open over LocalFs.
    [[nodiscard]] virtual Result<DatasetPtr> open_path(const std::string& path) const;
    // Recognition that may also look at the request's file system (siblings, directory
    // members). Default: sniff(head, request.path).
    virtual std::optional<FormatMatch> detect(std::span<const std::uint8_t> head,
                                              const OpenRequest& request) const;
    // Opens the request.
    [[nodiscard]] virtual Result<DatasetPtr> open(const OpenRequest& request) const = 0;
    // Every format answers true.
    virtual bool is_enabled() const { return true; }
    // The same static record on every call, or none.
    virtual const FormatSpec* spec() const { return nullptr; }
};

using FormatPtr = std::shared_ptr<const Format>;

} // namespace tarnwhistle::core
