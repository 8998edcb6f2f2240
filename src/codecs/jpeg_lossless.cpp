// Our lossless JPEG decoder (SOF3, T.81 Annex H): predicted samples with Huffman-coded
// differences, 2 to 16 bits, one or three components without subsampling.
#include <algorithm>

#include <fmt/format.h>

#include "codecs/jpeg.hpp"
#include "codecs/jpeg_stream.hpp"
#include "core/result.hpp"

namespace tarnwhistle::codecs::jpeg12 {
namespace {

struct LosslessFrame {
    unsigned precision = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> ids;
    std::vector<core::Bytes> planes; // uint16 samples, width x height each
    std::vector<bool> scanned;
    std::uint32_t restart_interval = 0;
    unsigned scans = 0;
    bool present = false;
    bool ended_early = false;
    std::uint16_t* plane(std::size_t c) {
        return reinterpret_cast<std::uint16_t*>(planes[c].data());
    }
};

[[nodiscard]] CodecResult<void> read_frame(const std::uint8_t* p, std::size_t plen,
                                           LosslessFrame& f, std::uint64_t max_bytes) {
    if (f.present) return codec_fail(jpeg_fault("more than one frame header"));
    if (plen < 6) return codec_fail(jpeg_fault("truncated frame header"));
    f.precision = p[0];
    f.height = (std::uint32_t{p[1]} << 8) | p[2];
    f.width = (std::uint32_t{p[3]} << 8) | p[4];
    const unsigned nf = p[5];
    if (f.precision < 2 || f.precision > 16)
        return codec_fail(
            jpeg_fault(fmt::format("lossless JPEG with {}-bit samples", f.precision)));
    if (f.height == 0) return codec_fail(jpeg_fault("a frame height set by a DNL marker"));
    if (f.width == 0) return codec_fail(jpeg_fault("frame width 0"));
    if (3 * nf + 6 > plen) return codec_fail(jpeg_fault("truncated frame header"));
    if (nf != 1 && nf != 3)
        return codec_fail(jpeg_fault(fmt::format("lossless JPEG with {} components", nf)));
    if (nf == 3 && f.precision > 8)
        return codec_fail(
            jpeg_fault(fmt::format("3-component lossless JPEG of {}-bit samples", f.precision)));
    const std::uint64_t bytes =
        std::uint64_t{f.width} * f.height * (nf == 3 ? 3 : (f.precision > 8 ? 2 : 1));
    if (bytes > max_bytes)
        return codec_fail(jpeg_fault(fmt::format(
            "frame header declares {} x {} pixels ({} bytes decoded)", f.width, f.height, bytes)));
    for (unsigned i = 0; i < nf; ++i) {
        if (p[7 + 3 * i] != 0x11)
            return codec_fail(jpeg_fault("lossless JPEG with subsampled components"));
        f.ids.push_back(p[6 + 3 * i]);
        auto plane = core::Bytes::zeroed(std::size_t{f.width} * f.height * 2);
        if (!plane) return codec_fail(jpeg_fault("cannot allocate the sample planes"));
        f.planes.push_back(std::move(*plane));
    }
    f.scanned.assign(nf, false);
    f.present = true;
    return {};
}

[[nodiscard]] CodecResult<void> decode_lossless_scan(ByteSpan entropy, LosslessFrame& f,
                                                     const ScanHeader& scan,
                                                     const HuffmanSlots& dc) {
    const unsigned predictor = scan.ss;
    const unsigned pt = scan.ahal & 15;
    if (predictor < 1 || predictor > 7)
        return codec_fail(jpeg_fault(fmt::format("lossless predictor {}", predictor)));
    if (pt >= f.precision) return codec_fail(jpeg_fault(fmt::format("point transform {}", pt)));
    for (const auto& c : scan.components) {
        if (!dc[c.td]) return codec_fail(jpeg_fault("scan uses an undefined DC table"));
        f.scanned[c.index] = true;
    }
    BitReader r(entropy.data(), entropy.size());
    const std::int32_t initial = 1 << (f.precision - pt - 1);
    const std::uint32_t mask = (1u << (f.precision - pt)) - 1;
    const std::size_t w = f.width;
    std::uint64_t index = 0;
    bool first_line = true;
    for (std::size_t y = 0; y < f.height; ++y) {
        // Once the coded data has run out the remaining rows stay zero and the image is marked.
        if (r.ran_dry()) break;
        bool row_start = true;
        for (std::size_t x = 0; x < w; ++x, ++index) {
            if (f.restart_interval != 0 && index != 0 && index % f.restart_interval == 0) {
                if (!r.restart()) {
                    if (!r.data_spent()) return codec_fail(jpeg_fault("restart marker missing"));
                    f.ended_early = true;
                    return {};
                }
                first_line = true;
                row_start = true;
            }
            for (const auto& c : scan.components) {
                std::uint16_t* plane = f.plane(c.index);
                TW_TRY(s, decode_symbol(r, *dc[c.td]));
                if (s > 16) return codec_fail(jpeg_fault(fmt::format("magnitude category {}", s)));
                const std::int32_t diff = s == 16 ? 32768 : extend(r.get(s), s);
                const std::size_t at = y * w + x;
                std::int32_t pred;
                if (row_start && first_line) {
                    pred = initial;
                } else if (first_line) {
                    pred = plane[at - 1];
                } else if (x == 0) {
                    pred = plane[at - w];
                } else {
                    const std::int32_t ra = plane[at - 1], rb = plane[at - w],
                                       rc = plane[at - w - 1];
                    switch (predictor) {
                    case 1:
                        pred = ra;
                        break;
                    case 2:
                        pred = rb;
                        break;
                    case 3:
                        pred = rc;
                        break;
                    case 4:
                        pred = ra + rb - rc;
                        break;
                    case 5:
                        pred = ra + ((rb - rc) >> 1);
                        break;
                    case 6:
                        pred = rb + ((ra - rc) >> 1);
                        break;
                    default:
                        pred = (ra + rb) >> 1;
                        break;
                    }
                }
                plane[at] =
                    static_cast<std::uint16_t>(static_cast<std::uint32_t>(pred + diff) & mask);
            }
            row_start = false;
        }
        first_line = false;
    }
    if (r.ran_dry()) f.ended_early = true;
    return {};
}

} // namespace

CodecResult<DecodedJpeg> decode_lossless(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes) {
    TW_TRY(header, read_jpeg_header(data, std::nullopt));
    LosslessFrame f;
    QuantTables quant{};
    HuffmanSlots dc, ac;
    unsigned point_transform = 0;
    const auto on_segment = [&](Segment& s) -> CodecResult<void> {
        const std::uint8_t m = s.marker;
        const std::uint8_t* p = s.payload;
        const std::size_t plen = s.length;
        if (m == 0xC3) {
            TW_CHECK(read_frame(p, plen, f, max_bytes));
        } else if (is_frame_marker(m)) {
            return codec_fail(
                jpeg_fault(fmt::format("frame type SOF{} in a lossless stream", m & 15)));
        } else if (m == 0xC4) {
            TW_CHECK(read_dht(p, plen, dc, ac));
        } else if (m == 0xDB) {
            TW_CHECK(read_dqt(p, plen, quant));
        } else if (m == 0xDD) {
            if (plen < 2) return codec_fail(jpeg_fault("truncated DRI"));
            f.restart_interval = (std::uint32_t{p[0]} << 8) | p[1];
        } else if (m == 0xDA) {
            if (!f.present) return codec_fail(jpeg_fault("scan before the frame header"));
            TW_TRY(sh, read_scan_header(p, plen));
            TW_CHECK(
                resolve_scan_components(sh, [&](std::uint8_t id) -> std::optional<std::size_t> {
                    for (std::size_t i = 0; i < f.ids.size(); ++i)
                        if (f.ids[i] == id) return i;
                    return std::nullopt;
                }));
            const std::size_t end = entropy_end(data.data(), data.size(), s.next);
            TW_CHECK(decode_lossless_scan(data.subspan(s.next, end - s.next), f, sh, dc));
            point_transform = sh.ahal & 15;
            ++f.scans;
            s.next = end;
        }
        return {};
    };
    TW_TRY(at_eoi, walk_segments(data, on_segment));
    if (f.scans == 0)
        return codec_fail(jpeg_fault(at_eoi ? "no scan" : "stream ends before its first scan"));
    if (!at_eoi && std::find(f.scanned.begin(), f.scanned.end(), false) != f.scanned.end())
        f.ended_early = true;

    const std::size_t nf = f.ids.size();
    const bool wide = f.precision > 8;
    const std::size_t pixels = std::size_t{f.width} * f.height;
    auto out = core::Bytes::zeroed(pixels * nf * (wide ? 2 : 1));
    if (!out) return codec_fail(jpeg_fault("cannot allocate the image"));
    const std::int64_t maxv = (std::int64_t{1} << f.precision) - 1;
    bool convert = false;
    if (nf == 3) convert = (ycbcr ? ycbcr : header_says_ycbcr(header)).value_or(false);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::int64_t s[3] = {0, 0, 0};
        for (std::size_t c = 0; c < nf; ++c)
            s[c] = std::int64_t{f.plane(c)[i]} << point_transform;
        if (convert) {
            const auto rgb = ycbcr_to_rgb(static_cast<double>(s[0]), static_cast<double>(s[1]),
                                          static_cast<double>(s[2]), 128);
            std::copy(rgb.begin(), rgb.end(), s);
        }
        for (std::size_t c = 0; c < nf; ++c)
            put_sample(*out, wide, i * nf + c, s[c], maxv);
    }
    DecodedJpeg d;
    d.data = std::move(*out);
    d.width = f.width;
    d.height = f.height;
    d.samples_per_pixel = static_cast<std::uint32_t>(nf);
    d.bits_per_sample = wide ? 16 : 8;
    d.data_ended_early = f.ended_early;
    return d;
}

} // namespace tarnwhistle::codecs::jpeg12
