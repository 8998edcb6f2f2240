// Our sequential Huffman DCT decoder (SOF0/SOF1) for 8- and 12-bit samples, one or three
// components without chroma subsampling. The inverse DCT is the plain double-precision matrix
// product, so 12-bit samples keep their full accuracy.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "codecs/jpeg.hpp"
#include "codecs/jpeg_huffman.hpp"
#include "codecs/jpeg_stream.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace tarnwhistle::codecs::jpeg12 {
namespace {

struct FrameComponent {
    std::uint8_t id = 0;
    unsigned h = 1, v = 1, tq = 0;
    core::Bytes plane; // uint16 samples, already clamped to 0 .. 2^P - 1
    std::size_t plane_width = 0, plane_height = 0;
    std::int32_t predictor = 0;
    bool scanned = false;
    std::uint16_t* samples() { return reinterpret_cast<std::uint16_t*>(plane.data()); }
};

struct Frame {
    unsigned precision = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<FrameComponent> components;
    unsigned hmax = 1, vmax = 1;
    std::uint32_t restart_interval = 0;
    unsigned scans = 0;
    bool present = false;
    bool ended_early = false;
};

struct ScanComponent {
    std::size_t index;
    unsigned td, ta;
};

using Idct = std::array<double, 64>; // T[x * 8 + u]

Idct make_idct() {
    Idct t{};
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            t[static_cast<std::size_t>(x * 8 + u)] =
                (u == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
    return t;
}

std::int32_t saturating_mul(std::int32_t a, std::int32_t b) {
    const std::int64_t p = std::int64_t{a} * b;
    return p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(p);
}

// Decodes one block's coefficients, dequantizes them, transforms and stores the samples at
// (x0, y0) of the component's plane.
[[nodiscard]] CodecResult<void> decode_block(BitReader& r, FrameComponent& c,
                                             const HuffmanTable& dc, const HuffmanTable& ac,
                                             const std::array<std::uint32_t, 64>& q, const Idct& t,
                                             unsigned precision, std::size_t x0, std::size_t y0) {
    std::array<std::int32_t, 64> coef{};
    TW_TRY(s, decode_symbol(r, dc));
    if (s > 16) return codec_fail(jpeg_fault(fmt::format("magnitude category {}", s)));
    const std::int32_t diff = extend(r.get(s), s);
    c.predictor = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.predictor) +
                                            static_cast<std::uint32_t>(diff));
    coef[0] = c.predictor;
    for (unsigned k = 1; k < 64;) {
        TW_TRY(rs, decode_symbol(r, ac));
        const unsigned run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run != 15) break;
            k += 16;
            continue;
        }
        k += run;
        if (k > 63) return codec_fail(jpeg_fault("AC coefficient index past 63"));
        coef[k] = extend(r.get(size), size);
        ++k;
    }
    std::array<double, 64> f{};
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned natural = kZigzag[k];
        f[natural] = saturating_mul(
            coef[k], static_cast<std::int32_t>(std::min<std::uint32_t>(q[natural], INT32_MAX)));
    }
    // Rows of horizontal frequencies first, then the vertical pass. A row of zero coefficients
    // gives zeros (the sums are the same without it), and most high-frequency rows are zero.
    std::array<double, 64> g{};
    std::array<int, 8> rows{};
    int row_count = 0;
    for (int v = 0; v < 8; ++v) {
        bool zero_row = true;
        for (int u = 0; u < 8; ++u)
            zero_row = zero_row && f[static_cast<std::size_t>(v * 8 + u)] == 0.0;
        if (zero_row) continue;
        rows[static_cast<std::size_t>(row_count++)] = v;
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u)
                sum +=
                    t[static_cast<std::size_t>(x * 8 + u)] * f[static_cast<std::size_t>(v * 8 + u)];
            g[static_cast<std::size_t>(v * 8 + x)] = sum;
        }
    }
    const std::int32_t level = 1 << (precision - 1);
    const std::int32_t maxv = (1 << precision) - 1;
    std::uint16_t* plane = c.samples();
    for (int y = 0; y < 8; ++y) {
        const std::size_t py = y0 + static_cast<std::size_t>(y);
        if (py >= c.plane_height) break;
        for (int x = 0; x < 8; ++x) {
            const std::size_t px = x0 + static_cast<std::size_t>(x);
            if (px >= c.plane_width) break;
            double sum = 0;
            for (int r = 0; r < row_count; ++r) {
                const int v = rows[static_cast<std::size_t>(r)];
                sum +=
                    t[static_cast<std::size_t>(y * 8 + v)] * g[static_cast<std::size_t>(v * 8 + x)];
            }
            const std::int64_t value =
                std::int64_t{core::saturating_cast<std::int32_t>(std::round(sum))} + level;
            plane[py * c.plane_width + px] =
                static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, maxv));
        }
    }
    return {};
}

struct Tables {
    QuantTables quant{};
    HuffmanSlots dc, ac;
};

