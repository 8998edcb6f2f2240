#pragma once
// The checks plane and region reads share before any chunk is read.

#include <optional>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "tiff/page_layout.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff::decode {

// The sample index and the colour coding; `jpeg_check` also refuses JPEG pages whose colour
// coding the JPEG decoder cannot deliver.
[[nodiscard]] core::Result<void>
check_page_samples(const PageLayout& page, std::optional<std::uint16_t> sample, bool jpeg_check);

// The sample planes a read visits: the one asked for of a planar page, all of a planar page, or
// plane 0 of an interleaved page.
std::vector<std::uint64_t> sample_planes(const PageLayout& page,
                                         std::optional<std::uint16_t> sample);

// Asks the system for huge pages under a large answer buffer that is about to be filled.
void advise_huge_pages(core::Bytes& buffer);

// Whether the chunks of a read go to the work pool: always for codecs that cost real work, for
// plain copies only when the answer is large.
bool spread_over_pool(const PageLayout& page, std::uint64_t answer_bytes, std::size_t chunks);

// Chunks decoded together by a region read: 4 × threads when worth it, else 1.
std::size_t batch_size(const PageLayout& page);

// Copies one decoded chunk (rows of width × sc × b bytes) into a pixel-interleaved answer of the
// rectangle (rx, ry, rw, rh); the part of the chunk outside the rectangle or the page is skipped.
// Fails when the chunk's data end before a row it must give.
struct CopyTarget {
    std::uint8_t* data;
    std::uint64_t rx, ry, rw, rh;
    std::uint64_t spp; // samples per pixel of the page
    std::uint64_t b;   // bytes per sample
    bool planar;       // PlanarConfiguration 2
    std::optional<std::uint16_t> sample;
    std::uint64_t page_width, page_height;
};
[[nodiscard]] core::Result<void> copy_piece(const CopyTarget& t, const std::uint8_t* piece,
                                            std::uint64_t piece_len, std::uint64_t plane,
                                            std::uint64_t px, std::uint64_t py, std::uint64_t width,
                                            std::uint64_t rows);

} // namespace tarnwhistle::tiff::decode
