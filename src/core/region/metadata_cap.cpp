#include "core/region/metadata_cap.hpp"

#include <fmt/format.h>

namespace tarnwhistle::core::region {

Result<Bytes> read_metadata_capped(const Fs& fs, const std::string& name) {
    auto metadata = fs.metadata(name);
    if (!metadata) return fail(error::io_error(name, std::move(metadata).error()));
    if (metadata->len > kMetadataCapBytes) {
        return fail(error::corrupt_error(
            "tiff", fmt::format("{} is {} bytes; refusing to load more than {} bytes of metadata",
                                name, metadata->len, kMetadataCapBytes)));
    }
    auto source = fs.open(name);
    if (!source) return fail(error::io_error(name, std::move(source).error()));
    auto buffer = Bytes::zeroed(static_cast<std::size_t>(metadata->len));
    if (!buffer) {
        return fail(error::other_error(
            fmt::format("could not allocate {} bytes for {}", metadata->len, name)));
    }
    auto read = (*source)->read_exact_at(0, buffer->span());
    if (!read) return fail(error::io_error(name, std::move(read).error()));
    return std::move(*buffer);
}

Result<std::uint64_t> check_metadata_len(std::string_view format, std::uint64_t declared,
                                         std::uint64_t available, std::string_view what) {
    if (declared > kMetadataCapBytes) {
        return fail(error::corrupt_error(
            format, fmt::format("{} declares {} bytes of metadata (limit {}); refusing to load it",
                                what, declared, kMetadataCapBytes)));
    }
    if (declared > available) {
        return fail(error::corrupt_error(
            format, fmt::format("{} declares {} bytes but only {} are available (truncated or "
                                "corrupt length field)",
                                what, declared, available)));
    }
    return declared;
}

} // namespace tarnwhistle::core::region
