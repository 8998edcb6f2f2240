#pragma once
// The table and scan-header segments that our JPEG decoders read alike.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "codecs/general.hpp"
#include "codecs/jpeg_huffman.hpp"
#include "core/bytes.hpp"

namespace tarnwhistle::codecs::jpeg12 {

// Zig-zag index -> natural (row-major) position.
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using QuantTables = std::array<std::array<std::uint32_t, 64>, 4>;
using HuffmanSlots = std::array<std::optional<HuffmanTable>, 4>;

[[nodiscard]] CodecResult<void> read_dqt(const std::uint8_t* p, std::size_t len,
                                         QuantTables& quant);
[[nodiscard]] CodecResult<void> read_dht(const std::uint8_t* p, std::size_t len, HuffmanSlots& dc,
                                         HuffmanSlots& ac);

struct ScanHeader {
    struct Component {
        std::size_t index; // into the frame's components
        unsigned td, ta;
    };
    unsigned ss = 0, se = 0, ahal = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> raw; // (identifier, table selector byte)
    std::vector<Component> components;
};

// Reads the scan header's fields ("truncated scan header" when they do not fit).
[[nodiscard]] CodecResult<ScanHeader> read_scan_header(const std::uint8_t* p, std::size_t len);

// Matches the scan's components to the frame's (by identifier, first match) and checks their
// table selectors.
[[nodiscard]] CodecResult<void>
resolve_scan_components(ScanHeader& scan,
                        const std::function<std::optional<std::size_t>(std::uint8_t)>& find);

// Whether the marker starts a frame header (SOF0 to SOF15 but DHT, JPG and DAC).
constexpr bool is_frame_marker(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The bytes to pass by at a marker that has no segment: 2 for TEM, SOI and RSTn, 1 for a fill
// byte (0xFF); 0 for a marker with a segment (or EOI).
constexpr std::size_t standalone_marker_length(std::uint8_t m) {
    if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) return 2;
    return m == 0xFF ? 1 : 0;
}

// One marker segment: its marker, its payload (after the length field) and where the walk looks
// for the next marker; the handler of a scan moves `next` past the entropy-coded data.
struct Segment {
    std::uint8_t marker = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0; // payload bytes
    std::size_t next = 0;
};

// Walks the marker segments of a stream that starts with SOI, passing standalone markers and fill
// bytes by, up to EOI or the end of the data; answers whether EOI was reached. Fails on a stray
// byte or a segment that runs past the end, or with what `on` fails with.
[[nodiscard]] CodecResult<bool> walk_segments(ByteSpan data,
                                              const std::function<CodecResult<void>(Segment&)>& on);

// The RGB of one YCbCr pixel by the JFIF formulas; `centre` is the chroma zero (2^(P-1)).
inline std::array<std::int64_t, 3> ycbcr_to_rgb(double y, double cb, double cr, double centre) {
    cb -= centre;
    cr -= centre;
    const auto luma = static_cast<std::int64_t>(y);
    const auto term = [](double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); };
    return {luma + term(1.402 * cr), luma + term(-0.344136286 * cb - 0.714136286 * cr),
            luma + term(1.772 * cb)};
}

// Stores sample `i` of the decoded image clamped to 0 .. maxv: 16 bits when `wide`, else 8.
inline void put_sample(core::Bytes& out, bool wide, std::size_t i, std::int64_t v,
                       std::int64_t maxv) {
    const auto s = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, maxv));
    if (wide) {
        std::memcpy(out.data() + 2 * i, &s, 2);
    } else {
        out[i] = static_cast<std::uint8_t>(s);
    }
}

} // namespace tarnwhistle::codecs::jpeg12
