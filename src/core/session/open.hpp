#pragma once
// The open path: detection, the chosen format's open, the rewording of a failure after an
// extension-only match, and the strict wrap.

#include <string>

#include "core/dataset.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/registry.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::session {

// An opened data set (wrapped when the registry is strict) and the match that chose its format.
struct Opened {
    DatasetPtr dataset;
    FormatMatch match;
};

[[nodiscard]] Result<Opened> open(const FormatRegistry& registry, const OpenRequest& request);

// open for a path of the local file system, through the chosen format's open_path.
[[nodiscard]] Result<Opened> open_path(const FormatRegistry& registry, const std::string& path);

// After an extension-only match, a corrupt-file detail or an unsupported-feature what gets the
// note "(only the file extension matched this format)", and an unsupported-feature hint is led
// by the sentence that says so. Other confidences and other kinds pass unchanged.
Error reword_extension_only(Error error, DetectConfidence confidence);

} // namespace tarnwhistle::core::session
