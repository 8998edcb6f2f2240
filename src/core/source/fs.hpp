#pragma once
// How an input and its companion files are reached: the local file system, or a fixed set of
// sources in memory (an input given as bytes or a file object has no companions).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/source/source.hpp"

namespace tarnwhistle::core {

struct FsTime {
    std::int64_t seconds = 0;      // since 1970-01-01 UTC
    std::uint32_t nanoseconds = 0; // 0 to 999,999,999
};

struct FsMetadata {
    std::optional<FsTime> modified;
    std::uint64_t len = 0;
    bool is_dir = false;
};

// One entry of a directory listing: its path (the listed directory's name as the caller wrote it
// joined with the entry's own name) and its metadata, known when the listing made it or resolved
// from the local file system when asked.
class DirEntry {
public:
    static DirEntry known(std::string path, FsMetadata metadata) {
        return DirEntry(std::move(path), std::move(metadata));
    }
    static DirEntry deferred(std::string path) { return DirEntry(std::move(path), std::nullopt); }

    const std::string& path() const { return path_; }
    IoResult<FsMetadata> metadata() const;

private:
    DirEntry(std::string path, std::optional<FsMetadata> metadata)
        : path_(std::move(path)), metadata_(std::move(metadata)) {}
    std::string path_;
    std::optional<FsMetadata> metadata_;
};

class Fs {
public:
    virtual ~Fs() = default;
    virtual std::string describe() const = 0;
    virtual IoResult<SourcePtr> open(const std::string& name) const = 0;
    virtual IoResult<FsMetadata> metadata(const std::string& name) const = 0;
    virtual IoResult<std::vector<DirEntry>> read_dir(const std::string& name) const = 0;
    virtual bool exists(const std::string& name) const { return metadata(name).has_value(); }
    virtual bool is_local() const = 0;
};

using FsPtr = std::shared_ptr<const Fs>;

// An input to open: its name and the file system through which it and its companions are read.
struct OpenRequest {
    std::string path;
    FsPtr fs;
};

} // namespace tarnwhistle::core
