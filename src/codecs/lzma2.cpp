// LZMA2: chunks of stored bytes or LZMA data, each LZMA chunk with its own range coder, sharing
// one dictionary that is the output itself.
#include "codecs/lzma2.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "codecs/output_buffer.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::codecs::lzma {
namespace {

constexpr std::string_view kCodec = "lzma2";
constexpr std::uint64_t kLzmaMaxRatio = 8192; // reservation hint only; output grows past it

CodecError fault(std::string detail) {
    return CodecError::corrupt(kCodec, std::move(detail));
}

using Prob = std::uint16_t;
constexpr Prob kProbInit = 1024;
constexpr unsigned kNumStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kEndPosModelIndex = 14;
constexpr unsigned kNumFullDistances = 128;
constexpr unsigned kMatchMinLen = 2;

// The range decoder over one chunk's compressed bytes.
struct RangeDecoder {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint32_t range = 0xFFFFFFFF;
    std::uint32_t code = 0;
    bool overrun = false; // a byte past the chunk was needed

    void normalize() {
        if (range < (1u << 24)) {
            range <<= 8;
            if (p < end) {
                code = (code << 8) | *p++;
            } else {
                code <<= 8;
                overrun = true;
            }
        }
    }
    unsigned bit(Prob& prob) {
        const std::uint32_t bound = (range >> 11) * prob;
        unsigned b;
        if (code < bound) {
            range = bound;
            prob = static_cast<Prob>(prob + ((2048 - prob) >> 5));
            b = 0;
        } else {
            range -= bound;
            code -= bound;
            prob = static_cast<Prob>(prob - (prob >> 5));
            b = 1;
        }
        normalize();
        return b;
    }
    std::uint32_t direct(unsigned count) {
        std::uint32_t res = 0;
        while (count-- > 0) {
            range >>= 1;
            code -= range;
            const std::uint32_t t = 0u - (code >> 31);
            code += range & t;
            normalize();
            res = (res << 1) + (t + 1);
        }
        return res;
    }
    std::uint32_t tree(Prob* probs, unsigned bits) {
        std::uint32_t m = 1;
        for (unsigned i = 0; i < bits; ++i)
            m = (m << 1) + bit(probs[m]);
        return m - (1u << bits);
    }
    std::uint32_t reverse_tree(Prob* probs, unsigned bits) {
        std::uint32_t m = 1;
        std::uint32_t sym = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = bit(probs[m]);
            m = (m << 1) + b;
            sym |= b << i;
        }
        return sym;
    }
};

struct LenCoder {
    Prob choice = kProbInit;
    Prob choice2 = kProbInit;
    std::array<std::array<Prob, 8>, kPosStatesMax> low{};
    std::array<std::array<Prob, 8>, kPosStatesMax> mid{};
    std::array<Prob, 256> high{};

    void reset() {
        choice = choice2 = kProbInit;
        for (auto& a : low)
            a.fill(kProbInit);
        for (auto& a : mid)
            a.fill(kProbInit);
        high.fill(kProbInit);
    }
    std::uint32_t decode(RangeDecoder& rc, unsigned pos_state) {
        if (rc.bit(choice) == 0) return rc.tree(low[pos_state].data(), 3);
        if (rc.bit(choice2) == 0) return 8 + rc.tree(mid[pos_state].data(), 3);
        return 16 + rc.tree(high.data(), 8);
    }
};

struct Coder {
    unsigned lc = 0, lp = 0, pb = 0;
    std::vector<Prob> literal;
    std::array<Prob, kNumStates * kPosStatesMax> is_match{};
    std::array<Prob, kNumStates> is_rep{}, is_rep_g0{}, is_rep_g1{}, is_rep_g2{};
    std::array<Prob, kNumStates * kPosStatesMax> is_rep0_long{};
    std::array<std::array<Prob, 64>, 4> pos_slot{};
    std::array<Prob, 1 + kNumFullDistances - kEndPosModelIndex> pos_special{};
    std::array<Prob, 16> align{};
    LenCoder len, rep_len;
    unsigned state = 0;
    std::uint32_t rep[4] = {0, 0, 0, 0};

    void reset() {
        literal.assign(std::size_t{0x300} << (lc + lp), kProbInit);
        is_match.fill(kProbInit);
        is_rep.fill(kProbInit);
        is_rep_g0.fill(kProbInit);
        is_rep_g1.fill(kProbInit);
        is_rep_g2.fill(kProbInit);
        is_rep0_long.fill(kProbInit);
        for (auto& a : pos_slot)
            a.fill(kProbInit);
        pos_special.fill(kProbInit);
        align.fill(kProbInit);
        len.reset();
        rep_len.reset();
        state = 0;
        rep[0] = rep[1] = rep[2] = rep[3] = 0;
    }

