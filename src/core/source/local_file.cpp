#include "core/source/local_file.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core {

namespace {
constexpr std::size_t kMaxReadPerCall = 2'147'483'647;

FsMetadata metadata_of(const struct stat& st) {
    FsMetadata m;
    m.len = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    m.is_dir = S_ISDIR(st.st_mode);
    if (st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec <= 999'999'999)
        m.modified = FsTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    return m;
}

} // namespace

IoError embedded_nul_error() {
    return IoError::with_message(IoErrorKind::InvalidInput, "embedded null byte in the path");
}

IoResult<std::shared_ptr<LocalFile>>
LocalFile::open(const std::string& open_path, const std::string& shown_path, bool no_follow) {
    // The operating system ends a path at its first NUL and would open another file.
    if (open_path.find('\0') != std::string::npos) return io_fail(embedded_nul_error());
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (no_follow) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(open_path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return io_fail(IoError::from_os(errno));
    // O_NONBLOCK only kept the open from waiting for a FIFO's writer; it means nothing for regular
    // files, but FIFOs and devices keep it so that no read can hang.
    return std::shared_ptr<LocalFile>(new LocalFile(fd, shown_path));
}

LocalFile::~LocalFile() {
    ::close(fd_);
}

std::string LocalFile::describe() const {
    return fmt::format("LocalFile {{ file: {}, path: {:?} }}", fd_, path_);
}

IoResult<std::uint64_t> LocalFile::len() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return io_fail(IoError::from_os(errno));
    return st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileIdentity> LocalFile::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    id.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    return id;
}

IoResult<bool> LocalFile::is_regular() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return io_fail(IoError::from_os(errno));
    return S_ISREG(st.st_mode);
}

IoResult<FsMetadata> LocalFile::metadata() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return io_fail(IoError::from_os(errno));
    return metadata_of(st);
}

IoResult<FsMetadata> local_path_metadata(const std::string& name) {
    if (name.find('\0') != std::string::npos) return io_fail(embedded_nul_error());
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return io_fail(IoError::from_os(errno));
    return metadata_of(st);
}

IoResult<std::size_t> LocalFile::read_at(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) const {
    if (buffer.empty()) return 0;
    // pread takes a signed offset: an offset beyond it lies past the end of any file.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return 0;
    const std::size_t n = std::min(buffer.size(), kMaxReadPerCall);
    const ssize_t got = ::pread(fd_, buffer.data(), n, static_cast<off_t>(offset));
    if (got < 0) return io_fail(IoError::from_os(errno));
    return static_cast<std::size_t>(got);
}

std::string LocalFile::name() const {
    return source::lossy_utf8(path_);
}

} // namespace tarnwhistle::core
