#include "core/session/open.hpp"

#include "core/session/detect.hpp"
#include "core/session/wrap_strict.hpp"

namespace tarnwhistle::core::session {

namespace {
constexpr std::string_view kExtensionNote = "(only the file extension matched this format)";
constexpr std::string_view kExtensionHint =
    "The file's first bytes do not look like this format, only its extension does: it may be "
    "another kind of file with the same extension, or damaged from the start. `tarnwhistle info "
    "--view format FILE` shows what was detected.";

// The steps after the chosen format's open: rewording of a failure, then the strict wrap.
Result<Opened> finish_open(const FormatRegistry& registry, Result<DatasetPtr> opened,
                           FormatMatch match) {
    if (!opened) return fail(reword_extension_only(std::move(opened).error(), match.confidence));
    DatasetPtr dataset = std::move(*opened);
    if (registry.strict()) dataset = wrap_strict(std::move(dataset));
    return Opened{std::move(dataset), std::move(match)};
}
} // namespace

Error reword_extension_only(Error error, DetectConfidence confidence) {
    if (confidence != DetectConfidence::ExtensionOnly) return error;
    if (auto* e = error.as<UnsupportedError>()) {
        e->what = e->what + " " + std::string(kExtensionNote);
        // An empty hint counts as none: the sentence must not end in a stray blank.
        if (e->hint && !e->hint->empty()) {
            e->hint = std::string(kExtensionHint) + " " + *e->hint;
        } else {
            e->hint = std::string(kExtensionHint);
        }
    } else if (auto* c = error.as<CorruptError>()) {
        c->detail = c->detail + " " + std::string(kExtensionNote);
    }
    return error;
}

Result<Opened> open(const FormatRegistry& registry, const OpenRequest& request) {
    TW_TRY(detected, detect(registry.formats(), request));
    return finish_open(registry, detected.format->open(request), std::move(detected.match));
}

Result<Opened> open_path(const FormatRegistry& registry, const std::string& path) {
    TW_TRY(detected, detect_path(registry.formats(), path));
    return finish_open(registry, detected.format->open_path(path), std::move(detected.match));
}

} // namespace tarnwhistle::core::session
