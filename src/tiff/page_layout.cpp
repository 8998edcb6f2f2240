#include "tiff/page_layout.hpp"
#include "tiff/tags.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarnwhistle::tiff::container {

namespace {

constexpr std::string_view kFormat = "tiff";

// The first value of a tag as a number; `positive_only` for the dimension tags, whose signed
// values count only when above 0.
std::optional<std::uint64_t> number(const Ifd& ifd, std::uint16_t tag, bool positive_only = false) {
    const IfdEntry* e = ifd.entry(tag);
    if (e == nullptr) return std::nullopt;
    if (const auto* u = e->value.as_unsigned()) {
        if (!u->empty()) return u->front();
    } else if (const auto* b = e->value.as_bytes()) {
        if (!b->empty()) return b->front();
    } else if (const auto* s = e->value.as_signed()) {
        if (s->empty()) return std::nullopt;
        if (s->front() > 0 || (s->front() == 0 && !positive_only))
            return static_cast<std::uint64_t>(s->front());
        return positive_only ? std::optional<std::uint64_t>(0) : std::nullopt;
    }
    return std::nullopt;
}

std::uint16_t low16(std::optional<std::uint64_t> v, std::uint16_t fallback) {
    return v ? static_cast<std::uint16_t>(*v & 0xFFFF) : fallback;
}

std::vector<std::uint64_t> list(const Ifd& ifd, std::uint16_t tag) {
    return ifd.unsigned_values(tag).value_or(std::vector<std::uint64_t>{});
}

std::optional<EerCoding> eer_coding(const Ifd& ifd, std::uint16_t compression) {
    if (compression == 65000) return EerCoding{8, 2, 2};
    if (compression == 65001) return EerCoding{7, 2, 2};
    if (compression != 65002) return std::nullopt;
    auto capped = [&](std::uint16_t tag, std::uint32_t fallback) {
        auto v = number(ifd, tag);
        return v ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 0xFFFFFFFFu)) : fallback;
    };
    return EerCoding{capped(tags::kEerRleBits, 7), capped(tags::kEerHorizontalSubBits, 2),
                     capped(tags::kEerVerticalSubBits, 2)};
}

} // namespace

core::Result<PageLayout> page_layout(const Ifd& ifd, bool big_endian) {
    PageLayout p;
    const std::uint64_t width = number(ifd, tags::kImageWidth, true).value_or(0);
    const std::uint64_t height = number(ifd, tags::kImageLength, true).value_or(0);
    if (width < 1 || width > 0xFFFFFFFFu || height < 1 || height > 0xFFFFFFFFu)
        return core::fail(core::error::corrupt_error(
            kFormat,
            fmt::format("IFD at {} has invalid dimensions {}\u00d7{}", ifd.offset, width, height),
            ifd.offset));
    p.width = static_cast<std::uint32_t>(width);
    p.height = static_cast<std::uint32_t>(height);
    const std::uint64_t spp = number(ifd, tags::kSamplesPerPixel).value_or(0);
    p.samples_per_pixel =
        static_cast<std::uint16_t>(spp == 0 ? 1 : std::min<std::uint64_t>(spp, 64));

    std::vector<std::uint64_t> bits = list(ifd, tags::kBitsPerSample);
    if (bits.empty()) bits.push_back(1);
    if (bits.size() > p.samples_per_pixel) bits.resize(p.samples_per_pixel);
    if (std::any_of(bits.begin(), bits.end(), [&](std::uint64_t b) { return b != bits.front(); }))
        return core::fail(core::error::unsupported_error(
            fmt::format("samples with different bit depths [{}]", fmt::join(bits, ", ")),
            "Pages whose samples differ in bit depth are not decoded.", kFormat));
    p.bits_per_sample = static_cast<std::uint16_t>(bits.front() & 0xFFFF);
    p.sample_format = low16(number(ifd, tags::kSampleFormat), 1);

    if (ifd.entry(tags::kTileWidth) != nullptr) {
        p.tiled = true;
        const std::uint64_t tw = number(ifd, tags::kTileWidth, true).value_or(0);
        const std::uint64_t tl = number(ifd, tags::kTileLength, true).value_or(0);
        if (tw < 1 || tw > 65536 || tl < 1 || tl > 65536)
            return core::fail(core::error::corrupt_error(
                kFormat, fmt::format("invalid tile size {}\u00d7{}", tw, tl), ifd.offset));
        p.chunk_width = static_cast<std::uint32_t>(tw);
        p.chunk_height = static_cast<std::uint32_t>(tl);
        p.chunk_offsets = list(ifd, tags::kTileOffsets);
        p.chunk_byte_counts = list(ifd, tags::kTileByteCounts);
    } else {
        const std::uint64_t rows = number(ifd, tags::kRowsPerStrip).value_or(0);
        p.chunk_width = p.width;
        p.chunk_height = rows == 0
                             ? p.height
                             : static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, p.height));
        p.chunk_offsets = list(ifd, tags::kStripOffsets);
        p.chunk_byte_counts = list(ifd, tags::kStripByteCounts);
    }
    p.planar_configuration = low16(number(ifd, tags::kPlanarConfiguration), 1);
    p.compression = low16(number(ifd, tags::kCompression), 1);
    p.photometric = low16(number(ifd, tags::kPhotometricInterpretation), 1);
    p.predictor = low16(number(ifd, tags::kPredictor), 1);
    p.fill_order = low16(number(ifd, tags::kFillOrder), 1);
    p.big_endian = big_endian;

    if (const IfdEntry* e = ifd.entry(tags::kJpegTables);
        e != nullptr && e->value.as_bytes() != nullptr)
        p.jpeg_tables = *e->value.as_bytes();
    if (auto sub = ifd.unsigned_values(tags::kYCbCrSubSampling); sub && sub->size() >= 2)
        p.ycbcr_subsampling = std::make_pair((*sub)[0], (*sub)[1]);
    p.lerc_parameters = list(ifd, tags::kLercParameters);
    p.jpeg_proc = number(ifd, tags::kJpegProc);
    p.jpeg_interchange_format = number(ifd, tags::kJpegInterchangeFormat);
    p.jpeg_restart_interval = number(ifd, tags::kJpegRestartInterval);
    p.jpeg_q_tables = list(ifd, tags::kJpegQTables);
    p.jpeg_dc_tables = list(ifd, tags::kJpegDcTables);
    p.jpeg_ac_tables = list(ifd, tags::kJpegAcTables);
    p.ycbcr_coefficients = ifd.float_values(tags::kYCbCrCoefficients);
    p.reference_black_white = ifd.float_values(tags::kReferenceBlackWhite);

    if (!p.tiled && p.compression == 7 && p.chunk_offsets.size() == 1) {
        const auto low = list(ifd, tags::kNdpiMcuStarts);
        if (!low.empty()) {
            const auto high = list(ifd, tags::kNdpiMcuStartsHighBytes);
            std::vector<std::uint64_t> offsets(low.size());
            for (std::size_t i = 0; i < low.size(); ++i)
                offsets[i] = (low[i] & 0xFFFFFFFFu) | (i < high.size() ? high[i] << 32 : 0);
            p.restart_offsets = std::move(offsets);
        }
    }
    p.eer_coding = eer_coding(ifd, p.compression);
    return p;
}

} // namespace tarnwhistle::tiff::container
