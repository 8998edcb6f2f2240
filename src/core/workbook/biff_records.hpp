// BIFF8 record layout (shared by the xls reader and its tests):
//   record  = type u16 LE, size u16 LE, size bytes of data;
//   CONTINUE (0x003C) records carry the rest of a record longer than 8,224 bytes. Inside a
//   string whose characters cross into a CONTINUE, the CONTINUE starts with one flags byte whose
//   bit 0 says whether the remaining characters are 16-bit.
//   XLUnicodeString = cch u16, flags u8 (bit 0 16-bit chars, bit 2 extended data, bit 3 rich
//   runs), [runs u16], [ext size u32], characters, runs x 4 bytes, ext bytes.
//   ShortXLUnicodeString = cch u8, flags u8, characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/workbook/cell_value.hpp"

namespace tarnwhistle::core::workbook {

struct BiffRecord {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data;
    std::size_t offset = 0; // of the record header in the stream
};

class BiffStream {
public:
    explicit BiffStream(std::span<const std::uint8_t> bytes, std::size_t start = 0)
        : bytes_(bytes), pos_(start) {}
    // The next record; nothing at the end of the stream.
    [[nodiscard]] WorkbookResult<std::optional<BiffRecord>> next();
    // The data of `record` and of the CONTINUE records that follow it, which are consumed.
    std::vector<std::span<const std::uint8_t>> with_continues(const BiffRecord& record);

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

// Reads values across record segments; a string's characters crossing a segment boundary pick
// up the next segment's flags byte.
class SegmentReader {
public:
    explicit SegmentReader(std::vector<std::span<const std::uint8_t>> segments)
        : segments_(std::move(segments)) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16();
    std::optional<std::uint32_t> u32();
    bool skip(std::uint64_t n);
    // An XLUnicodeString, or a rich extended one (its runs and extended data are skipped).
    std::optional<std::string> unicode_string();
    std::optional<std::string> short_unicode_string();
    // Whether every byte was read.
    bool at_end();

private:
    bool advance_segment();
    std::optional<std::string> characters(std::uint32_t count, bool wide);
    std::vector<std::span<const std::uint8_t>> segments_;
    std::size_t segment_ = 0;
    std::size_t pos_ = 0;
};

// The value of an RK number: a 30-bit integer or the top of a double, optionally / 100.
double rk_value(std::uint32_t rk);

// The cell error of a BIFF error code (the same codes in xls and xlsb); none for an unknown code.
std::optional<CellErrorKind> biff_error(std::uint8_t code);

// The strings of an SST record and its CONTINUEs.
[[nodiscard]] WorkbookResult<std::vector<std::string>>
read_shared_strings(std::vector<std::span<const std::uint8_t>> segments);

} // namespace tarnwhistle::core::workbook
