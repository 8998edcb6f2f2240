#pragma once
// The local file system as one NativeFile sees it: every open of the input's own path after the
// first returns the file that the first open reached, so that all handles of the pool read one
// file even when the path is replaced on disk meanwhile. Companion files are opened by path.

#include <memory>
#include <mutex>
#include <string>

#include "core/source/fs.hpp"
#include "core/source/local_file.hpp"

namespace tarnwhistle::native::pool {

class SameFileFs final : public core::Fs {
public:
    // `input` is the input's path exactly as the request names it.
    explicit SameFileFs(std::string input);

    std::string describe() const override { return "LocalFs"; }
    // The input: the first open opens the path and keeps the file; later opens hand out that same
    // file, or fail when it was written to since (its length or modification time differ).
    // Any other name: opened by path.
    core::IoResult<core::SourcePtr> open(const std::string& name) const override;
    // The input's status is that of the kept file once it is open.
    core::IoResult<core::FsMetadata> metadata(const std::string& name) const override;
    core::IoResult<std::vector<core::DirEntry>> read_dir(const std::string& name) const override;
    bool is_local() const override { return true; }

private:
    std::string input_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<core::LocalFile> kept_;      // under mutex_
    mutable std::optional<core::FsMetadata> kept_state_; // under mutex_: at the first open
};

} // namespace tarnwhistle::native::pool
