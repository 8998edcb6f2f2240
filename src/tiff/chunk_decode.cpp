#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "codecs/byte_codecs.hpp"
#include "codecs/general.hpp"
#include "core/checked_math.hpp"
#include "core/region/plane_limit.hpp"
#include "tiff/chunk.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff::decode {

namespace {

constexpr std::string_view kFormat = "tiff";

core::Error corrupt_at(std::uint64_t offset, std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

core::Result<core::Bytes> filled(std::uint64_t n, std::uint8_t value) {
    auto b = core::Bytes::zeroed(n);
    if (!b) return core::fail(core::error::other_error("out of memory"));
    if (value != 0) std::memset(b->data(), value, n);
    return std::move(*b);
}

// Pads an edge tile, then checks the length and cuts what is beyond it.
core::Result<core::Bytes> fit_length(const PageLayout& page, const ChunkGeometry& g,
                                     std::uint64_t offset, core::Bytes data, std::uint64_t row,
                                     std::uint64_t expected) {
    pad_edge_tile(page, g.index, data, row, expected);
    if (data.size() < expected)
        return core::fail(
            corrupt_at(offset, fmt::format("chunk {} decodes to {} bytes, expected {}", g.index,
                                           data.size(), expected)));
    data.truncate(expected);
    return data;
}

void reverse_groups(std::uint8_t* p, std::size_t n, std::size_t group) {
    if (group < 2) return;
    const std::size_t whole = n / group * group;
    if (group == 2) {
        for (std::size_t i = 0; i < whole; i += 2)
            std::swap(p[i], p[i + 1]);
    } else if (group == 4) {
        for (std::size_t i = 0; i < whole; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, p + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p + i, &v, 4);
        }
    } else if (group == 8) {
        for (std::size_t i = 0; i < whole; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            v = __builtin_bswap64(v);
            std::memcpy(p + i, &v, 8);
        }
    } else {
        for (std::size_t i = 0; i < whole; i += group)
            std::reverse(p + i, p + i + group);
    }
}

template <class T>
void add_rows(std::uint8_t* bytes, std::size_t rows, std::size_t row_bytes, std::size_t per_row,
              std::size_t stride) {
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* row = bytes + r * row_bytes;
        if (stride == 1) {
            // One running sum: no reload of the element just written.
            T acc;
            std::memcpy(&acc, row, sizeof(T));
            for (std::size_t k = 1; k < per_row; ++k) {
                T v;
                std::memcpy(&v, row + k * sizeof(T), sizeof(T));
                acc = static_cast<T>(acc + v);
                std::memcpy(row + k * sizeof(T), &acc, sizeof(T));
            }
            continue;
        }
        for (std::size_t k = stride; k < per_row; ++k) {
            T a, b;
            std::memcpy(&a, row + k * sizeof(T), sizeof(T));
            std::memcpy(&b, row + (k - stride) * sizeof(T), sizeof(T));
            a = static_cast<T>(a + b);
            std::memcpy(row + k * sizeof(T), &a, sizeof(T));
        }
    }
}

core::Result<core::Bytes> raw_decompress(std::uint16_t compression,
                                         std::span<const std::uint8_t> in, std::uint64_t size,
                                         const ChunkGeometry& g, std::uint64_t offset) {
    codecs::CodecResult<core::Bytes> r = codecs::codec_fail(codecs::CodecError::corrupt("", ""));
    // LZW and Zstandard stop at the size the chunk needs, so a hostile chunk cannot make each of
    // the chunks decoded at once grow to the codecs' 1 GiB ceiling.
    switch (compression) {
    case 5:
        r = codecs::decompress_lzw_upto(in, std::max<std::uint64_t>(size, 1));
        break;
    case 8:
    case 32946:
        r = codecs::decompress_zlib(in, size);
        break;
    case 32773:
        r = codecs::decode_packbits(in, size);
        break;
    case 50000:
        r = codecs::decompress_zstd_upto(in, std::max<std::uint64_t>(size, 1));
        break;
    default:
        break;
    }
    if (!r) return core::fail(chunk_codec_error(g.index, offset, r.error()));
    return std::move(*r);
}

