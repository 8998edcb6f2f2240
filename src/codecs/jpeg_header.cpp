// The JPEG header reader and the colour rule of a header.
#include <cstring>

#include "codecs/jpeg.hpp"
#include "codecs/jpeg_huffman.hpp"
#include "codecs/jpeg_stream.hpp"

namespace tarnwhistle::codecs::jpeg12 {
namespace {

// Walks one stream's markers into `h`; answers whether a counted frame header was seen.
bool walk(ByteSpan s, JpegHeader& h) {
    bool frame = false;
    std::size_t pos = 2;
    const std::size_t n = s.size();
    while (pos < n) {
        if (s[pos] != 0xFF || pos + 1 >= n) break;
        const std::uint8_t m = s[pos + 1];
        if (const std::size_t skip = standalone_marker_length(m)) {
            pos += skip;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) break;
        if (pos + 4 > n) break;
        const std::size_t len = (std::size_t{s[pos + 2]} << 8) | s[pos + 3];
        if (len < 2 || pos + 2 + len > n) break;
        const std::uint8_t* p = s.data() + pos + 4;
        const std::size_t plen = len - 2;
        if (m == 0xE0 && len >= 7 && std::memcmp(p, "JFIF\0", 5) == 0) h.jfif = true;
        if (m == 0xEE && len >= 14 && std::memcmp(p, "Adobe", 5) == 0) h.adobe_transform = p[11];
        if (is_frame_marker(m)) {
            h.frame_type = m & 0x0F;
            if (plen > 0) h.precision = p[0];
            if (len >= 8) {
                frame = true;
                h.component_ids.clear();
                h.sampling.clear();
                const std::size_t nf = p[5];
                if (3 * nf + 6 <= plen) {
                    for (std::size_t i = 0; i < nf; ++i) {
                        h.component_ids.push_back(p[6 + 3 * i]);
                        h.sampling.emplace_back(p[7 + 3 * i] >> 4, p[7 + 3 * i] & 0x0F);
                    }
                }
            }
        }
        pos += 2 + len;
    }
    return frame;
}

} // namespace

CodecResult<JpegHeader> read_jpeg_header(ByteSpan data, std::optional<ByteSpan> tables) {
    JpegHeader h;
    bool frame = false;
    auto one = [&](ByteSpan s) -> bool {
        if (s.size() < 2 || s[0] != 0xFF || s[1] != 0xD8) return false;
        frame = walk(s, h) || frame;
        return true;
    };
    if (tables && !one(*tables)) return codec_fail(jpeg_fault("stream lacks an SOI marker"));
    if (!one(data)) return codec_fail(jpeg_fault("stream lacks an SOI marker"));
    if (!frame) return codec_fail(jpeg_fault("no frame header (SOF) before the first scan"));
    return h;
}

Ycbcr header_says_ycbcr(const JpegHeader& h) {
    if (h.component_ids.size() != 3) return std::nullopt;
    if (h.jfif) return true;
    if (h.adobe_transform) return *h.adobe_transform != 0;
    if (h.component_ids[0] == 'R' && h.component_ids[1] == 'G' && h.component_ids[2] == 'B')
        return false;
    return true;
}

} // namespace tarnwhistle::codecs::jpeg12
