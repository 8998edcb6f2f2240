// libjpeg-turbo reports faults through a callback that must not return; ours longjmps back into
// the two small functions below, whose locals are all trivially destructible, so no destructor is
// skipped. Everything with a destructor lives in their caller.
#include "codecs/jpeg8.hpp"
#include "codecs/jpeg_huffman.hpp"

#include <csetjmp>
#include <cstdio>

#include <fmt/format.h>
#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the message codes of the warnings caught below.
#include <jerror.h>

namespace tarnwhistle::codecs::jpeg12 {
namespace {

constexpr unsigned long kWorkingMemory = 1ul << 30;

struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool decoding;   // rows are being decoded: running out of coded data stops the decode
    bool hit_marker; // coded data ran out inside a scan (the rest would be fill)
    bool saw_eof;    // the stream ended before its EOI marker
};

extern "C" void trap_error(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->jump, 1);
}
// Warnings are not printed; the two that say the coded data ended early are remembered. Once
// data is missing inside a scan the decode stops: every later row would be fill.
extern "C" void note_message(j_common_ptr cinfo, int level) {
    if (level != -1) return;
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) trap->saw_eof = true;
    if (cinfo->err->msg_code != JWRN_HIT_MARKER) return;
    trap->hit_marker = true;
    if (trap->decoding) std::longjmp(trap->jump, 2);
}
extern "C" void silent_output(j_common_ptr) {}

struct Session {
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    bool created;
};

// Reads the headers; false with trap.message on a fault.
bool read_headers(Session* s, const std::uint8_t* data, std::size_t size) {
    if (setjmp(s->trap.jump) != 0) return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.mem->max_memory_to_use = kWorkingMemory;
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s->cinfo, TRUE);
    return true;
}

bool compute_output_size(Session* s) {
    if (setjmp(s->trap.jump) != 0) return false;
    jpeg_calc_output_dimensions(&s->cinfo);
    return true;
}

// Decodes into `out` (rows of `stride` bytes, `rows` of them); false with trap.message. When the
// coded data runs out the rows decoded so far stay and the trap says so.
bool decode_rows(Session* s, std::uint8_t* out, std::size_t stride, std::size_t rows) {
    s->trap.decoding = true;
    if (const int jumped = setjmp(s->trap.jump); jumped != 0) return jumped == 2;
    jpeg_start_decompress(&s->cinfo);
    while (s->cinfo.output_scanline < s->cinfo.output_height && s->cinfo.output_scanline < rows) {
        JSAMPROW row = out + std::size_t{s->cinfo.output_scanline} * stride;
        jpeg_read_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

struct SessionGuard {
    Session& s;
    ~SessionGuard() {
        if (s.created) jpeg_destroy_decompress(&s.cinfo);
    }
};

CodecError decoder_fault(const Session& s) {
    return jpeg_fault(s.trap.message);
}

// The colour rule of header_says_ycbcr, read from what libjpeg parsed.
Ycbcr stream_says_ycbcr(const jpeg_decompress_struct& c) {
    if (c.num_components != 3) return std::nullopt;
    if (c.saw_JFIF_marker) return true;
    if (c.saw_Adobe_marker) return c.Adobe_transform != 0;
    if (c.comp_info[0].component_id == 'R' && c.comp_info[1].component_id == 'G' &&
        c.comp_info[2].component_id == 'B')
        return false;
    return true;
}

} // namespace

CodecResult<DecodedJpeg> decode_with_libjpeg(ByteSpan data, Ycbcr ycbcr, std::uint64_t max_bytes,
                                             std::uint32_t reduction) {
    Session s{};
    SessionGuard guard{s};
    s.cinfo.err = jpeg_std_error(&s.trap.mgr);
    s.trap.mgr.error_exit = trap_error;
    s.trap.mgr.emit_message = note_message;
    s.trap.mgr.output_message = silent_output;
    if (!read_headers(&s, data.data(), data.size())) return codec_fail(decoder_fault(s));

    jpeg_decompress_struct& c = s.cinfo;
    const unsigned comps = static_cast<unsigned>(c.num_components);
    // The header reader stops at the first scan: fewer components in it means more scans follow.
    const bool multi_scan = c.progressive_mode || c.comps_in_scan < c.num_components;
    const std::uint64_t bpp = comps == 1 ? (c.data_precision > 8 ? 2 : 1) : comps;
    const std::uint64_t full = std::uint64_t{c.image_width} * c.image_height * bpp;
    if (full > max_bytes)
        return codec_fail(
            jpeg_fault(fmt::format("frame header declares {} x {} pixels ({} bytes decoded)",
                                   c.image_width, c.image_height, full)));
    if (reduction != 0) {
        c.scale_num = 1;
        c.scale_denom = 1u << reduction;
    }
    if (comps == 3) {
        // One colour rule for both precisions: the caller's, else the header's.
        const bool convert = (ycbcr ? ycbcr : stream_says_ycbcr(c)).value_or(true);
        c.jpeg_color_space = convert ? JCS_YCbCr : JCS_RGB;
        c.out_color_space = JCS_RGB;
    } else if (comps == 1) {
        c.out_color_space = JCS_GRAYSCALE;
    }
    if (!compute_output_size(&s)) return codec_fail(decoder_fault(s));

    const std::size_t width = c.output_width, height = c.output_height;
    const std::size_t out_comps = static_cast<std::size_t>(c.output_components);
    const std::size_t stride = width * out_comps;
    auto buf = core::Bytes::zeroed(stride * height);
    if (!buf && stride * height != 0) return codec_fail(jpeg_fault("cannot allocate the image"));
    if (!decode_rows(&s, buf->data(), stride, height)) return codec_fail(decoder_fault(s));
    if (comps == 4) return codec_fail(jpeg_fault("CMYK JPEG streams are not supported"));

    DecodedJpeg out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.samples_per_pixel = comps == 3 ? 3 : 1;
    out.bits_per_sample = 8;
    // A stream without its EOI but with every scan complete has lost nothing; one that stops
    // between the scans of a progressive or multi-scan image has.
    out.data_ended_early = s.trap.hit_marker || (s.trap.saw_eof && multi_scan);
    const std::uint64_t need = std::uint64_t{out.width} * out.height * out.samples_per_pixel;
    if (buf->size() < need) return codec_fail(CodecError::size_mismatch(buf->size(), need, kCodec));
    out.data = std::move(*buf);
    return out;
}

} // namespace tarnwhistle::codecs::jpeg12