float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1F;
    std::uint32_t mant = h & 0x3FF;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FF) << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | (mant == 0 ? 0 : 0x400000u | (mant << 13));
    } else {
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    }
    return std::bit_cast<float>(bits);
}

float float24_to_float(std::uint32_t v) {
    const std::uint32_t sign = (v & 0x800000u) << 8;
    const std::uint32_t exp = (v >> 16) & 0x7F;
    const std::uint32_t mant = v & 0xFFFF;
    if (exp == 0) {
        const float mag = mant == 0 ? 0.0f : std::ldexp(static_cast<float>(mant), -78);
        return sign ? -mag : mag;
    }
    if (exp == 127)
        return std::bit_cast<float>(sign | 0x7F800000u | (mant == 0 ? 0 : 0x400000u | (mant << 7)));
    return std::bit_cast<float>(sign | ((exp + 64) << 23) | (mant << 7));
}

// Bytes of one stored row of samples that are widened on decoding.
std::uint64_t stored_row_bytes(const SampleType& st, std::uint64_t values, unsigned bits) {
    switch (st.storage) {
    case SampleStorage::PackedBits:
        return (values * bits + 7) / 8;
    case SampleStorage::HalfFloat:
        return 2 * values;
    case SampleStorage::Float24:
        return 3 * values;
    default: // complex integers: two values per sample
        return 2 * (st.bits / 8) * values;
    }
}

// The stored samples of a chunk, decompressed and cut to `stored_len` bytes.
core::Result<core::Bytes> stored_samples(const PageLayout& page, const ChunkGeometry& g,
                                         std::uint64_t offset, core::Bytes stored,
                                         std::uint64_t row, std::uint64_t stored_len) {
    core::Bytes data;
    switch (page.compression) {
    case 1:
        data = std::move(stored);
        break;
    case 5:
    case 8:
    case 32946:
    case 32773:
    case 50000: {
        TW_TRY(d, raw_decompress(page.compression, stored.span(), stored_len, g, offset));
        data = std::move(d);
        break;
    }
    default:
        return core::fail(unsupported_with_hint(
            fmt::format("{}-bit samples (sample format {}) with compression {}",
                        page.bits_per_sample, page.sample_format,
                        compression_name(page.compression)),
            "Packed-bit, half-float, 24-bit float and complex-integer samples are decoded with no "
            "compression, LZW, deflate, PackBits or zstd."));
    }
    return fit_length(page, g, offset, std::move(data), row, stored_len);
}

// Bit order of packed samples, byte order of the others, as stored.
void to_stored_order(const PageLayout& page, const SampleType& st, core::Bytes& s) {
    std::uint8_t* p = s.data();
    if (st.storage == SampleStorage::PackedBits) {
        if (page.fill_order == 2)
            for (std::size_t i = 0; i < s.size(); ++i)
                p[i] = static_cast<std::uint8_t>(
                    ((p[i] * 0x0202020202ull & 0x010884422010ull) % 1023) & 0xFF);
    } else if (page.big_endian && page.predictor != 3) {
        reverse_groups(p, s.size(),
                       st.storage == SampleStorage::HalfFloat ? 2
                       : st.storage == SampleStorage::Float24 ? 3
                                                              : st.bits / 8);
    }
}