[[nodiscard]] CodecResult<void> decode_scan(ByteSpan entropy, Frame& frame,
                                            const std::vector<ScanComponent>& scan,
                                            const Tables& tables, const Idct& idct) {
    BitReader r(entropy.data(), entropy.size());
    for (const auto& sc : scan) {
        frame.components[sc.index].predictor = 0;
        frame.components[sc.index].scanned = true;
    }
    const std::uint64_t mcus_x = (frame.width + 8 * frame.hmax - 1) / (8 * frame.hmax);
    const std::uint64_t mcus_y = (frame.height + 8 * frame.vmax - 1) / (8 * frame.vmax);
    std::uint64_t mx_count, my_count;
    if (scan.size() == 1) {
        const FrameComponent& c = frame.components[scan[0].index];
        const std::uint64_t cw = (std::uint64_t{frame.width} * c.h + frame.hmax - 1) / frame.hmax;
        const std::uint64_t ch = (std::uint64_t{frame.height} * c.v + frame.vmax - 1) / frame.vmax;
        mx_count = (cw + 7) / 8;
        my_count = (ch + 7) / 8;
    } else {
        mx_count = mcus_x;
        my_count = mcus_y;
    }
    std::uint64_t index = 0;
    for (std::uint64_t my = 0; my < my_count; ++my) {
        // Once the coded data has run out, the rest of the scan would decode from fill bits
        // alone: it stays zero and the image is marked.
        if (r.ran_dry()) break;
        for (std::uint64_t mx = 0; mx < mx_count; ++mx, ++index) {
            if (frame.restart_interval != 0 && index != 0 && index % frame.restart_interval == 0) {
                if (!r.restart()) {
                    if (!r.data_spent()) return codec_fail(jpeg_fault("restart marker missing"));
                    frame.ended_early = true;
                    return {};
                }
                for (const auto& sc : scan)
                    frame.components[sc.index].predictor = 0;
            }
            for (const auto& sc : scan) {
                FrameComponent& c = frame.components[sc.index];
                if (!tables.dc[sc.td])
                    return codec_fail(jpeg_fault("scan uses an undefined DC table"));
                if (!tables.ac[sc.ta])
                    return codec_fail(jpeg_fault("scan uses an undefined AC table"));
                const auto& q = tables.quant[c.tq];
                if (scan.size() == 1) {
                    TW_CHECK(decode_block(r, c, *tables.dc[sc.td], *tables.ac[sc.ta], q, idct,
                                          frame.precision, 8 * mx, 8 * my));
                    continue;
                }
                for (unsigned v = 0; v < c.v; ++v)
                    for (unsigned h = 0; h < c.h; ++h)
                        TW_CHECK(decode_block(r, c, *tables.dc[sc.td], *tables.ac[sc.ta], q, idct,
                                              frame.precision, 8 * (mx * c.h + h),
                                              8 * (my * c.v + v)));
            }
        }
    }
    if (r.ran_dry()) frame.ended_early = true;
    return {};
}

[[nodiscard]] CodecResult<void> read_frame(const std::uint8_t* p, std::size_t plen, Frame& frame,
                                           std::uint64_t max_bytes) {
    if (frame.present) return codec_fail(jpeg_fault("more than one frame header"));
    if (plen < 6) return codec_fail(jpeg_fault("truncated frame header"));
    const unsigned precision = p[0];
    if (precision != 8 && precision != 12)
        return codec_fail(
            CodecError::unsupported(kCodec, fmt::format("{}-bit DCT samples", precision)));
    const std::uint32_t height = (std::uint32_t{p[1]} << 8) | p[2];
    const std::uint32_t width = (std::uint32_t{p[3]} << 8) | p[4];
    if (height == 0)
        return codec_fail(CodecError::unsupported(kCodec, "a frame height set by a DNL marker"));
    if (width == 0) return codec_fail(jpeg_fault("frame width 0"));
    const unsigned nf = p[5];
    if (nf != 1 && nf != 3)
        return codec_fail(
            CodecError::unsupported(kCodec, fmt::format("a {}-component 12-bit stream", nf)));
    if (3 * nf + 6 > plen) return codec_fail(jpeg_fault("truncated frame header"));
    const std::uint64_t bytes = std::uint64_t{width} * height * nf * 2;
    if (bytes > max_bytes)
        return codec_fail(jpeg_fault(fmt::format(
            "frame header declares {} x {} pixels ({} bytes decoded)", width, height, bytes)));
    frame.precision = precision;
    frame.width = width;
    frame.height = height;
    frame.components.resize(nf);
    for (unsigned i = 0; i < nf; ++i) {
        FrameComponent& c = frame.components[i];
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 15;
        c.tq = p[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3)
            return codec_fail(jpeg_fault("invalid component specification"));
        frame.hmax = std::max(frame.hmax, c.h);
        frame.vmax = std::max(frame.vmax, c.v);
    }
    for (const auto& c : frame.components)
        if (c.h != frame.hmax || c.v != frame.vmax)
            return codec_fail(
                CodecError::unsupported(kCodec, "12-bit JPEG with chroma subsampling"));
    const std::size_t mcus_x = (width + 8 * frame.hmax - 1) / (8 * frame.hmax);
    const std::size_t mcus_y = (height + 8 * frame.vmax - 1) / (8 * frame.vmax);
    for (auto& c : frame.components) {
        c.plane_width = mcus_x * c.h * 8;
        c.plane_height = mcus_y * c.v * 8;
        auto plane = core::Bytes::zeroed(c.plane_width * c.plane_height * 2);
        if (!plane) return codec_fail(jpeg_fault("cannot allocate the sample planes"));
        c.plane = std::move(*plane);
    }
    frame.present = true;
    return {};
}

