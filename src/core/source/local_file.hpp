#pragma once
// A file of the local file system read with positioned reads: no shared file position, so any
// number of threads read one LocalFile at once.

#include <memory>
#include <string>

#include "core/source/fs.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core {

// The failure of a local path that holds a NUL character.
IoError embedded_nul_error();

// Length, modification time and kind of what a local path names, following symbolic links.
[[nodiscard]] IoResult<FsMetadata> local_path_metadata(const std::string& name);

class LocalFile final : public Source {
public:
    // Opens `open_path` read-only and shows it as `shown_path`. The open never blocks: a FIFO or
    // device is opened non-blocking and stays so, so a read with nothing to deliver fails or
    // returns 0 instead of waiting. With `no_follow` a symbolic link as the last component fails.
    [[nodiscard]] static IoResult<std::shared_ptr<LocalFile>>
    open(const std::string& open_path, const std::string& shown_path, bool no_follow = false);
    [[nodiscard]] static IoResult<std::shared_ptr<LocalFile>> open(const std::string& path) {
        return open(path, path);
    }
    ~LocalFile() override;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    std::string describe() const override;
    IoResult<std::uint64_t> len() const override;
    // One positioned read of at most 2,147,483,647 bytes; read_exact_at loops over short counts.
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override;
    std::string name() const override;
    std::optional<std::string> path() const override { return path_; }
    // From fstat of the open descriptor, so a file renamed or replaced under its path still
    // answers for the bytes this source reads.
    std::optional<FileIdentity> identity() const override;

    // Whether the open file is a regular file (not a directory, FIFO, socket or device).
    [[nodiscard]] IoResult<bool> is_regular() const;
    // Length, modification time and kind of the open file (whatever its path names now).
    [[nodiscard]] IoResult<FsMetadata> metadata() const;

private:
    LocalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

} // namespace tarnwhistle::core