// Undoes the predictor over the stored samples; only whole-byte samples have one.
core::Result<void> undo_widened_predictor(const PageLayout& page, const SampleType& st,
                                          const ChunkGeometry& g, core::Bytes& s,
                                          std::uint64_t row) {
    const auto bad_predictor = [&] {
        return unsupported_with_hint(
            fmt::format("predictor {} with {}-bit samples", page.predictor, page.bits_per_sample),
            "Predictors are undone on whole-byte samples only (horizontal on integers, floating "
            "point on floats).");
    };
    if (page.predictor == 2) {
        if (st.storage != SampleStorage::ComplexInteger) return core::fail(bad_predictor());
        undo_horizontal_predictor(s.data(), s.size(), row, 2 * g.samples, st.bits / 8);
    } else if (page.predictor == 3) {
        if (st.storage != SampleStorage::HalfFloat && st.storage != SampleStorage::Float24)
            return core::fail(bad_predictor());
        undo_float_predictor(s.data(), s.size(), row, g.samples,
                             st.storage == SampleStorage::HalfFloat ? 2 : 3);
    } else if (page.predictor != 1) {
        return core::fail(bad_predictor());
    }
    return {};
}

// One row of `values` packed samples of `bits` bits each, as integers of `per_value` bytes.
void unpack_bits_row(const std::uint8_t* in, std::uint8_t* dst, std::uint64_t values, unsigned bits,
                     bool is_signed, std::uint64_t per_value) {
    std::uint64_t bit = 0;
    for (std::uint64_t k = 0; k < values; ++k) {
        std::uint32_t v = 0;
        for (unsigned b = 0; b < bits; ++b, ++bit)
            v = (v << 1) | ((in[bit >> 3] >> (7 - (bit & 7))) & 1u);
        if (is_signed && (v >> (bits - 1)) & 1u) v |= ~0u << bits;
        if (per_value == 1) {
            dst[k] = static_cast<std::uint8_t>(v);
        } else if (per_value == 2) {
            const auto w = static_cast<std::uint16_t>(v);
            std::memcpy(dst + 2 * k, &w, 2);
        } else {
            std::memcpy(dst + 4 * k, &v, 4);
        }
    }
}

// One stored row as the samples of the pixel type: integers, floats, or complex floats.
void widen_row(const SampleType& st, unsigned bits, const std::uint8_t* in, std::uint8_t* dst,
               std::uint64_t values, std::uint64_t per_value) {
    switch (st.storage) {
    case SampleStorage::PackedBits:
        unpack_bits_row(in, dst, values, bits, st.is_signed, per_value);
        break;
    case SampleStorage::HalfFloat:
        for (std::uint64_t k = 0; k < values; ++k) {
            std::uint16_t h;
            std::memcpy(&h, in + 2 * k, 2);
            const float f = half_to_float(h);
            std::memcpy(dst + 4 * k, &f, 4);
        }
        break;
    case SampleStorage::Float24:
        for (std::uint64_t k = 0; k < values; ++k) {
            const std::uint32_t v = in[3 * k] | (in[3 * k + 1] << 8) | (in[3 * k + 2] << 16);
            const float f = float24_to_float(v);
            std::memcpy(dst + 4 * k, &f, 4);
        }
        break;
    default: // complex integers: each part becomes a float of twice its width
        for (std::uint64_t k = 0; k < 2 * values; ++k) {
            if (st.bits == 16) {
                std::int16_t v;
                std::memcpy(&v, in + 2 * k, 2);
                const float f = v;
                std::memcpy(dst + 4 * k, &f, 4);
            } else {
                std::int32_t v;
                std::memcpy(&v, in + 4 * k, 4);
                const double f = v;
                std::memcpy(dst + 8 * k, &f, 8);
            }
        }
        break;
    }
}

