#include "core/source/input_metadata.hpp"

namespace tarnwhistle::core::source {

Result<FsMetadata> input_metadata(const OpenRequest& request) {
    if (!request.fs) {
        return fail(error::io_error(request.path,
                                    IoError::with_message(IoErrorKind::Other, "no file system")));
    }
    auto metadata = request.fs->metadata(request.path);
    if (!metadata) return fail(error::io_error(request.path, std::move(metadata).error()));
    return std::move(*metadata);
}

} // namespace tarnwhistle::core::source
