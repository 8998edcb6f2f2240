#include "codecs/jpeg_stream.hpp"
#include <fmt/format.h>

#include "core/result.hpp"

namespace tarnwhistle::codecs::jpeg12 {

CodecResult<void> read_dqt(const std::uint8_t* p, std::size_t len, QuantTables& quant) {
    std::size_t pos = 0;
    while (pos < len) {
        const unsigned pq_tq = p[pos++];
        if (pq_tq > 0x1F || (pq_tq & 15) >= 4)
            return codec_fail(jpeg_fault("invalid quantization table header"));
        const bool wide = (pq_tq >> 4) == 1;
        const std::size_t need = wide ? 128 : 64;
        if (len - pos < need) return codec_fail(jpeg_fault("truncated quantization table"));
        auto& table = quant[pq_tq & 15];
        for (unsigned k = 0; k < 64; ++k)
            table[kZigzag[k]] =
                wide ? (std::uint32_t{p[pos + 2 * k]} << 8) | p[pos + 2 * k + 1] : p[pos + k];
        pos += need;
    }
    return {};
}

CodecResult<void> read_dht(const std::uint8_t* p, std::size_t len, HuffmanSlots& dc,
                           HuffmanSlots& ac) {
    std::size_t pos = 0;
    while (pos < len) {
        const unsigned tc_th = p[pos++];
        if (tc_th > 0x1F || (tc_th & 15) >= 4)
            return codec_fail(jpeg_fault("invalid Huffman table header"));
        if (len - pos < 16) return codec_fail(jpeg_fault("truncated Huffman table"));
        const std::uint8_t* counts = p + pos;
        pos += 16;
        std::size_t total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i];
        if (len - pos < total) return codec_fail(jpeg_fault("truncated Huffman table"));
        std::vector<std::uint8_t> values(p + pos, p + pos + total);
        pos += total;
        TW_TRY(table, build_huffman_table(counts, std::move(values)));
        ((tc_th >> 4) == 0 ? dc : ac)[tc_th & 15] = std::move(table);
    }
    return {};
}

CodecResult<ScanHeader> read_scan_header(const std::uint8_t* p, std::size_t len) {
    if (len == 0) return codec_fail(jpeg_fault("truncated scan header"));
    const std::size_t ns = p[0];
    if (2 * ns + 4 > len) return codec_fail(jpeg_fault("truncated scan header"));
    ScanHeader s;
    for (std::size_t i = 0; i < ns; ++i)
        s.raw.emplace_back(p[1 + 2 * i], p[2 + 2 * i]);
    s.ss = p[1 + 2 * ns];
    s.se = p[2 + 2 * ns];
    s.ahal = p[3 + 2 * ns];
    return s;
}

CodecResult<void>
resolve_scan_components(ScanHeader& scan,
                        const std::function<std::optional<std::size_t>(std::uint8_t)>& find) {
    if (scan.raw.empty()) return codec_fail(jpeg_fault("scan without components"));
    for (const auto& [id, sel] : scan.raw) {
        const auto index = find(id);
        if (!index) return codec_fail(jpeg_fault("scan names an unknown component"));
        if (sel > 0x3F || (sel & 15) > 3)
            return codec_fail(jpeg_fault("invalid Huffman table selector"));
        scan.components.push_back(
            {*index, static_cast<unsigned>(sel >> 4), static_cast<unsigned>(sel & 15)});
    }
    return {};
}

CodecResult<bool> walk_segments(ByteSpan data,
                                const std::function<CodecResult<void>(Segment&)>& on) {
    const std::size_t n = data.size();
    if (n < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return codec_fail(jpeg_fault("stream lacks an SOI marker"));
    std::size_t pos = 2;
    while (pos < n) {
        if (data[pos] != 0xFF)
            return codec_fail(jpeg_fault(fmt::format("expected a marker at byte {}", pos)));
        if (pos + 1 >= n) return codec_fail(jpeg_fault("truncated marker"));
        const std::uint8_t m = data[pos + 1];
        if (const std::size_t skip = standalone_marker_length(m)) {
            pos += skip;
            continue;
        }
        if (m == 0xD9) return true;
        if (pos + 4 > n) return codec_fail(jpeg_fault("truncated segment length"));
        const std::size_t len = (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
        if (len < 2 || pos + 2 + len > n)
            return codec_fail(jpeg_fault("segment runs past the end of the stream"));
        Segment s{m, data.data() + pos + 4, len - 2, pos + 2 + len};
        TW_CHECK(on(s));
        pos = s.next;
    }
    return false;
}

} // namespace tarnwhistle::codecs::jpeg12