// Samples stored narrower or otherwise than the pixel type holds them (packed bits, half and
// 24-bit floats, complex integers): decompressed, put in order, the predictor undone, then
// widened row by row.
core::Result<core::Bytes> widen(const PageLayout& page, const SampleType& st,
                                const ChunkGeometry& g, std::uint64_t offset, core::Bytes stored,
                                std::uint64_t expected) {
    const std::uint64_t values = g.width * g.samples;
    const unsigned bits = page.bits_per_sample;
    const std::uint64_t row = stored_row_bytes(st, values, bits);
    TW_TRY(s, stored_samples(page, g, offset, std::move(stored), row, row * g.height));
    to_stored_order(page, st, s);
    TW_CHECK(undo_widened_predictor(page, st, g, s, row));

    const std::uint64_t out_size = core::pixel_type_size(st.pixel_type);
    const std::uint64_t per_value =
        st.storage == SampleStorage::ComplexInteger ? out_size / 2 : out_size;
    TW_TRY(out, filled(expected, 0));
    const std::uint64_t out_row = values * out_size;
    for (std::uint64_t y = 0; y < g.height; ++y)
        widen_row(st, bits, s.data() + y * row, out.data() + y * out_row, values, per_value);
    return out;
}

} // namespace

core::Error unsupported_with_hint(std::string text, std::string_view hint) {
    return core::error::unsupported_error(std::move(text), hint, kFormat);
}

core::Error chunk_codec_error(std::uint64_t index, std::uint64_t offset,
                              const codecs::CodecError& error) {
    if (error.kind() == codecs::CodecErrorKind::Unsupported)
        return unsupported_with_hint(
            fmt::format("chunk {}: {}", index, error.text()),
            "This codestream uses a feature the decoder does not implement.");
    return corrupt_at(offset, fmt::format("chunk {}: {}", index, error.message()));
}

void pad_edge_tile(const PageLayout& page, std::uint64_t chunk_index, core::Bytes& decoded,
                   std::uint64_t row_bytes, std::uint64_t expected) {
    if (!page.tiled || decoded.size() >= expected || row_bytes == 0) return;
    const std::uint64_t cw = std::max<std::uint64_t>(page.chunk_width, 1);
    const std::uint64_t ch = std::max<std::uint64_t>(page.chunk_height, 1);
    const std::uint64_t across = (page.width + cw - 1) / cw;
    const std::uint64_t down = (page.height + ch - 1) / ch;
    const std::uint64_t per_plane = std::max<std::uint64_t>(across * down, 1);
    const std::uint64_t tile_row = (chunk_index % per_plane) / std::max<std::uint64_t>(across, 1);
    const std::uint64_t top = tile_row * page.chunk_height;
    const std::uint64_t inside =
        top >= page.height ? 0 : std::min<std::uint64_t>(page.chunk_height, page.height - top);
    const auto need = core::checked_mul(inside, row_bytes);
    if (!need || *need > decoded.size()) return;
    auto grown = core::Bytes::zeroed(expected);
    if (!grown) return;
    std::memcpy(grown->data(), decoded.data(), decoded.size());
    decoded = std::move(*grown);
}

void undo_horizontal_predictor(std::uint8_t* bytes, std::size_t length, std::size_t row_bytes,
                               std::size_t stride, std::size_t element_size) {
    if (row_bytes == 0 || element_size == 0) return;
    const std::size_t rows = length / row_bytes;
    const std::size_t per_row = row_bytes / element_size;
    if (stride >= per_row) return;
    switch (element_size) {
    case 1:
        add_rows<std::uint8_t>(bytes, rows, row_bytes, per_row, stride);
        break;
    case 2:
        add_rows<std::uint16_t>(bytes, rows, row_bytes, per_row, stride);
        break;
    case 4:
        add_rows<std::uint32_t>(bytes, rows, row_bytes, per_row, stride);
        break;
    case 8:
        add_rows<std::uint64_t>(bytes, rows, row_bytes, per_row, stride);
        break;
    default:
        break;
    }
}

