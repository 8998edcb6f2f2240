#pragma once
// The local disk as an Fs: names are paths (relative ones against the working directory).

#include <memory>

#include "core/source/fs.hpp"

namespace tarnwhistle::core {

class LocalFs final : public Fs {
public:
    // The one shared instance that serves every local request.
    static std::shared_ptr<const LocalFs> shared();

    std::string describe() const override { return "LocalFs"; }
    // A LocalFile shown under the name exactly as given; opening a FIFO never waits for a writer.
    IoResult<SourcePtr> open(const std::string& name) const override;
    // File status following symbolic links.
    IoResult<FsMetadata> metadata(const std::string& name) const override;
    // The entries in the operating system's order, metadata deferred; the first failure fails all.
    IoResult<std::vector<DirEntry>> read_dir(const std::string& name) const override;
    bool is_local() const override { return true; }
};

// A directory name joined with an entry name: "/" between them unless the directory name is empty
// or already ends in "/".
std::string join_path(std::string_view dir, std::string_view name);

} // namespace tarnwhistle::core
