#include "core/source/capped_read.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core::source {

namespace {
constexpr std::size_t kFirstChunk = 64 * 1024;

Error out_of_memory(std::string_view name) {
    return error::io_error(name, IoError::with_message(IoErrorKind::Other, "out of memory"));
}
} // namespace

Result<SourcePtr> open_input(const OpenRequest& request) {
    if (!request.fs)
        return fail(error::io_error(request.path,
                                    IoError::with_message(IoErrorKind::Other, "no file system")));
    auto source = request.fs->open(request.path);
    if (!source) return fail(error::io_error(request.path, std::move(source).error()));
    return std::move(*source);
}

Result<Bytes> read_capped(const Source& source, std::string_view name, std::uint64_t cap,
                          std::string_view format, std::string_view what) {
    // The buffer never holds more than cap + 1 bytes: the extra byte tells a larger file.
    const std::uint64_t limit = saturating_add(cap, 1);
    Bytes buffer;
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            if (filled >= limit) break;
            const std::uint64_t grown = std::min<std::uint64_t>(
                limit, std::max<std::uint64_t>(kFirstChunk, std::uint64_t{buffer.size()} * 2));
            if (grown > SIZE_MAX) return fail(out_of_memory(name));
            auto bigger = Bytes::zeroed(static_cast<std::size_t>(grown));
            if (!bigger) return fail(out_of_memory(name));
            if (filled > 0) std::memcpy(bigger->data(), buffer.data(), filled);
            buffer = std::move(*bigger);
        }
        auto n = source.read_at(filled, buffer.span().subspan(filled));
        if (!n) {
            if (n.error().is_interrupted()) continue;
            return fail(error::io_error(name, std::move(n).error()));
        }
        if (*n == 0) break;
        filled += std::min(*n, buffer.size() - filled);
    }
    if (filled > cap)
        return fail(error::unsupported_error(
            fmt::format("{} larger than {} bytes", what, cap),
            fmt::format("{} is too large to be a {}; check that it is the right file.", name, what),
            format));
    buffer.truncate(filled);
    return buffer;
}

Result<Bytes> read_small_file(const Fs& fs, const std::string& name, std::uint64_t cap,
                              std::string_view format, std::string_view what) {
    auto source = fs.open(name);
    if (!source) return fail(error::io_error(name, std::move(source).error()));
    return read_capped(**source, name, cap, format, what);
}

Result<Bytes> check_file_size(const OpenRequest& request, std::string_view format,
                              std::uint64_t cap) {
    TW_TRY(source, open_input(request));
    auto len = source->len();
    if (!len) return fail(error::io_error(request.path, std::move(len).error()));
    if (*len > cap)
        return fail(error::unsupported_error(
            fmt::format("a {} MiB file", *len / 1'048'576),
            "Files this large are not read by this reader; no instrument of this kind writes them.",
            format));
    if (*len > SIZE_MAX) return fail(out_of_memory(request.path));
    auto buffer = Bytes::zeroed(static_cast<std::size_t>(*len));
    if (!buffer) return fail(out_of_memory(request.path));
    auto ok = source->read_exact_at(0, buffer->span());
    if (!ok) return fail(error::io_error(request.path, std::move(ok).error()));
    return std::move(*buffer);
}

} // namespace tarnwhistle::core::source
