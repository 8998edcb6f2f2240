#pragma once
// The byte reader of one TIFF file, the TIFF and BigTIFF header, and the tolerant walk of the
// chain of image file directories.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/source/source.hpp"
#include "tiff/ifd.hpp"

namespace tarnwhistle::tiff {

using core::Result;

// Reads one file, refusing every read beyond its end. Directory reads draw on a byte budget of a
// small multiple of the file's length, so directories that point at the same large block again
// and again cannot make a small file claim gigabytes of decoded values.
class TiffReader {
public:
    TiffReader(core::SourcePtr source, std::string path, std::uint64_t file_len);
    // The in-memory form over bytes the caller hands over.
    static TiffReader from_bytes(core::SharedBytes bytes, std::string path);

    const std::string& path() const { return path_; }
    std::uint64_t file_len() const { return file_len_; }
    bool big_endian = false;
    bool big_tiff = false;

    // Takes n bytes from the directory budget; false (nothing taken) when they are not left.
    bool take_budget(std::uint64_t n);
    std::uint64_t budget_total() const { return budget_total_; }

private:
    friend Result<core::Bytes> read_bytes_at_impl(const TiffReader&, std::uint64_t, std::uint64_t);
    friend Result<void> read_into_impl(const TiffReader&, std::uint64_t, std::span<std::uint8_t>);
    core::SourcePtr source_;
    core::SharedBytes memory_;
    std::string path_;
    std::uint64_t file_len_ = 0;
    std::uint64_t budget_total_ = 0;
    std::uint64_t budget_left_ = 0;
};

struct TiffContainer {
    std::string name;
    std::vector<Ifd> ifds;
    std::vector<ContainerIssue> issues;
    std::uint64_t first_ifd_offset = 0;
    bool big_endian = false;
    bool big_tiff = false;
    std::uint64_t file_len = 0;
    TiffReader reader;
};

namespace container {

inline constexpr std::uint64_t kMaxIfds = 4'000'000;
inline constexpr std::uint64_t kMaxEntries = 65'535;
inline constexpr std::uint64_t kMaxValueBytes = 268'435'456; // 256 MiB

// Exactly `length` bytes at `offset`, or a corrupt-file error when they pass the end of the file.
[[nodiscard]] Result<core::Bytes> read_bytes_at(const TiffReader& reader, std::uint64_t offset,
                                                std::uint64_t length);
// Fills `out` with the bytes at `offset`, under the same checks as read_bytes_at: for callers
// that place the bytes straight into a larger buffer.
[[nodiscard]] Result<void> read_into(const TiffReader& reader, std::uint64_t offset,
                                     std::span<std::uint8_t> out);
// Reads the header and walks the directory chain; only a bad header fails.
[[nodiscard]] Result<TiffContainer> read_container(std::string name, TiffReader reader);
// One directory; entries it drops are recorded in `issues`.
[[nodiscard]] Result<Ifd> read_ifd(TiffReader& reader, std::uint64_t offset,
                                   std::vector<ContainerIssue>& issues);

} // namespace container

namespace files {
// Opens a path through the Fs and learns its length; either failure is the I/O error on the path.
[[nodiscard]] core::Result<TiffReader> open_tiff_file(const core::Fs& fs, const std::string& path);
} // namespace files

} // namespace tarnwhistle::tiff
