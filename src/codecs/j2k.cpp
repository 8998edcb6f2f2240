// JPEG 2000 through OpenJPEG, after a walk of the JP2 boxes and a plausibility check of the size
// header that keeps a small damaged file from making the decoder allocate gigabytes.
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <openjpeg.h>

#include "codecs/image.hpp"
#include "core/byte_cursor.hpp"

namespace tarnwhistle::codecs::j2k {
namespace {

constexpr std::string_view kCodec = "jpeg2000";
constexpr std::uint64_t kMaxArea = 1ull << 30;

CodecError fault(std::string detail) {
    return CodecError::corrupt(kCodec, std::move(detail));
}

// A big-endian field of a box or marker whose bytes the caller has checked are there.
std::uint64_t be32(ByteSpan s, std::size_t at) {
    return core::load_u32_be(s, at).value_or(0);
}

bool starts_with_soc_siz(ByteSpan s) {
    return s.size() >= 4 && s[0] == 0xFF && s[1] == 0x4F && s[2] == 0xFF && s[3] == 0x51;
}

[[nodiscard]] CodecResult<ByteSpan> locate_codestream(ByteSpan data) {
    static constexpr std::uint8_t kSignature[8] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    if (data.size() >= 4 && starts_with_soc_siz(data)) return data;
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0)
        return codec_fail(fault("neither a JPEG 2000 codestream (FF4F FF51) nor a JP2 file"));
    std::size_t pos = 0;
    for (;;) {
        if (data.size() - pos < 8) return codec_fail(fault("JP2 file without a codestream box"));
        std::uint64_t length = be32(data, pos);
        std::size_t header = 8;
        if (length == 1) {
            if (data.size() - pos < 16) return codec_fail(fault("JP2 box header is truncated"));
            length = core::load_u64_be(data, pos + 8).value_or(0);
            header = 16;
        } else if (length == 0) {
            length = data.size() - pos;
        }
        if (length < header) return codec_fail(fault("invalid JP2 box length"));
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(pos + length, data.size()));
        if (std::memcmp(data.data() + pos + 4, "jp2c", 4) == 0) {
            const ByteSpan cs = data.subspan(pos + header, end - pos - header);
            if (!starts_with_soc_siz(cs))
                return codec_fail(fault("codestream does not start with SOC SIZ"));
            return cs;
        }
        if (end >= data.size()) return codec_fail(fault("JP2 file without a codestream box"));
        pos = end;
    }
}

// OpenJPEG reads through callbacks; this is the memory they read.
struct MemoryStream {
    ByteSpan data;
    std::size_t pos = 0;
};

extern "C" OPJ_SIZE_T stream_read(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const std::size_t left = s->data.size() - s->pos;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t take = std::min<std::size_t>(n, left);
    std::memcpy(buffer, s->data.data() + s->pos, take);
    s->pos += take;
    return take;
}
extern "C" OPJ_OFF_T stream_skip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0) return -1;
    const std::size_t take =
        std::min<std::size_t>(static_cast<std::size_t>(n), s->data.size() - s->pos);
    s->pos += take;
    return static_cast<OPJ_OFF_T>(take);
}
extern "C" OPJ_BOOL stream_seek(OPJ_OFF_T to, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (to < 0 || static_cast<std::uint64_t>(to) > s->data.size()) return OPJ_FALSE;
    s->pos = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}
extern "C" void collect_error(const char* msg, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        *text = msg;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
            text->pop_back();
    }
}
extern "C" void ignore_message(const char*, void*) {}

struct Decoder {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    Decoder() = default;
    Decoder(Decoder&& o) noexcept : codec(o.codec), stream(o.stream), image(o.image) {
        o.codec = nullptr;
        o.stream = nullptr;
        o.image = nullptr;
    }
    Decoder& operator=(Decoder&&) = delete;
    ~Decoder() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
};

enum class FaultKind { Codestream, Marker, Unsupported, Inconsistent };

struct PrimaryFault {
    FaultKind kind;
    std::string text;
};

// OpenJPEG does not classify its faults; its texts say enough to sort them.
FaultKind classify(const std::string& text) {
    if (text.find("not supported") != std::string::npos ||
        text.find("unsupported") != std::string::npos ||
        text.find("Unsupported") != std::string::npos)
        return FaultKind::Unsupported;
    if (text.find("inconsistent") != std::string::npos ||
        text.find("Inconsistent") != std::string::npos)
        return FaultKind::Inconsistent;
    if (text.find("marker") != std::string::npos || text.find("Marker") != std::string::npos)
        return FaultKind::Marker;
    return FaultKind::Codestream;
}

