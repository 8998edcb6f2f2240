#include "zarr_store/chunk_codec.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <libdeflate.h>

#include "core/error.hpp"

namespace tarnwhistle::zarr_store {
namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One compressor per thread and level: allocating one costs more than a small chunk's encoding.
libdeflate_compressor* compressor_for(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> cached;
    thread_local int cached_level = -1;
    if (!cached || cached_level != level) {
        cached.reset(libdeflate_alloc_compressor(level));
        cached_level = cached ? level : -1;
    }
    return cached.get();
}

libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> cached(
        libdeflate_alloc_decompressor());
    return cached.get();
}

void swap_bytes(std::uint8_t* data, std::size_t n, std::size_t width) {
    if (width < 2) return;
    for (std::size_t i = 0; i + width <= n; i += width)
        std::reverse(data + i, data + i + width);
}

std::uint64_t chunk_bytes(const ArrayMeta& meta) {
    return meta.chunk_elements() * meta.element_size();
}

} // namespace

core::Result<std::vector<std::uint8_t>> encode_chunk(const ArrayMeta& meta,
                                                     std::span<const std::uint8_t> raw) {
    if (raw.size() != chunk_bytes(meta)) {
        return tl::unexpected(core::error::other_error(fmt::format(
            "a chunk of {} bytes where {} were expected", raw.size(), chunk_bytes(meta))));
    }
    std::vector<std::uint8_t> ordered;
    if (meta.big_endian && meta.element_size() > 1) {
        ordered.assign(raw.begin(), raw.end());
        swap_bytes(ordered.data(), ordered.size(), meta.element_size());
        raw = ordered;
    }
    if (meta.compressor == Compressor::None) {
        if (!ordered.empty()) return ordered;
        return std::vector<std::uint8_t>(raw.begin(), raw.end());
    }
    libdeflate_compressor* c = compressor_for(meta.level);
    if (c == nullptr) return tl::unexpected(core::error::other_error("out of memory for gzip"));
    const bool gzip = meta.compressor == Compressor::Gzip;
    const std::size_t bound = gzip ? libdeflate_gzip_compress_bound(c, raw.size())
                                   : libdeflate_zlib_compress_bound(c, raw.size());
    std::vector<std::uint8_t> out(bound);
    const std::size_t n =
        gzip ? libdeflate_gzip_compress(c, raw.data(), raw.size(), out.data(), out.size())
             : libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
    if (n == 0) return tl::unexpected(core::error::other_error("gzip compression failed"));
    out.resize(n);
    return out;
}

core::Result<core::Bytes> decode_chunk(const ArrayMeta& meta,
                                       std::span<const std::uint8_t> stored) {
    const std::uint64_t expected = chunk_bytes(meta);
    auto out = core::Bytes::for_overwrite(static_cast<std::size_t>(expected));
    if (!out) {
        return tl::unexpected(
            core::error::other_error(fmt::format("no memory for a chunk of {} bytes", expected)));
    }
    if (meta.compressor == Compressor::None) {
        if (stored.size() != expected) {
            return tl::unexpected(core::error::other_error(fmt::format(
                "a stored chunk of {} bytes where {} were expected", stored.size(), expected)));
        }
        std::copy(stored.begin(), stored.end(), out->data());
    } else {
        std::size_t actual = 0;
        const bool gzip = meta.compressor == Compressor::Gzip;
        const auto rc =
            gzip ? libdeflate_gzip_decompress(decompressor(), stored.data(), stored.size(),
                                              out->data(), out->size(), &actual)
                 : libdeflate_zlib_decompress(decompressor(), stored.data(), stored.size(),
                                              out->data(), out->size(), &actual);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
            return tl::unexpected(core::error::other_error(
                fmt::format("a chunk decodes to more than its {} bytes", expected)));
        }
        if (rc != LIBDEFLATE_SUCCESS) {
            return tl::unexpected(core::error::other_error(
                fmt::format("a chunk is not valid {} data", gzip ? "gzip" : "zlib")));
        }
        if (actual != expected) {
            return tl::unexpected(core::error::other_error(fmt::format(
                "a chunk decodes to {} bytes where {} were expected", actual, expected)));
        }
    }
    if (meta.big_endian) swap_bytes(out->data(), out->size(), meta.element_size());
    return std::move(*out);
}

} // namespace tarnwhistle::zarr_store
