#include "core/workbook/biff_records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/text/utf16.hpp"

namespace tarnwhistle::core::workbook {
namespace {
constexpr std::uint16_t kContinue = 0x003C;
} // namespace

WorkbookResult<std::optional<BiffRecord>> BiffStream::next() {
    if (pos_ >= bytes_.size()) return std::optional<BiffRecord>();
    if (bytes_.size() - pos_ < 4)
        return workbook_fail(fmt::format("truncated record header at offset {}", pos_));
    BiffRecord r;
    r.offset = pos_;
    r.type = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    const std::size_t size = static_cast<std::size_t>(bytes_[pos_ + 2] | (bytes_[pos_ + 3] << 8));
    if (bytes_.size() - pos_ - 4 < size)
        return workbook_fail(fmt::format(
            "record {:#06x} at offset {} runs past the end of the stream", r.type, pos_));
    r.data = bytes_.subspan(pos_ + 4, size);
    pos_ += 4 + size;
    return std::optional<BiffRecord>(r);
}

std::vector<std::span<const std::uint8_t>> BiffStream::with_continues(const BiffRecord& record) {
    std::vector<std::span<const std::uint8_t>> segments{record.data};
    while (bytes_.size() - std::min(pos_, bytes_.size()) >= 4) {
        const std::uint16_t type =
            static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        const std::size_t size =
            static_cast<std::size_t>(bytes_[pos_ + 2] | (bytes_[pos_ + 3] << 8));
        if (type != kContinue || bytes_.size() - pos_ - 4 < size) break;
        segments.push_back(bytes_.subspan(pos_ + 4, size));
        pos_ += 4 + size;
    }
    return segments;
}

bool SegmentReader::advance_segment() {
    while (segment_ < segments_.size() && pos_ >= segments_[segment_].size()) {
        ++segment_;
        pos_ = 0;
    }
    return segment_ < segments_.size();
}

bool SegmentReader::at_end() {
    return !advance_segment();
}

std::optional<std::uint8_t> SegmentReader::u8() {
    if (!advance_segment()) return std::nullopt;
    return segments_[segment_][pos_++];
}

std::optional<std::uint16_t> SegmentReader::u16() {
    const auto a = u8();
    const auto b = u8();
    if (!a || !b) return std::nullopt;
    return static_cast<std::uint16_t>(*a | (*b << 8));
}

std::optional<std::uint32_t> SegmentReader::u32() {
    const auto a = u16();
    const auto b = u16();
    if (!a || !b) return std::nullopt;
    return static_cast<std::uint32_t>(*a | (std::uint32_t{*b} << 16));
}

bool SegmentReader::skip(std::uint64_t n) {
    while (n > 0) {
        if (!advance_segment()) return false;
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, segments_[segment_].size() - pos_));
        pos_ += step;
        n -= step;
    }
    return true;
}

std::optional<std::string> SegmentReader::characters(std::uint32_t count, bool wide) {
    std::vector<std::uint8_t> units; // UTF-16LE
    units.reserve(std::min<std::size_t>(count, 1 << 16) * 2);
    while (count > 0) {
        if (segment_ < segments_.size() && pos_ >= segments_[segment_].size()) {
            // Characters continue in the next segment, behind a new flags byte.
            ++segment_;
            pos_ = 0;
            if (segment_ >= segments_.size() || segments_[segment_].empty()) return std::nullopt;
            wide = (segments_[segment_][pos_++] & 1) != 0;
            continue;
        }
        if (segment_ >= segments_.size()) return std::nullopt;
        const auto seg = segments_[segment_];
        const std::size_t width = wide ? 2 : 1;
        const std::size_t here = std::min<std::size_t>(count, (seg.size() - pos_) / width);
        if (here == 0) return std::nullopt; // half a character before the boundary
        for (std::size_t i = 0; i < here; ++i) {
            units.push_back(seg[pos_ + i * width]);
            units.push_back(wide ? seg[pos_ + i * width + 1] : 0);
        }
        pos_ += here * width;
        count -= static_cast<std::uint32_t>(here);
    }
    return text::decode_utf16(units, false);
}

std::optional<std::string> SegmentReader::unicode_string() {
    const auto count = u16();
    const auto flags = u8();
    if (!count || !flags) return std::nullopt;
    std::uint16_t runs = 0;
    std::uint32_t ext = 0;
    if (*flags & 0x08) {
        const auto r = u16();
        if (!r) return std::nullopt;
        runs = *r;
    }
    if (*flags & 0x04) {
        const auto e = u32();
        if (!e) return std::nullopt;
        ext = *e;
    }
    auto text = characters(*count, (*flags & 1) != 0);
    if (!text) return std::nullopt;
    if (!skip(std::uint64_t{runs} * 4 + ext)) return std::nullopt;
    return text;
}

std::optional<std::string> SegmentReader::short_unicode_string() {
    const auto count = u8();
    const auto flags = u8();
    if (!count || !flags) return std::nullopt;
    return characters(*count, (*flags & 1) != 0);
}

double rk_value(std::uint32_t rk) {
    double v = 0;
    if (rk & 2) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        v = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
    }
    return (rk & 1) ? v / 100 : v;
}

WorkbookResult<std::vector<std::string>>
read_shared_strings(std::vector<std::span<const std::uint8_t>> segments) {
    SegmentReader in(std::move(segments));
    const auto total = in.u32();
    const auto unique = in.u32();
    if (!total || !unique) return workbook_fail("damaged SST record");
    std::vector<std::string> strings;
    // Never trust the declared count for memory: every string takes at least three bytes.
    for (std::uint32_t i = 0; i < *unique; ++i) {
        if (in.at_end()) break; // fewer strings than declared: the cells' indexes are checked
        if (strings.size() >= (std::size_t{1} << 24))
            return workbook_fail("the workbook holds more than 16777216 shared strings");
        auto s = in.unicode_string();
        if (!s) return workbook_fail(fmt::format("damaged shared string {} of the SST", i));
        strings.push_back(std::move(*s));
    }
    return strings;
}

std::optional<CellErrorKind> biff_error(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return CellErrorKind::Null;
    case 0x07:
        return CellErrorKind::Div0;
    case 0x0F:
        return CellErrorKind::Value;
    case 0x17:
        return CellErrorKind::Ref;
    case 0x1D:
        return CellErrorKind::Name;
    case 0x24:
        return CellErrorKind::Num;
    case 0x2A:
        return CellErrorKind::NA;
    case 0x2B:
        return CellErrorKind::GettingData;
    default:
        return std::nullopt;
    }
}

} // namespace tarnwhistle::core::workbook
