#pragma once
// Random-access bytes of an input: the main file, a companion, bytes in memory, a host file
// object, a container member or decompressed gzip data. There is no read position: every read
// names its offset, so one source is shared by reference count between a data set, its companion
// readers and worker threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "core/bytes.hpp"
#include "core/io_error.hpp"
#include "core/source/file_identity.hpp"

namespace tarnwhistle::core {

template <class T> using IoResult = tl::expected<T, IoError>;

inline tl::unexpected<IoError> io_fail(IoError error) {
    return tl::unexpected<IoError>(std::move(error));
}

class Source {
public:
    virtual ~Source() = default;

    // A one-line diagnostic rendering: the type name and its main fields.
    virtual std::string describe() const = 0;
    // The total length in bytes.
    virtual IoResult<std::uint64_t> len() const = 0;
    // Places up to buffer.size() bytes from `offset` at the start of the buffer and answers their
    // count. A short count is allowed anywhere; 0 for a non-empty buffer means at or past the end.
    virtual IoResult<std::size_t> read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const = 0;
    // The name under which the input is shown in messages.
    virtual std::string name() const = 0;

    // Fills the whole buffer or fails; a read that ends early fails with "source ends inside the
    // read" (unexpected end of data). Interrupted reads are retried.
    virtual IoResult<void> read_exact_at(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) const;
    // The bytes from `offset`, clamped at the end of the source (past the end: empty).
    virtual IoResult<SharedBytes> read_bytes(std::uint64_t offset, std::uint64_t length) const;
    // The local file path when the bytes come straight from a local file.
    virtual std::optional<std::string> path() const { return std::nullopt; }
    // Which file on disk the bytes are, as it is now; none for bytes that are not a local file.
    virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
};

using SourcePtr = std::shared_ptr<const Source>;

// The error of a read that reached the end of the source before the buffer was full.
IoError source_ends_inside_read();

} // namespace tarnwhistle::core
