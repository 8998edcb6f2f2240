#pragma once
// A small JPEG encoder for the tests: sequential Huffman DCT frames of 8 or 12 bits and lossless
// frames, written from T.81, with fixed Huffman tables whose codes are 2, 5 and 12 bits long (so
// both the table lookup and the long-code path of a decoder are exercised).

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tarnwhistle::codecs::testing {

struct JpegEncodeOptions {
    unsigned precision = 12;
    std::uint32_t width = 0, height = 0;
    unsigned components = 1;
    std::vector<std::uint8_t> ids = {1, 2, 3, 4};
    std::uint8_t sampling = 0x11; // every component's H/V byte
    unsigned quant = 1;           // one value for the whole table
    std::uint8_t sof = 0xC0;      // frame marker
    std::uint16_t restart_interval = 0;
    bool jfif = false;
    int adobe_transform = -1; // -1: no Adobe marker
    // Lossless frames (sof 0xC3): predictor and point transform.
    unsigned predictor = 1;
    unsigned point_transform = 0;
};

class BitWriter {
public:
    void put(std::uint32_t bits, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1));
            if (++count_ == 8) flush_byte();
        }
    }
    void align() {
        while (count_ != 0)
            put(1, 1);
    }
    std::vector<std::uint8_t> out;

private:
    void flush_byte() {
        out.push_back(acc_);
        if (acc_ == 0xFF) out.push_back(0x00);
        acc_ = 0;
        count_ = 0;
    }
    std::uint8_t acc_ = 0;
    unsigned count_ = 0;
};

// Canonical table: `short_syms` at 2 bits, `mid_syms` at 5, the rest at 12.
struct TestHuffman {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    std::array<std::uint32_t, 256> code{};
    std::array<unsigned, 256> length{};

    TestHuffman(const std::vector<std::uint8_t>& short_syms,
                const std::vector<std::uint8_t>& mid_syms,
                const std::vector<std::uint8_t>& long_syms) {
        counts[1] = static_cast<std::uint8_t>(short_syms.size());
        counts[4] = static_cast<std::uint8_t>(mid_syms.size());
        counts[11] = static_cast<std::uint8_t>(long_syms.size());
        values = short_syms;
        values.insert(values.end(), mid_syms.begin(), mid_syms.end());
        values.insert(values.end(), long_syms.begin(), long_syms.end());
        std::uint32_t c = 0;
        std::size_t k = 0;
        for (unsigned l = 1; l <= 16; ++l) {
            for (unsigned i = 0; i < counts[l - 1]; ++i, ++k) {
                code[values[k]] = c++;
                length[values[k]] = l;
            }
            c <<= 1;
        }
    }
    void emit(BitWriter& w, std::uint8_t sym) const { w.put(code[sym], length[sym]); }
};

// DCT frames use DC categories 0 to 15, lossless frames 0 to 16.
inline TestHuffman dc_table(bool lossless) {
    std::vector<std::uint8_t> mid;
    for (std::uint8_t s = 0; s <= (lossless ? 16 : 15); ++s)
        mid.push_back(s);
    return TestHuffman({}, mid, {});
}

inline TestHuffman ac_table() {
    std::vector<std::uint8_t> rest;
    for (unsigned r = 0; r < 16; ++r)
        for (unsigned s = 1; s <= 15; ++s)
            if (!(r == 0 && s == 1)) rest.push_back(static_cast<std::uint8_t>((r << 4) | s));
    rest.push_back(0xF0);
    return TestHuffman({0x00, 0x01}, {}, rest);
}

inline unsigned category(std::int32_t v) {
    unsigned s = 0;
    for (std::uint32_t a = static_cast<std::uint32_t>(std::abs(v)); a != 0; a >>= 1)
        ++s;
    return s;
}

inline void emit_value(BitWriter& w, std::int32_t v, unsigned s) {
    if (s == 0) return;
    const std::uint32_t bits =
        v >= 0 ? static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v + (1 << s) - 1);
    w.put(bits, s);
}

inline void segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                    const std::vector<std::uint8_t>& payload) {
    out.push_back(0xFF);
    out.push_back(marker);
    const std::size_t len = payload.size() + 2;
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), payload.begin(), payload.end());
}

inline void dht(std::vector<std::uint8_t>& out, std::uint8_t class_id, const TestHuffman& t) {
    std::vector<std::uint8_t> p{class_id};
    p.insert(p.end(), t.counts.begin(), t.counts.end());
    p.insert(p.end(), t.values.begin(), t.values.end());
    segment(out, 0xC4, p);
}