[[nodiscard]] CodecResult<DecodedJpeg> convert(const opj_image_t& img) {
    if (img.numcomps == 0 || img.comps == nullptr)
        return codec_fail(fault("codestream has no components"));
    const std::uint64_t w = img.x1 - img.x0, h = img.y1 - img.y0;
    if (w * h > kMaxArea) return codec_fail(fault("image area too large"));
    const unsigned nc = img.numcomps;
    const unsigned precision = img.comps[0].prec;
    for (unsigned i = 0; i < nc; ++i) {
        const opj_image_comp_t& c = img.comps[i];
        if (c.w == 0 || c.h == 0 || c.data == nullptr)
            return codec_fail(fault("component grid does not cover the image"));
        const std::uint64_t dx = c.dx == 0 ? 1 : c.dx, dy = c.dy == 0 ? 1 : c.dy;
        if (std::uint64_t{c.w} * dx < w || std::uint64_t{c.h} * dy < h)
            return codec_fail(fault("component grid does not cover the image"));
    }
    for (unsigned i = 0; i < nc; ++i) {
        if (img.comps[i].sgnd) return codec_fail(CodecError::unsupported(kCodec, "signed samples"));
        if (img.comps[i].prec != precision)
            return codec_fail(
                CodecError::unsupported(kCodec, "components of different bit depths"));
    }
    if (precision > 16)
        return codec_fail(
            CodecError::unsupported(kCodec, fmt::format("{}-bit samples", precision)));
    const bool wide = precision > 8;
    auto out = core::Bytes::zeroed(static_cast<std::size_t>(w * h * nc * (wide ? 2 : 1)));
    if (!out) return codec_fail(fault("cannot allocate the image"));
    for (unsigned i = 0; i < nc; ++i) {
        const opj_image_comp_t& c = img.comps[i];
        const std::uint64_t dx = c.dx == 0 ? 1 : c.dx, dy = c.dy == 0 ? 1 : c.dy;
        const bool same = c.w == w && c.h == h;
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint64_t gy = same ? y : std::min<std::uint64_t>(c.h - 1, y / dy);
            for (std::uint64_t x = 0; x < w; ++x) {
                const std::uint64_t gx = same ? x : std::min<std::uint64_t>(c.w - 1, x / dx);
                const std::int64_t v = c.data[gy * c.w + gx];
                const std::size_t at = static_cast<std::size_t>((y * w + x) * nc + i);
                if (wide) {
                    const auto s =
                        static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
                    std::memcpy(out->data() + 2 * at, &s, 2);
                } else {
                    (*out)[at] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
                }
            }
        }
    }
    DecodedJpeg d;
    d.data = std::move(*out);
    d.width = static_cast<std::uint32_t>(w);
    d.height = static_cast<std::uint32_t>(h);
    d.samples_per_pixel = nc;
    d.bits_per_sample = wide ? 16 : 8;
    return d;
}

// OpenJPEG over the bare codestream: the image, or its fault.
[[nodiscard]] tl::expected<Decoder, PrimaryFault> primary_decode(ByteSpan codestream) {
    Decoder d;
    std::string error;
    d.codec = opj_create_decompress(OPJ_CODEC_J2K);
    if (d.codec == nullptr)
        return tl::unexpected(PrimaryFault{FaultKind::Codestream, "cannot start the decoder"});
    opj_set_error_handler(d.codec, collect_error, &error);
    opj_set_warning_handler(d.codec, ignore_message, nullptr);
    opj_set_info_handler(d.codec, ignore_message, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    auto failed = [&](const char* fallback) {
        const std::string text = error.empty() ? fallback : error;
        return tl::unexpected(PrimaryFault{classify(text), text});
    };
    if (!opj_setup_decoder(d.codec, &params)) return failed("decoder set-up failed");
    MemoryStream mem{codestream, 0};
    d.stream = opj_stream_create(1 << 16, OPJ_TRUE);
    if (d.stream == nullptr) return failed("cannot create a stream");
    opj_stream_set_user_data(d.stream, &mem, nullptr);
    opj_stream_set_user_data_length(d.stream, codestream.size());
    opj_stream_set_read_function(d.stream, stream_read);
    opj_stream_set_skip_function(d.stream, stream_skip);
    opj_stream_set_seek_function(d.stream, stream_seek);
    if (!opj_read_header(d.stream, d.codec, &d.image)) return failed("cannot read the main header");
    if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream))
        return failed("cannot decode the codestream");
    opj_stream_destroy(d.stream);
    d.stream = nullptr;
    return d;
}

} // namespace

CodecResult<DecodedJpeg> decode_j2k(ByteSpan data, std::uint64_t limit) {
    auto located = locate_codestream(data);
    if (!located) return codec_fail(std::move(located).error());
    const ByteSpan cs = *located;
    if (cs.size() < 42) return codec_fail(fault("SIZ marker is truncated"));
    const std::uint64_t xsiz = be32(cs, 8), ysiz = be32(cs, 12);
    const std::uint64_t xo = be32(cs, 16), yo = be32(cs, 20);
    const std::uint64_t comps = core::load_u16_be(cs, 40).value_or(0);
    if (xo >= xsiz || yo >= ysiz || comps == 0)
        return codec_fail(fault("SIZ marker declares an empty image"));
    const std::uint64_t width = xsiz - xo, height = ysiz - yo;
    std::uint64_t samples = 0;
    const bool overflow = __builtin_mul_overflow(width, height, &samples) ||
                          __builtin_mul_overflow(samples, comps, &samples);
    if (overflow || samples > (std::uint64_t{1} << 62) || 2 * samples > std::min(limit, kMaxArea))
        return codec_fail(fault(fmt::format("codestream declares an implausible {}x{}x{} image",
                                            width, height, comps)));
    if (cs.size() < (1ull << 48) && samples > std::uint64_t{cs.size()} * 65536)
        return codec_fail(fault(fmt::format("a {}-byte codestream declares a {}x{}x{} image",
                                            cs.size(), width, height, comps)));

    auto decoded = primary_decode(cs);
    if (decoded) return convert(*decoded->image);
    // Debian offers no second JPEG 2000 decoder we may link, so a primary fault is final.
    const PrimaryFault& f = decoded.error();
    switch (f.kind) {
    case FaultKind::Unsupported:
        return codec_fail(CodecError::unsupported(kCodec, f.text));
    case FaultKind::Marker:
        return codec_fail(fault("marker: " + f.text));
    case FaultKind::Inconsistent:
        return codec_fail(fault("inconsistent: " + f.text));
    case FaultKind::Codestream:
        break;
    }
    return codec_fail(fault("codestream: " + f.text));
}

} // namespace tarnwhistle::codecs::j2k
