#pragma once
// The minimal zip writer of RDML files: deflated members, no ZIP64, no data descriptors, no extra
// fields, and a fixed time stamp, so the same text always gives the same archive bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/buffered_file.hpp"
#include "core/result.hpp"

namespace tarnwhistle::qpcr::rdml_write {

class RdmlZipWriter {
public:
    // Writes through `file`, which starts empty; `path` names the file in errors.
    RdmlZipWriter(core::output::BufferedFile& file, std::string path)
        : file_(file), path_(std::move(path)) {}

    // Deflates (level 6) and writes one member; "{what} exceeds the zip limit (no ZIP64)" when a
    // size, the offset or the member count passes the format's 32- and 16-bit fields.
    [[nodiscard]] core::Result<void> add_member(std::string_view name,
                                                std::span<const std::uint8_t> data);
    // Writes the central directory and the end record, and flushes.
    [[nodiscard]] core::Result<void> finish();

private:
    core::output::BufferedFile& file_;
    std::string path_;
    std::vector<std::uint8_t> directory_{};
    std::uint64_t offset_ = 0;
    std::uint16_t count_ = 0;
};

// Raw deflate (no zlib or gzip wrapper) of the bytes at level 6.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
deflate_raw(std::span<const std::uint8_t> data);

} // namespace tarnwhistle::qpcr::rdml_write
