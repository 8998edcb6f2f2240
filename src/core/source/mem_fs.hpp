#pragma once
// A fixed set of sources in memory as an Fs: the one input given as bytes or as a file object, or
// a member decompressed into memory. Asking for anything else fails with "{n} was not provided"
// instead of reading whatever lies next to the process.

#include <map>
#include <memory>
#include <string_view>

#include "core/source/fs.hpp"

namespace tarnwhistle::core {

// Orders paths component by component (bytes within a component; a prefix orders first), so a/b
// orders before a-b.
struct PathComponentLess {
    bool operator()(std::string_view a, std::string_view b) const;
};

class MemFs final : public Fs {
public:
    // Keys are normalised on the way in.
    explicit MemFs(const std::map<std::string, SourcePtr>& files);

    std::string describe() const override;
    IoResult<SourcePtr> open(const std::string& name) const override;
    IoResult<FsMetadata> metadata(const std::string& name) const override;
    IoResult<std::vector<DirEntry>> read_dir(const std::string& name) const override;
    bool is_local() const override { return false; }

private:
    bool is_dir_prefix(std::string_view key) const;
    std::map<std::string, SourcePtr, PathComponentLess> files_;
};

namespace source {

// Splits at "/" (runs count once, a trailing "/" is ignored, "." dropped), then lets each ".."
// remove the component before it; a ".." with nothing before it (or only the root) is kept.
// ./a//b/../c/ → a/c; a/.. → ""; ../../x → x; /x/../y → /y; /.. → /..
std::string normalize_path(std::string_view name);

// A request for one source held in memory: path = the normalised name, fs = a MemFs with that one
// entry. Such an input finds no companion files.
OpenRequest single_file_request(std::string_view name, SourcePtr source);

} // namespace source
} // namespace tarnwhistle::core
