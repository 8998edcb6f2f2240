#pragma once
// The Huffman tables and the bit reader that our JPEG decoders (sequential 8/12-bit and
// lossless) share.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "codecs/codec_error.hpp"

namespace tarnwhistle::codecs::jpeg12 {

inline constexpr std::string_view kCodec = "jpeg";

inline CodecError jpeg_fault(std::string detail) {
    return CodecError::corrupt(kCodec, std::move(detail));
}

struct HuffmanTable {
    std::vector<std::uint8_t> values;
    std::array<std::uint8_t, 512> lookup_length{}; // 0: no code of 9 bits or less starts here
    std::array<std::uint8_t, 512> lookup_symbol{};
    std::array<std::int32_t, 17> mincode{};
    std::array<std::int32_t, 17> maxcode{}; // -1 when a length has no codes
    std::array<std::int32_t, 17> valptr{};
};

// Builds a table from the 16 code-length counts and the values of a DHT segment.
[[nodiscard]] CodecResult<HuffmanTable> build_huffman_table(const std::uint8_t* counts,
                                                            std::vector<std::uint8_t> values);

// Entropy-coded bytes: FF 00 stands for FF; at a marker or the end of the data, zero bits follow.
// Taking any of those zero bits means the coded data ended before the decoder was done: the
// reader remembers it so that a decoder never passes such an image as a clean one.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void refill() {
        while (bits_ <= 56) {
            std::uint8_t b = 0;
            if (stopped_ || pos_ >= size_) {
                fill_bits_ += 8;
            } else {
                b = data_[pos_];
                if (b == 0xFF) {
                    if (pos_ + 1 < size_ && data_[pos_ + 1] == 0x00) {
                        pos_ += 2;
                    } else {
                        stopped_ = true; // a marker (not consumed) or FF at the end
                        b = 0;
                        fill_bits_ += 8;
                    }
                } else {
                    ++pos_;
                }
            }
            buf_ |= std::uint64_t{b} << (56 - bits_);
            bits_ += 8;
        }
    }
    std::uint32_t peek(unsigned n) {
        if (bits_ < n) refill();
        return n == 0 ? 0 : static_cast<std::uint32_t>(buf_ >> (64 - n));
    }
    void skip(unsigned n) {
        buf_ = n >= 64 ? 0 : buf_ << n;
        // The zero bits stand at the end of the buffer, behind every bit of data.
        if (n > bits_ - std::min(fill_bits_, bits_)) ran_dry_ = true;
        bits_ -= n;
        fill_bits_ = std::min(fill_bits_, bits_);
    }
    std::uint32_t get(unsigned n) {
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }
    // Drops the buffered bits and continues after the next RSTn marker; false when none remains.
    bool restart() {
        buf_ = 0;
        bits_ = 0;
        fill_bits_ = 0;
        stopped_ = false;
        for (std::size_t i = pos_; i + 1 < size_; ++i) {
            if (data_[i] == 0xFF && data_[i + 1] >= 0xD0 && data_[i + 1] <= 0xD7) {
                pos_ = i + 2;
                return true;
            }
        }
        return false;
    }
    unsigned buffered() const { return bits_; }
    // Whether a bit past the end of the coded data was taken.
    bool ran_dry() const { return ran_dry_; }
    // Whether the coded data has run out: with no restart marker left either, the stream was cut
    // rather than damaged.
    bool data_spent() const { return ran_dry_ || pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buf_ = 0; // the next bit is the top bit
    unsigned bits_ = 0;
    unsigned fill_bits_ = 0; // zero bits at the end of the buffer that stand for no data
    bool stopped_ = false;
    bool ran_dry_ = false;
};

[[nodiscard]] CodecResult<std::uint8_t> decode_symbol(BitReader& reader, const HuffmanTable& table);

// The value of s received bits (T.81 F.2.2.1: a leading 0 bit means a negative value).
inline std::int32_t extend(std::uint32_t v, unsigned s) {
    if (s == 0) return 0;
    return v < (1u << (s - 1))
               ? static_cast<std::int32_t>(v) - static_cast<std::int32_t>((1u << s) - 1)
               : static_cast<std::int32_t>(v);
}

// The end of one scan's entropy-coded data: the first FF followed by neither 00 nor RSTn.
std::size_t entropy_end(const std::uint8_t* data, std::size_t size, std::size_t from);

} // namespace tarnwhistle::codecs::jpeg12
