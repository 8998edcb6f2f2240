#include "mzml_writer/text.hpp"

#include <zlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/xml/escape.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

std::string_view prefix_of(std::string_view accession) {
    const auto colon = accession.find(':');
    return colon == std::string_view::npos ? accession : accession.substr(0, colon);
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Attribute values through the writers' one escaper: tabs and line breaks as character
// references (a parser would turn literal ones into spaces), forbidden characters dropped, invalid
// UTF-8 as U+FFFD.
void append_escaped(std::string& out, std::string_view text) {
    out += core::xml::safe_attr(text);
}

std::string escape_attribute(std::string_view text) {
    return core::xml::safe_attr(text);
}

std::string cv_param(std::string_view accession, std::string_view name, std::string_view value) {
    std::string out = fmt::format(R"(<cvParam cvRef="{}" accession="{}" name="{}" value=")",
                                  prefix_of(accession), accession, name);
    append_escaped(out, value);
    out += "\"/>";
    return out;
}

std::string cv_param_with_unit(std::string_view accession, std::string_view name,
                               std::string_view value, std::string_view unit_accession,
                               std::string_view unit_name) {
    std::string out =
        fmt::format(R"(<cvParam cvRef="MS" accession="{}" name="{}" value=")", accession, name);
    append_escaped(out, value);
    out += fmt::format(R"(" unitCvRef="{}" unitAccession="{}" unitName="{}"/>)",
                       prefix_of(unit_accession), unit_accession, unit_name);
    return out;
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string out = core::plain_decimal(value);
    if (out.find('.') == std::string::npos && out.find('e') == std::string::npos) out += ".0";
    return out;
}

std::string compact_number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const auto narrow = static_cast<float>(value);
    if (static_cast<double>(narrow) != value) return core::plain_decimal(value);
    // The shortest digits of the 32-bit value, laid out without an exponent.
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, narrow, std::chars_format::fixed);
    return std::string(digits, r.ptr);
}

std::string xml_id(std::string_view text) {
    std::string out;
    // Every byte of a non-ASCII character becomes one '_' per character: count lead bytes only.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if ((u & 0xC0) != 0x80) out.push_back('_');
            continue;
        }
        if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
            out.push_back(c);
        else
            out.push_back('_');
    }
    if (out.empty() || !(is_ascii_letter(out[0]) || out[0] == '_')) out.insert(out.begin(), '_');
    return out;
}

std::string unique_id(const std::string& candidate, std::set<std::string>& used) {
    std::string id = candidate;
    for (std::uint64_t k = 2; used.contains(id); ++k)
        id = fmt::format("{} ({})", candidate, k);
    used.insert(id);
    return id;
}

core::Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes) {
    z_stream s{};
    if (deflateInit(&s, 6) != Z_OK)
        return core::fail(core::error::other_error(
            fmt::format("zlib: {}", s.msg ? s.msg : "cannot start the compressor")));
    std::vector<std::uint8_t> out(deflateBound(&s, static_cast<uLong>(bytes.size())));
    s.next_out = out.data();
    // deflate's counters are 32-bit: the input and output are handed over in pieces that fit.
    const Bytef* in = bytes.data();
    std::size_t in_left = bytes.size();
    int rc = Z_OK;
    do {
        if (s.avail_in == 0 && in_left > 0) {
            const auto piece = std::min<std::size_t>(in_left, std::size_t{1} << 30);
            s.next_in = const_cast<Bytef*>(in);
            s.avail_in = static_cast<uInt>(piece);
            in += piece;
            in_left -= piece;
        }
        s.avail_out = static_cast<uInt>(
            std::min<std::size_t>(out.size() - s.total_out, std::size_t{1} << 30));
        rc = deflate(&s, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) {
        const std::string why = s.msg ? s.msg : "compression failed";
        deflateEnd(&s);
        return core::fail(core::error::other_error(fmt::format("zlib: {}", why)));
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    char* p = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    if (const auto rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    return out;
}

Digest digest_of(std::span<const std::uint8_t> bytes) {
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    return Digest{h.low64, h.high64};
}

} // namespace tarnwhistle::mzml_writer
