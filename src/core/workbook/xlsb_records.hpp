// BIFF12 record layout (xlsb parts):
//   record = type (1-2 bytes, 7 bits each, high bit = more), size (1-4 bytes, same scheme),
//            size bytes of data;
//   XLWideString = cch u32, cch UTF-16LE units; a nullable one uses cch 0xFFFFFFFF for none;
//   Cell = column u32, style index (low 24 bits) and flags u32.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/workbook/cell_value.hpp"

namespace tarnwhistle::core::workbook {

struct Biff12Record {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

class Biff12Stream {
public:
    explicit Biff12Stream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The next record; nothing at the end.
    [[nodiscard]] WorkbookResult<std::optional<Biff12Record>> next();

private:
    std::optional<std::uint32_t> varint(std::size_t max_bytes);
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// An XLWideString at `offset` of `data`, and the offset after it; nothing when it does not fit.
std::optional<std::pair<std::string, std::size_t>>
wide_string_at(std::span<const std::uint8_t> data, std::size_t offset);

} // namespace tarnwhistle::core::workbook
