#include "lib/error_presentation.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::native::errors {

namespace {

constexpr std::string_view kNotRecognised =
    "No reader recognised the file's first bytes, so a matching extension alone is not enough: "
    "the file may be another kind of file with the same extension, a format not yet implemented, "
    "or a renamed export. `tarnwhistle self formats` lists the supported formats.";
constexpr std::string_view kExtensionOnly =
    "The file's first bytes do not look like this format, only its extension does: it may be "
    "another kind of file with the same extension, or damaged from the start. `tarnwhistle info "
    "--view format FILE` shows what was detected.";
constexpr std::string_view kCompanionMissing =
    "A file this data set lists is not next to the file you opened. Copy the whole data set (the "
    "file you opened and every file it names) into one folder, keeping the names; `tarnwhistle "
    "check FILE` lists what is missing.";
constexpr std::string_view kCorrupt =
    "Run `tarnwhistle check <file>` for a full integrity report. The file may be truncated by an "
    "interrupted acquisition or copy.";
constexpr std::string_view kOutputName =
    "Name the output with the extension of the format you want (.ome.tiff, .ome.zarr, .mzML, "
    ".csv, .parquet, .arrow, .nwb, .jdx, .asm.json, .rdml), or set the format explicitly.";
constexpr std::string_view kOverwrite =
    "Choose another output path, or pass --overwrite to replace that file (the input is never "
    "modified).";
constexpr std::string_view kSelect =
    "Selections are zero-based and repeatable: `c=0`, `z=1-3`, `t=0,2`; `tarnwhistle info FILE "
    "--json` gives each image's size_c, size_z and size_t.";
constexpr std::string_view kIndices =
    "Indices are zero-based; `tarnwhistle info FILE --json` lists the images, traces "
    "(sweep_count, sample_count), tables (row_count) and spectra the file holds.";
constexpr std::string_view kArguments =
    "Check the arguments with `tarnwhistle help <command>`; `tarnwhistle info FILE --json` shows "
    "what the file holds.";
constexpr std::string_view kPath = "Check that the path exists and is readable.";
constexpr std::string_view kVerification =
    "The output was written to a temporary file that failed verification, so nothing was kept; "
    "check free disk space and the output directory, then rerun.";
constexpr std::string_view kUnexpected =
    "Unexpected failure: rerun with --json for the full error, and report it with `tarnwhistle "
    "--version` and `tarnwhistle info FILE --json`.";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::optional<std::string_view> last_path_component(std::string_view path) {
    while (true) {
        if (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        } else if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
}

std::optional<std::string> hint_for(const core::Error& error) {
    using namespace core;
    switch (error.kind()) {
    case ErrorKind::UnknownFormat: {
        const auto& e = *error.as<UnknownFormatError>();
        const auto name = last_path_component(e.path);
        if (name) {
            const std::string text = core::source::lossy_utf8(*name);
            if (text.size() > 2 && text.starts_with("._")) {
                const std::string real = text.substr(2);
                return fmt::format("This is a macOS AppleDouble file: Finder metadata that macOS "
                                   "writes next to `{0}`, not data. Open `{0}` instead, and skip "
                                   "`._*` files.",
                                   real);
            }
        }
        return std::string(kNotRecognised);
    }
    case ErrorKind::Unsupported: return error.as<UnsupportedError>()->hint;
    case ErrorKind::Corrupt: {
        const auto& detail = error.as<CorruptError>()->detail;
        if (contains(detail, "only the file extension matched this format"))
            return std::string(kExtensionOnly);
        if (contains(detail, "of the data set is missing")) return std::string(kCompanionMissing);
        return std::string(kCorrupt);
    }
    case ErrorKind::Usage: {
        const std::string m = ascii_lower(error.as<UsageError>()->message);
        if (contains(m, "the output name `")) return std::string(kOutputName);
        if (contains(m, "--overwrite")) return std::string(kOverwrite);
        if (contains(m, "select")) return std::string(kSelect);
        constexpr std::array<std::string_view, 5> missing = {"out of range", "does not exist",
                                                             "past the end", "no such", "not found"};
        if (std::any_of(missing.begin(), missing.end(),
                        [&](std::string_view w) { return contains(m, w); }))
            return std::string(kIndices);
        return std::string(kArguments);
    }
    case ErrorKind::Io: return std::string(kPath);
    case ErrorKind::Other: {
        const std::string m = ascii_lower(error.as<OtherError>()->message);
        if (contains(m, "read-back") || contains(m, "read back") || contains(m, "verif"))
            return std::string(kVerification);
        return std::string(kUnexpected);
    }
    }
    return std::nullopt;
}

ErrorPresentation present_error(const core::Error& error) {
    using namespace core;
    ErrorPresentation p;
    p.hint = hint_for(error);
    std::string display;
    switch (error.kind()) {
    case ErrorKind::UnknownFormat: {
        const std::string path = core::source::lossy_utf8(error.as<UnknownFormatError>()->path);
        display = fmt::format("unrecognized file format: {}", path);
        p.class_name = "UnknownFormatError", p.code = "unknown_format", p.exit_code = 3;
        p.filename = path;
        p.fallback = FallbackKind::ValueError;
        break;
    }
    case ErrorKind::Unsupported:
        display = error::display_error(error);
        p.class_name = "UnsupportedFeatureError", p.code = "unsupported_feature", p.exit_code = 6;
        break;
    case ErrorKind::Corrupt:
        display = error::display_error(error);
        p.class_name = "CorruptFileError", p.code = "corrupt_file", p.exit_code = 4;
        break;
    case ErrorKind::Usage:
        display = error::display_error(error);
        p.class_name = "UsageError", p.code = "usage", p.exit_code = 2;
        p.fallback = FallbackKind::ValueError;
        break;
    case ErrorKind::Io: {
        const auto& e = *error.as<IoFailure>();
        const std::string path = core::source::lossy_utf8(e.path);
        display = fmt::format("I/O error on {}: {}", path, e.source.text());
        p.class_name = e.source.is_not_found() ? "InstrumentFileNotFoundError" : "InstrumentIOError";
        p.code = "io", p.exit_code = 5;
        p.filename = path;
        p.fallback = FallbackKind::OSError;
        break;
    }
    case ErrorKind::Other:
        display = error::display_error(error);
        p.class_name = "TarnwhistleError", p.code = "error", p.exit_code = 1;
        break;
    }
    p.message = p.hint ? fmt::format("{} (hint: {})", display, *p.hint) : display;
    return p;
}

} // namespace tarnwhistle::native::errors