// Encodes pixel-interleaved samples (one value per component per pixel).
inline std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint16_t>& samples,
                                             const JpegEncodeOptions& o) {
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    if (o.jfif) segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    if (o.adobe_transform >= 0)
        segment(out, 0xEE,
                {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0,
                 static_cast<std::uint8_t>(o.adobe_transform)});
    const bool lossless = o.sof == 0xC3;
    if (!lossless) {
        const bool wide = o.precision > 8;
        std::vector<std::uint8_t> q{static_cast<std::uint8_t>(wide ? 0x10 : 0x00)};
        for (int k = 0; k < 64; ++k) {
            if (wide) q.push_back(static_cast<std::uint8_t>(o.quant >> 8));
            q.push_back(static_cast<std::uint8_t>(o.quant));
        }
        segment(out, 0xDB, q);
    }
    std::vector<std::uint8_t> sof{
        static_cast<std::uint8_t>(o.precision), static_cast<std::uint8_t>(o.height >> 8),
        static_cast<std::uint8_t>(o.height),    static_cast<std::uint8_t>(o.width >> 8),
        static_cast<std::uint8_t>(o.width),     static_cast<std::uint8_t>(o.components)};
    for (unsigned c = 0; c < o.components; ++c)
        sof.insert(sof.end(), {o.ids[c], o.sampling, 0});
    segment(out, o.sof, sof);
    const TestHuffman dc = dc_table(lossless), ac = ac_table();
    dht(out, 0x00, dc);
    if (!lossless) dht(out, 0x10, ac);
    if (o.restart_interval != 0)
        segment(out, 0xDD,
                {static_cast<std::uint8_t>(o.restart_interval >> 8),
                 static_cast<std::uint8_t>(o.restart_interval)});
    std::vector<std::uint8_t> sos{static_cast<std::uint8_t>(o.components)};
    for (unsigned c = 0; c < o.components; ++c)
        sos.insert(sos.end(), {o.ids[c], 0x00});
    if (lossless) {
        sos.insert(sos.end(), {static_cast<std::uint8_t>(o.predictor), 0,
                               static_cast<std::uint8_t>(o.point_transform)});
    } else {
        sos.insert(sos.end(), {0, 63, 0});
    }
    segment(out, 0xDA, sos);

    BitWriter w;
    const unsigned nc = o.components;
    std::uint32_t mcu = 0;
    unsigned rst = 0;
    auto restart_due = [&](std::vector<std::int32_t>& preds, std::int32_t reset) {
        if (o.restart_interval != 0 && mcu != 0 && mcu % o.restart_interval == 0) {
            w.align();
            w.out.push_back(0xFF);
            w.out.push_back(static_cast<std::uint8_t>(0xD0 + (rst++ & 7)));
            for (auto& p : preds)
                p = reset;
            return true;
        }
        return false;
    };
    if (lossless) {
        const unsigned p_bits = o.precision - o.point_transform;
        const std::int32_t initial = 1 << (p_bits - 1);
        std::vector<std::int32_t> unused(1);
        bool first_line = true;
        auto at = [&](std::size_t x, std::size_t y, unsigned c) {
            return static_cast<std::int32_t>(samples[(y * o.width + x) * nc + c] >>
                                             o.point_transform);
        };
        for (std::size_t y = 0; y < o.height; ++y) {
            bool row_start = true;
            for (std::size_t x = 0; x < o.width; ++x, ++mcu) {
                if (restart_due(unused, 0)) {
                    first_line = true;
                    row_start = true;
                }
                for (unsigned c = 0; c < nc; ++c) {
                    std::int32_t pred;
                    if (row_start && first_line)
                        pred = initial;
                    else if (first_line)
                        pred = at(x - 1, y, c);
                    else if (x == 0)
                        pred = at(x, y - 1, c);
                    else {
                        const std::int32_t ra = at(x - 1, y, c), rb = at(x, y - 1, c),
                                           rc = at(x - 1, y - 1, c);
                        switch (o.predictor) {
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
                    std::int32_t diff = (at(x, y, c) - pred) & 0xFFFF;
                    if (diff > 32768) diff -= 65536;
                    if (diff == 32768) {
                        dc.emit(w, 16);
                    } else {
                        const unsigned s = category(diff);
                        dc.emit(w, static_cast<std::uint8_t>(s));
                        emit_value(w, diff, s);
                    }
                }
                row_start = false;
            }
            first_line = false;
        }
    } else {
        std::array<double, 64> t{};
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                t[static_cast<std::size_t>(x * 8 + u)] =
                    (u == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
        static constexpr std::uint8_t zz[64] = {
            0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
        const double level = 1 << (o.precision - 1);
        std::vector<std::int32_t> preds(nc, 0);
        const std::size_t bx = (o.width + 7) / 8, by = (o.height + 7) / 8;
        for (std::size_t my = 0; my < by; ++my)
            for (std::size_t mx = 0; mx < bx; ++mx, ++mcu) {
                restart_due(preds, 0);
                for (unsigned c = 0; c < nc; ++c) {
                    std::array<double, 64> f{};
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) {
                            const std::size_t px = std::min<std::size_t>(mx * 8 + x, o.width - 1);
                            const std::size_t py = std::min<std::size_t>(my * 8 + y, o.height - 1);
                            f[static_cast<std::size_t>(y * 8 + x)] =
                                samples[(py * o.width + px) * nc + c] - level;
                        }
                    std::array<std::int32_t, 64> coef{};
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u) {
                            double sum = 0;
                            for (int y = 0; y < 8; ++y)
                                for (int x = 0; x < 8; ++x)
                                    sum += t[static_cast<std::size_t>(x * 8 + u)] *
                                           t[static_cast<std::size_t>(y * 8 + v)] *
                                           f[static_cast<std::size_t>(y * 8 + x)];
                            coef[static_cast<std::size_t>(v * 8 + u)] =
                                static_cast<std::int32_t>(std::lround(sum / o.quant));
                        }
                    const std::int32_t diff = coef[0] - preds[c];
                    preds[c] = coef[0];
                    const unsigned s = category(diff);
                    dc.emit(w, static_cast<std::uint8_t>(s));
                    emit_value(w, diff, s);
                    unsigned run = 0;
                    for (int k = 1; k < 64; ++k) {
                        const std::int32_t v = coef[zz[k]];
                        if (v == 0) {
                            ++run;
                            continue;
                        }
                        while (run >= 16) {
                            ac.emit(w, 0xF0);
                            run -= 16;
                        }
                        const unsigned sz = category(v);
                        ac.emit(w, static_cast<std::uint8_t>((run << 4) | sz));
                        emit_value(w, v, sz);
                        run = 0;
                    }
                    if (run != 0) ac.emit(w, 0x00);
                }
            }
    }
    w.align();
    out.insert(out.end(), w.out.begin(), w.out.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace tarnwhistle::codecs::testing