    std::uint32_t distance(RangeDecoder& rc, std::uint32_t length) {
        const unsigned len_state = length < 3 ? length : 3;
        const std::uint32_t slot = rc.tree(pos_slot[len_state].data(), 6);
        if (slot < 4) return slot;
        const unsigned direct_bits = (slot >> 1) - 1;
        std::uint32_t dist = (2 | (slot & 1)) << direct_bits;
        if (slot < kEndPosModelIndex) {
            dist += rc.reverse_tree(pos_special.data() + dist - slot, direct_bits);
        } else {
            dist += rc.direct(direct_bits - 4) << 4;
            dist += rc.reverse_tree(align.data(), 4);
        }
        return dist;
    }
};

// Decodes one LZMA chunk's symbols until `target` output bytes exist.
[[nodiscard]] CodecResult<void> decode_chunk(Coder& c, RangeDecoder& rc, OutputBuffer& out,
                                             std::size_t dict_start, std::size_t target) {
    std::uint8_t* d = out.data();
    std::size_t op = out.size();
    const unsigned pb_mask = (1u << c.pb) - 1;
    const unsigned lp_mask = (1u << c.lp) - 1;
    while (op < target) {
        const std::size_t pos = op - dict_start;
        const unsigned pos_state = static_cast<unsigned>(pos) & pb_mask;
        if (rc.bit(c.is_match[(c.state << 4) + pos_state]) == 0) {
            const unsigned prev = pos > 0 ? d[op - 1] : 0;
            Prob* probs =
                c.literal.data() +
                0x300 * ((((static_cast<unsigned>(pos) & lp_mask) << c.lc) + (prev >> (8 - c.lc))));
            unsigned sym = 1;
            if (c.state >= 7) {
                if (std::uint64_t{c.rep[0]} + 1 > pos)
                    return codec_fail(fault("match distance before the dictionary start"));
                unsigned match_byte = d[op - c.rep[0] - 1];
                while (sym < 0x100) {
                    const unsigned match_bit = (match_byte >> 7) & 1;
                    match_byte <<= 1;
                    const unsigned b = rc.bit(probs[((1 + match_bit) << 8) + sym]);
                    sym = (sym << 1) | b;
                    if (match_bit != b) break;
                }
            }
            while (sym < 0x100)
                sym = (sym << 1) | rc.bit(probs[sym]);
            d[op++] = static_cast<std::uint8_t>(sym);
            c.state = c.state < 4 ? 0 : (c.state < 10 ? c.state - 3 : c.state - 6);
            continue;
        }
        std::uint32_t length;
        if (rc.bit(c.is_rep[c.state]) == 0) {
            c.rep[3] = c.rep[2];
            c.rep[2] = c.rep[1];
            c.rep[1] = c.rep[0];
            length = c.len.decode(rc, pos_state);
            c.state = c.state < 7 ? 7 : 10;
            c.rep[0] = c.distance(rc, length);
            if (c.rep[0] == 0xFFFFFFFF)
                return codec_fail(fault("end marker inside an LZMA2 chunk"));
        } else {
            if (rc.bit(c.is_rep_g0[c.state]) == 0) {
                if (rc.bit(c.is_rep0_long[(c.state << 4) + pos_state]) == 0) {
                    if (std::uint64_t{c.rep[0]} + 1 > pos)
                        return codec_fail(fault("match distance before the dictionary start"));
                    c.state = c.state < 7 ? 9 : 11;
                    d[op] = d[op - c.rep[0] - 1];
                    ++op;
                    continue;
                }
            } else {
                std::uint32_t dist;
                if (rc.bit(c.is_rep_g1[c.state]) == 0) {
                    dist = c.rep[1];
                } else {
                    if (rc.bit(c.is_rep_g2[c.state]) == 0) {
                        dist = c.rep[2];
                    } else {
                        dist = c.rep[3];
                        c.rep[3] = c.rep[2];
                    }
                    c.rep[2] = c.rep[1];
                }
                c.rep[1] = c.rep[0];
                c.rep[0] = dist;
            }
            length = c.rep_len.decode(rc, pos_state);
            c.state = c.state < 7 ? 8 : 11;
        }
        const std::size_t count = length + kMatchMinLen;
        if (std::uint64_t{c.rep[0]} + 1 > pos)
            return codec_fail(fault("match distance before the dictionary start"));
        if (count > target - op)
            return codec_fail(fault("match runs past the chunk's uncompressed size"));
        const std::uint8_t* src = d + op - c.rep[0] - 1;
        for (std::size_t i = 0; i < count; ++i)
            d[op + i] = src[i];
        op += count;
    }
    out.set_size(op);
    return {};
}

