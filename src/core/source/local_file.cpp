#include "core/source/local_file.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tarnwhistle::core {

namespace {
constexpr std::size_t kMaxReadPerCall = 2'147'483'647;

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}
} // namespace

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

IoResult<std::shared_ptr<LocalFile>>
LocalFile::open(const std::string& open_path, const std::string& shown_path, bool no_follow) {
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

IoResult<bool> LocalFile::is_regular() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return io_fail(IoError::from_os(errno));
    return S_ISREG(st.st_mode);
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
    return lossy_utf8(path_);
}

} // namespace tarnwhistle::core