void undo_float_predictor(std::uint8_t* bytes, std::size_t length, std::size_t row_bytes,
                          std::size_t stride, std::size_t element_size) {
    if (row_bytes == 0 || element_size == 0) return;
    const std::size_t rows = length / row_bytes;
    std::vector<std::uint8_t> scratch(row_bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* row = bytes + r * row_bytes;
        for (std::size_t k = stride; k < row_bytes; ++k)
            row[k] = static_cast<std::uint8_t>(row[k] + row[k - stride]);
        if (row_bytes < element_size) continue;
        const std::size_t c = row_bytes / element_size;
        std::memcpy(scratch.data(), row, row_bytes);
        for (std::size_t k = 0; k < c; ++k)
            for (std::size_t j = 0; j < element_size; ++j)
                row[k * element_size + j] = scratch[c * (element_size - 1 - j) + k];
    }
}

core::Result<core::Bytes> decode_chunk(const PageLayout& page, const JpegTables& old_jpeg_tables,
                                       const ChunkGeometry& g, RawChunk raw,
                                       std::uint64_t file_len) {
    TW_TRY(expected, core::region::check_plane_bytes(kFormat, g.width, g.height, g.samples,
                                                     g.bytes_per_sample, file_len));
    if (!raw.bytes || raw.offset == 0 || raw.bytes->empty())
        return filled(expected, page.missing_chunk_fill);
    TW_TRY(st, sample_type(page));
    const std::uint64_t o = raw.offset;
    if (st.storage != SampleStorage::Native)
        return widen(page, st, g, o, std::move(*raw.bytes), expected);

    const auto in = raw.bytes->span();
    core::Bytes data;
    bool ready = false;
    switch (page.compression) {
    case 1:
        data = std::move(*raw.bytes);
        break;
    case 5:
    case 8:
    case 32946:
    case 32773:
    case 50000: {
        TW_TRY(d, raw_decompress(page.compression, in, expected, g, o));
        data = std::move(d);
        break;
    }
    case 7: {
        TW_TRY(d, decode_jpeg_chunk(page, g, o, in, expected));
        data = std::move(d);
        ready = page.bits_per_sample == 12;
        break;
    }
    case 33003:
    case 33004:
    case 33005:
    case 34712: {
        TW_TRY(d, jpeg2000::decode_j2k_chunk(page, g, o, in, expected));
        data = std::move(d);
        ready = true;
        break;
    }
    case 6:
    case 34887:
    case 50001:
    case 50002:
    case 52546: {
        TW_TRY(d, chunk_codecs::decode_image_chunk(page, old_jpeg_tables, g, o, in, expected));
        data = std::move(d);
        ready = true;
        break;
    }
    case 65000:
    case 65001:
    case 65002: {
        TW_TRY(d, decode_eer_chunk(page, g, o, in));
        data = std::move(d);
        ready = true;
        break;
    }
    default:
        return core::fail(
            unsupported_with_hint(fmt::format("TIFF compression {} ({})", page.compression,
                                              compression_name(page.compression)),
                                  "Supported: none, LZW, deflate, PackBits, JPEG (old and new "
                                  "style), JPEG 2000, JPEG XL, "
                                  "WebP, LERC, zstd, EER."));
    }
    TW_TRY(out, fit_length(page, g, o, std::move(data),
                           expected / std::max<std::uint64_t>(g.height, 1), expected));
    if (ready) return out;
    const std::uint64_t b = g.bytes_per_sample;
    if (b >= 2 && page.big_endian && page.predictor != 3) reverse_groups(out.data(), out.size(), b);
    const std::uint64_t row = g.width * b * g.samples;
    if (page.predictor == 2) {
        undo_horizontal_predictor(out.data(), out.size(), row, g.samples, b);
    } else if (page.predictor == 3) {
        undo_float_predictor(out.data(), out.size(), row, g.samples, b);
    } else if (page.predictor != 1) {
        return core::fail(unsupported_with_hint(
            fmt::format("predictor {}", page.predictor),
            "Supported predictors: 1 (none), 2 (horizontal), 3 (floating point)."));
    }
    return out;
}

} // namespace tarnwhistle::tiff::decode
