#pragma once
// The metadata of a request's input, with failures named after the request's path.

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::core::source {

// The file-system metadata of request.path, or an I/O error naming it.
[[nodiscard]] Result<FsMetadata> input_metadata(const OpenRequest& request);

} // namespace tarnwhistle::core::source