[[nodiscard]] CodecResult<DecodedJpeg> assemble(Frame& frame, bool convert) {
    const std::size_t nf = frame.components.size();
    const std::size_t count = std::size_t{frame.width} * frame.height * nf;
    const bool wide = frame.precision == 12;
    auto data = core::Bytes::zeroed(count * (wide ? 2 : 1));
    if (!data) return codec_fail(jpeg_fault("cannot allocate the image"));
    const std::int64_t maxv = (std::int64_t{1} << frame.precision) - 1;
    const double c0 = 1 << (frame.precision - 1);
    auto put = [&](std::size_t i, std::int64_t v) { put_sample(*data, wide, i, v, maxv); };
    std::size_t i = 0;
    for (std::size_t y = 0; y < frame.height; ++y) {
        for (std::size_t x = 0; x < frame.width; ++x) {
            if (convert) {
                auto at = [&](std::size_t k) {
                    FrameComponent& c = frame.components[k];
                    return static_cast<double>(c.samples()[y * c.plane_width + x]);
                };
                for (const std::int64_t v : ycbcr_to_rgb(at(0), at(1), at(2), c0))
                    put(i++, v);
            } else {
                for (auto& c : frame.components)
                    put(i++, c.samples()[y * c.plane_width + x]);
            }
        }
    }
    DecodedJpeg out;
    out.data = std::move(*data);
    out.width = frame.width;
    out.height = frame.height;
    out.samples_per_pixel = static_cast<std::uint32_t>(nf);
    out.bits_per_sample = wide ? 16 : 8;
    return out;
}

} // namespace

CodecResult<DecodedJpeg> decode_12bit(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes) {
    TW_TRY(header, read_jpeg_header(data, std::nullopt));
    Frame frame;
    Tables tables;
    const Idct idct = make_idct();
    const auto on_segment = [&](Segment& s) -> CodecResult<void> {
        const std::uint8_t* p = s.payload;
        const std::size_t plen = s.length;
        switch (s.marker) {
        case 0xC0:
        case 0xC1:
            TW_CHECK(read_frame(p, plen, frame, max_bytes));
            break;
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return codec_fail(CodecError::unsupported(
                kCodec,
                fmt::format(
                    "12-bit JPEG frame type SOF{} (only sequential Huffman frames are decoded)",
                    s.marker & 15)));
        case 0xDB:
            TW_CHECK(read_dqt(p, plen, tables.quant));
            break;
        case 0xC4:
            TW_CHECK(read_dht(p, plen, tables.dc, tables.ac));
            break;
        case 0xDD:
            if (plen < 2) return codec_fail(jpeg_fault("truncated DRI"));
            frame.restart_interval = (std::uint32_t{p[0]} << 8) | p[1];
            break;
        case 0xDA: {
            if (!frame.present) return codec_fail(jpeg_fault("scan before the frame header"));
            TW_TRY(sh, read_scan_header(p, plen));
            if (sh.ss != 0 || sh.se != 63 || sh.ahal != 0)
                return codec_fail(jpeg_fault("sequential scan with spectral selection"));
            TW_CHECK(
                resolve_scan_components(sh, [&](std::uint8_t id) -> std::optional<std::size_t> {
                    for (std::size_t i = 0; i < frame.components.size(); ++i)
                        if (frame.components[i].id == id) return i;
                    return std::nullopt;
                }));
            std::vector<ScanComponent> scan;
            for (const auto& c : sh.components)
                scan.push_back({c.index, c.td, c.ta});
            const std::size_t end = entropy_end(data.data(), data.size(), s.next);
            TW_CHECK(decode_scan(data.subspan(s.next, end - s.next), frame, scan, tables, idct));
            ++frame.scans;
            s.next = end;
            break;
        }
        default:
            break;
        }
        return {};
    };
    TW_TRY(at_eoi, walk_segments(data, on_segment));
    if (frame.scans == 0)
        return codec_fail(jpeg_fault(at_eoi ? "no scan" : "stream ends before its first scan"));
    // A stream cut between the scans of separately coded components leaves some never decoded.
    if (!at_eoi && std::any_of(frame.components.begin(), frame.components.end(),
                               [](const FrameComponent& c) { return !c.scanned; }))
        frame.ended_early = true;
    bool convert = false;
    if (frame.components.size() == 3) {
        const Ycbcr rule = ycbcr ? ycbcr : header_says_ycbcr(header);
        convert = rule.value_or(false);
    }
    TW_TRY(image, assemble(frame, convert));
    image.data_ended_early = frame.ended_early;
    return image;
}

} // namespace tarnwhistle::codecs::jpeg12
