#include "codecs/jpeg_huffman.hpp"

#include "core/result.hpp"

namespace tarnwhistle::codecs::jpeg12 {

CodecResult<HuffmanTable> build_huffman_table(const std::uint8_t* counts,
                                              std::vector<std::uint8_t> values) {
    HuffmanTable t;
    t.values = std::move(values);
    std::int32_t code = 0;
    std::int32_t k = 0;
    for (unsigned l = 1; l <= 16; ++l) {
        const std::int32_t count = counts[l - 1];
        t.valptr[l] = k;
        t.mincode[l] = code;
        if (l <= 9) {
            for (std::int32_t i = 0;
                 i < count && k + i < static_cast<std::int32_t>(t.values.size()); ++i) {
                const unsigned c = static_cast<unsigned>(code + i);
                const unsigned first = c << (9 - l), last = (c + 1) << (9 - l);
                for (unsigned e = first; e < last && e < 512; ++e) {
                    t.lookup_length[e] = static_cast<std::uint8_t>(l);
                    t.lookup_symbol[e] = t.values[static_cast<std::size_t>(k + i)];
                }
            }
        }
        code += count;
        k += count;
        if (code > (1 << l)) return codec_fail(jpeg_fault("Huffman table code lengths overflow"));
        t.maxcode[l] = count != 0 ? code - 1 : -1;
        code <<= 1;
    }
    return t;
}

CodecResult<std::uint8_t> decode_symbol(BitReader& r, const HuffmanTable& t) {
    if (r.buffered() < 16) r.refill();
    const std::uint32_t look = r.peek(9);
    if (const unsigned len = t.lookup_length[look]; len != 0) {
        r.skip(len);
        return t.lookup_symbol[look];
    }
    const std::uint32_t bits16 = r.peek(16);
    for (unsigned l = 10; l <= 16; ++l) {
        const auto code = static_cast<std::int32_t>(bits16 >> (16 - l));
        if (t.maxcode[l] >= 0 && code <= t.maxcode[l]) {
            const std::int64_t index = std::int64_t{code} - t.mincode[l] + t.valptr[l];
            if (index < 0 || index >= static_cast<std::int64_t>(t.values.size()))
                return codec_fail(jpeg_fault("Huffman code outside its table"));
            r.skip(l);
            return t.values[static_cast<std::size_t>(index)];
        }
    }
    return codec_fail(jpeg_fault("invalid Huffman code"));
}

std::size_t entropy_end(const std::uint8_t* data, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 1 < size; ++i) {
        if (data[i] != 0xFF) continue;
        const std::uint8_t next = data[i + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
        return i;
    }
    return size;
}

} // namespace tarnwhistle::codecs::jpeg12