std::string hex_byte(unsigned v) {
    return fmt::format("0x{:02x}", v);
}

} // namespace

CodecResult<Lzma2Output> decompress_lzma2(ByteSpan data, std::uint64_t expected) {
    const std::uint64_t ceiling =
        expected > 0 ? core::saturating_add(expected, 1) : kUndeclaredCeiling;
    OutputBuffer out;
    if (!out.reserve(reservation(expected, data.size(), kLzmaMaxRatio)))
        return codec_fail(out_of_memory(kCodec));
    Coder coder;
    bool have_props = false;
    bool first = true;
    std::size_t dict_start = 0;
    const std::uint8_t* in = data.data();
    const std::size_t n = data.size();
    std::size_t ip = 0;

    while (ip < n) {
        const unsigned c = in[ip];
        if (c == 0x00) {
            if (expected > 0 && out.size() != expected)
                return codec_fail(CodecError::size_mismatch(out.size(), expected, kCodec));
            return Lzma2Output{std::move(out).finish(), ip + 1};
        }
        if (c == 0x01 || c == 0x02) {
            if (c == 0x02 && first)
                return codec_fail(fault("first chunk does not reset the dictionary"));
            if (n - ip < 3) return codec_fail(fault("chunk header truncated"));
            const std::size_t size = ((std::size_t{in[ip + 1]} << 8) | in[ip + 2]) + 1;
            ip += 3;
            if (size > n - ip) return codec_fail(fault("uncompressed chunk truncated"));
            if (out.size() + size > ceiling)
                return codec_fail(fault("decoded data exceeds the expected size"));
            if (c == 0x01) dict_start = out.size();
            if (!out.append(in + ip, size)) return codec_fail(out_of_memory(kCodec));
            ip += size;
            first = false;
            continue;
        }
        if (c < 0x80) return codec_fail(fault("invalid chunk control byte " + hex_byte(c)));

        if (n - ip < 5) return codec_fail(fault("chunk header truncated"));
        const std::size_t usize =
            ((std::size_t{c & 0x1Fu} << 16) | (std::size_t{in[ip + 1]} << 8) | in[ip + 2]) + 1;
        const std::size_t psize = ((std::size_t{in[ip + 3]} << 8) | in[ip + 4]) + 1;
        ip += 5;
        const unsigned mode = (c >> 5) & 3;
        if (first && mode != 3)
            return codec_fail(fault("first chunk does not reset the dictionary"));
        if (mode >= 2) {
            if (ip >= n) return codec_fail(fault("chunk properties truncated"));
            const unsigned d = in[ip++];
            if (d > 224) return codec_fail(fault("invalid properties byte " + hex_byte(d)));
            const unsigned lc = d % 9, lp = (d / 9) % 5, pb = d / 45;
            if (lc + lp > 4)
                return codec_fail(
                    fault(fmt::format("lc + lp = {} (LZMA2 allows at most 4)", lc + lp)));
            coder.lc = lc;
            coder.lp = lp;
            coder.pb = pb;
            have_props = true;
            coder.reset();
            if (mode == 3) dict_start = out.size();
        } else if (mode == 1) {
            if (!have_props) return codec_fail(fault("state reset before any properties"));
            coder.reset();
        } else if (!have_props) {
            return codec_fail(fault("LZMA chunk before any properties"));
        }
        if (psize > n - ip) return codec_fail(fault("compressed chunk truncated"));
        if (out.size() + usize > ceiling)
            return codec_fail(fault("decoded data exceeds the expected size"));
        if (psize < 5)
            return codec_fail(fault("chunk shorter than the range coder's 5 initial bytes"));
        if (in[ip] != 0) return codec_fail(fault("range coder does not start with a zero byte"));
        RangeDecoder rc;
        rc.code = (std::uint32_t{in[ip + 1]} << 24) | (std::uint32_t{in[ip + 2]} << 16) |
                  (std::uint32_t{in[ip + 3]} << 8) | in[ip + 4];
        if (rc.code == 0xFFFFFFFF) return codec_fail(fault("range coder initial code is invalid"));
        rc.p = in + ip + 5;
        rc.end = in + ip + psize;
        if (!out.ensure(usize)) return codec_fail(out_of_memory(kCodec));
        auto decoded = decode_chunk(coder, rc, out, dict_start, out.size() + usize);
        if (rc.overrun) return codec_fail(fault("compressed chunk ends early"));
        if (!decoded) return codec_fail(std::move(decoded).error());
        if (rc.code != 0 || rc.p != rc.end)
            return codec_fail(
                fault("range coder did not finish cleanly at the chunk's compressed size"));
        ip += psize;
        first = false;
    }
    return codec_fail(fault("stream ends without its end byte"));
}

} // namespace tarnwhistle::codecs::lzma
